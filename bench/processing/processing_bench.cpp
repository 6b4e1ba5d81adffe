// Usage: processing_bench [--quick] [photo] — times the processing steps on a 6000 x 4000 frame made from
// the photo (default: the first JPEG of bench/corpus/jpeg, scaled bilinearly; a synthetic frame
// when there is none) and compares the resize with `vips resize --kernel lanczos3` on the same
// pixels (read from a .v file, so vips' load costs nothing). Peak memory of the resize is measured
// in a child process that holds only the frame.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "codecs/decoders/decoders.h"
#include "processing/camera_look.h"
#include "processing/gaussian_blur.h"
#include "processing/lanczos_resampler.h"
#include "processing/resize.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// The 6000 x 4000 size also fixes the vips scale factor used below: 2048 / 6000 = 0.34133333, and
// 4000 x 0.34133333 is about 1365.3, which matches the 2048 x 1365 target of our own resize.
constexpr std::uint32_t kWidth = 6000;
constexpr std::uint32_t kHeight = 4000;

// Runs the work `runs` times and keeps the fastest wall-clock time. The 1e30 start means the first
// run always replaces it.
double seconds(const std::function<void()>& work, int runs = 3) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// On Linux, ru_maxrss is in kilobytes, so dividing by 1024 gives MiB. It is a high-water mark, so
// it never falls once memory is freed.
double peakMiB(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Red ramps with x and green with y. Blue XORs 7 x 5 cells, which gives fine detail for the
// filters. For example, x = 5999 gives red 5999 * 255 / 6000 = 254. x * 255 stays far below the
// uint32 limit.
ketro::Image syntheticFrame() {
    ketro::Image frame(kWidth, kHeight, 3, ketro::SampleType::uint8, ketro::AlphaMode::none);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        std::uint8_t* row = frame.row(y);
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            row[x * 3] = static_cast<std::uint8_t>((x * 255) / kWidth);
            row[x * 3 + 1] = static_cast<std::uint8_t>((y * 255) / kHeight);
            row[x * 3 + 2] = static_cast<std::uint8_t>(((x / 7) ^ (y / 5)) & 0xFF);
        }
    }
    return frame;
}

ketro::Image frameFrom(const std::filesystem::path& photo) {
    const ketro::DecodedImage decoded = ketro::decodeStandardImage(photo);
    const ketro::Image& source = decoded.image;
    ketro::Image out(kWidth, kHeight, 3, ketro::SampleType::uint8, ketro::AlphaMode::none);
    const int channels = source.channels();
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        const double sy = std::clamp((y + 0.5) * source.height() / kHeight - 0.5, 0.0, source.height() - 1.0);
        const auto y0 = static_cast<std::uint32_t>(sy);
        // At the last row, y0 + 1 would fall outside the source, so the neighbour is pinned to the
        // edge row.
        const std::uint32_t y1 = std::min(y0 + 1, source.height() - 1);
        const double fy = sy - y0;
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const double sx =
                std::clamp((x + 0.5) * source.width() / kWidth - 0.5, 0.0, source.width() - 1.0);
            const auto x0 = static_cast<std::uint32_t>(sx);
            const std::uint32_t x1 = std::min(x0 + 1, source.width() - 1);
            const double fx = sx - x0;
            for (int c = 0; c < 3; ++c) {
                // A one-channel source repeats its value in all three output channels. With more
                // than three channels, only the first three are read.
                const int sc = std::min(c, channels - 1);
                const auto at = [&](std::uint32_t px, std::uint32_t py) {
                    return static_cast<double>(source.row(py)[static_cast<std::size_t>(px) * channels + sc]);
                };
                const double v = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
                                 (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
                // v lies between 0 and 255 and is never negative, so adding 0.5 before truncation
                // rounds to the nearest value.
                out.row(y)[static_cast<std::size_t>(x) * 3 + c] = static_cast<std::uint8_t>(v + 0.5);
            }
        }
    }
    return out;
}

// Binary PPM: a P6 header with the size and a maximum of 255, then the raw RGB bytes. vips
// converts this file to its own .v format below.
void writePpm(const ketro::Image& frame, const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << frame.width() << ' ' << frame.height() << "\n255\n";
    out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.byteSize()));
}

// Spawns the program found through PATH, waits for it, and returns its exit status. It returns -1
// when the spawn fails or the child did not exit normally. args is taken by value so that data()
// yields the char* that argv needs.
int run(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // The extra entries go ahead of the inherited environment. The strings live until the spawn,
    // so the envp pointers stay valid.
    std::vector<std::string> envStrings(env);
    for (char** e = environ; *e != nullptr; ++e) {
        envStrings.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : envStrings) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Child mode: only the frame in memory, then one resize; prints the peak resident set.
int memoryChild() {
    // Always uses the synthetic frame, so the peak does not depend on the decoder or the photo.
    ketro::Image frame = syntheticFrame();
    const double frameMiB = static_cast<double>(frame.byteSize()) / 1048576.0;
    // The peak with only the frame held, as the baseline for the resize.
    const double before = peakMiB(RUSAGE_SELF);
    // The frame is moved in, so the peak measured after it counts memory the resize holds together
    // with the frame.
    const ketro::Image small = ketro::resizeImage(std::move(frame), 2048, 1365, ketro::ResizeUnit::pixels, 72,
                                                  ketro::WorkingEncoding::linearLight);
    const double after = peakMiB(RUSAGE_SELF);
    std::printf(
        "resize peak RSS %.0f MiB, %.2fx the 8-bit frame of %.0f MiB (peak before the resize %.0f MiB, "
        "output %ux%u)\n",
        after, after / frameMiB, frameMiB, before, small.width(), small.height());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // This is the mode that the run() call below spawns. The child measures memory and exits
    // without touching the photo.
    if (argc > 1 && std::strcmp(argv[1], "--memory-child") == 0) {
        return memoryChild();
    }
    // --quick: only the resize and the camera look (no memory child, blur or vips).
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    if (quick) {
        // Drops the flag so that argv[1] is the optional photo in both modes.
        --argc;
        ++argv;
    } else {
        // First, while this process is still small (a child inherits its parent's peak as a floor).
        run({argv[0], "--memory-child"});
    }
    std::filesystem::path photo = argc > 1 ? argv[1] : "";
    if (photo.empty()) {
        const std::filesystem::path corpus = std::filesystem::path(KETRO_BENCH_CORPUS) / "jpeg";
        std::vector<std::filesystem::path> jpegs;
        std::error_code error;
        // With the error_code overload, a missing corpus directory yields no entries instead of
        // throwing, which leads to the synthetic frame.
        for (const auto& entry : std::filesystem::directory_iterator(corpus, error)) {
            jpegs.push_back(entry.path());
        }
        // Directory order is unspecified; sorting makes the chosen photo the same on every run.
        std::sort(jpegs.begin(), jpegs.end());
        if (!jpegs.empty()) {
            photo = jpegs.front();
        }
    }
    const ketro::Image frame = photo.empty() ? syntheticFrame() : frameFrom(photo);
    std::printf("frame %ux%u from %s\n", frame.width(), frame.height(),
                photo.empty() ? "synthetic" : photo.c_str());

    // resizeImage consumes its image, so each run needs a clone. The clone is timed alone just
    // below so it can be told apart from the resize.
    const double resizeLinear = seconds([&] {
        (void)ketro::resizeImage(frame.clone(), 2048, 1365, ketro::ResizeUnit::pixels, 72,
                                 ketro::WorkingEncoding::linearLight);
    });
    const double cloneOnly = seconds([&] { (void)frame.clone(); });
    // resampleLanczos reads the frame by reference, so these timings involve no copy.
    const double resizeEncoded = seconds(
        [&] { (void)ketro::resampleLanczos(frame, 2048, 1365, ketro::WorkingEncoding::sRGBEncoded); });
    const double resizeLinearNoCopy = seconds(
        [&] { (void)ketro::resampleLanczos(frame, 2048, 1365, ketro::WorkingEncoding::linearLight); });
    std::printf(
        "resize 6000x4000 -> 2048x1365 linear light: %.3f s (without the frame copy %.3f s; copy %.3f s)\n",
        resizeLinear, resizeLinearNoCopy, cloneOnly);
    std::printf("resize 6000x4000 -> 2048x1365 sRGB-encoded: %.3f s\n", resizeEncoded);

    // Camera look: a 16-bit development and a 1620 x 1080 preview of the same frame.
    ketro::Image development(kWidth, kHeight, 3, ketro::SampleType::uint16, ketro::AlphaMode::none);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t i = 0; i < kWidth * 3; ++i) {
            // Multiplying by 257 maps 0..255 onto 0..65535 exactly: 255 * 257 = 65535.
            development.rowAs<std::uint16_t>(y)[i] = static_cast<std::uint16_t>(frame.row(y)[i] * 257);
        }
    }
    const ketro::Image preview =
        ketro::resampleLanczos(frame, 1620, 1080, ketro::WorkingEncoding::sRGBEncoded);
    // The copy of the development is made outside the timing (its page faults are no part of the
    // look), and the result is freed after it.
    double look = 1e30;
    // Timed by hand instead of with seconds(), because the clone must happen outside the measured
    // span.
    for (int i = 0; i < 3; ++i) {
        ketro::Image copy = development.clone();
        const auto start = Clock::now();
        ketro::Image result =
            ketro::applyCameraLook(preview, std::move(copy), ketro::WorkingEncoding::sRGBEncoded);
        look = std::min(look, std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::printf("camera look 6000x4000 16-bit: %.3f s; %.2fx the linear resize (no copy)\n", look,
                look / resizeLinearNoCopy);
    if (quick) {
        return 0;
    }

    // 6000 x 4000 x 3 floats is 72,000,000 values, about 288 MB. i % 251 gives values from 0 up to
    // just under 1.
    std::vector<float> plane(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (std::size_t i = 0; i < plane.size(); ++i) {
        plane[i] = static_cast<float>(i % 251) / 251.0f;
    }
    // Only two runs, since each blur of this plane takes much longer than one resize.
    const double blur = seconds([&] { ketro::gaussianBlur(plane.data(), kWidth, kHeight, 3, 40.0); }, 2);
    std::printf("gaussian blur sigma 40, 6000x4000x3 float: %.3f s\n", blur);

    const std::filesystem::path scratch = std::filesystem::temp_directory_path() / "ketro-processing-bench";
    std::filesystem::create_directories(scratch);
    writePpm(frame, scratch / "frame.ppm");
    // Converts the PPM to the .v format, so that later resizes pay almost nothing to load. A
    // nonzero result, including -1 when vips cannot be spawned, skips the whole comparison.
    if (run({"vips", "copy", (scratch / "frame.ppm").string(), (scratch / "frame.v").string()}) != 0) {
        std::printf("vips not available: no comparison\n");
    } else {
        // The empty string leaves vips' thread count at its default; "1" limits it to one worker
        // through the environment.
        for (const std::string concurrency : {"", "1"}) {
            const std::vector<std::string> env =
                concurrency.empty() ? std::vector<std::string>{}
                                    : std::vector<std::string>{"VIPS_CONCURRENCY=" + concurrency};
            // Each timed run includes vips' process start and file I/O; the tiny-image run below
            // measures that cost alone.
            const double vips = seconds([&] {
                run({"vips", "resize", (scratch / "frame.v").string(), (scratch / "small.v").string(),
                     "0.34133333", "--kernel", "lanczos3"},
                    env);
            });
            std::printf(
                "vips resize lanczos3%s: %.3f s; ours (linear light, no copy) / vips = %.2f, ours (encoded) "
                "/ vips = %.2f\n",
                concurrency.empty() ? "" : " (VIPS_CONCURRENCY=1)", vips, resizeLinearNoCopy / vips,
                resizeEncoded / vips);
        }
        // Start-up and I/O alone: the same command on a 60 x 40 copy.
        run({"vips", "resize", (scratch / "frame.v").string(), (scratch / "tiny.v").string(), "0.01"});
        const double startup = seconds([&] {
            run({"vips", "resize", (scratch / "tiny.v").string(), (scratch / "tiny2.v").string(), "0.5",
                 "--kernel", "lanczos3"});
        });
        std::printf("vips start-up and I/O (tiny image): %.3f s\n", startup);
        // /usr/bin/time reports vips' own peak (its child starts small).
        run({"/usr/bin/time", "-f", "vips resize peak RSS %M KiB", "vips", "resize",
             (scratch / "frame.v").string(), (scratch / "small.v").string(), "0.34133333", "--kernel",
             "lanczos3"});
    }
    std::error_code error;
    // The error_code overload keeps a failed cleanup from throwing at exit.
    std::filesystem::remove_all(scratch, error);
    return 0;
}
