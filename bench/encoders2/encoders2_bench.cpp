// Usage: encoders2_bench [photo.jpg] — makes a 6000 x 4000 sRGB image from the photo (default: a JPEG
// of bench/corpus/jpeg, scaled bilinearly), writes it as PPM and as uncompressed PNG for the
// command-line tools, and times, best of three runs each, side by side:
//   WebP q80 (WebPEncoder)             vs cwebp with the same lossy configuration
//   AVIF q80, speed 10 (AVIFEncoder)   vs avifenc with the same quantizer, speed, chroma and threads
//   JPEG XL q80, effort 5 (JXLEncoder) vs cjxl at the same distance and effort
//   JPEG -> JPEG XL, effort 7          vs cjxl's lossless JPEG recompression at effort 7
// Tool times include reading the uncompressed input file; ours start from pixels in memory and end
// with the file written. Needs cwebp, avifenc, cjxl, cjpeg and ImageMagick's convert on the PATH.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "codecs/avif/avif_encoder.h"
#include "codecs/avif/avif_quantizer.h"
#include "codecs/core/color_space.h"
#include "codecs/core/decoded_image.h"
#include "codecs/decoders/decoders.h"
#include "codecs/encoding/encode_settings.h"
#include "codecs/jxl/jxl_distance.h"
#include "codecs/jxl/jxl_encoder.h"
#include "codecs/jxl/jxl_writer.h"
#include "codecs/webp/webp_encoder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Quality 80 drives our encoders and also sets the tools' arguments, through the AVIF quantizer
// and the JPEG XL distance derived from it.
constexpr double kQuality = 80.0;

// Returns the shortest of three wall-clock timings, in seconds.
double bestOf3(const std::function<void()>& work) {
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// Runs a shell command with all output discarded. A nonzero status prints the command and ends the
// whole program with status 1, before any report and without removing the temporary folder.
void run(const std::string& command) {
    if (std::system((command + " > /dev/null 2>&1").c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// Bilinear resampling to 8-bit RGB tagged sRGB. Clamping sy and sx before splitting them keeps fy
// and fx in [0, 1).
ketro::Image scaledRGB(const ketro::Image& source, std::uint32_t width, std::uint32_t height) {
    ketro::Image out(width, height, 3, ketro::SampleType::uint8, ketro::AlphaMode::none,
                     ketro::ColorSpace::sRGB());
    const int channels = source.channels();
    for (std::uint32_t y = 0; y < height; ++y) {
        // When 1500 rows are scaled to 4000, y=0 maps to 0.1875-0.5 = -0.3125, which clamps to 0.
        // The last row clamps to height-1, where y1 = y0 and fy = 0.
        const double sy = std::clamp((y + 0.5) * source.height() / height - 0.5, 0.0, source.height() - 1.0);
        const auto y0 = static_cast<std::uint32_t>(sy);
        const std::uint32_t y1 = std::min(y0 + 1, source.height() - 1);
        const double fy = sy - y0;
        for (std::uint32_t x = 0; x < width; ++x) {
            const double sx = std::clamp((x + 0.5) * source.width() / width - 0.5, 0.0, source.width() - 1.0);
            const auto x0 = static_cast<std::uint32_t>(sx);
            const std::uint32_t x1 = std::min(x0 + 1, source.width() - 1);
            const double fx = sx - x0;
            for (int c = 0; c < 3; ++c) {
                // A grey source feeds channel 0 to all three outputs, and a fourth channel is
                // never read.
                const int sc = std::min(c, channels - 1);
                const auto at = [&](std::uint32_t px, std::uint32_t py) {
                    return static_cast<double>(source.row(py)[static_cast<std::size_t>(px) * channels + sc]);
                };
                const double v = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
                                 (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
                // Adding 0.5 before truncating rounds the non-negative blend to the nearest byte.
                out.row(y)[static_cast<std::size_t>(x) * 3 + c] = static_cast<std::uint8_t>(v + 0.5);
            }
        }
    }
    return out;
}

// Writes a binary P6 header with the image's width and height and maxval 255, then the image bytes
// unchanged.
void writePPM(const ketro::Image& image, const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width() << ' ' << image.height() << "\n255\n";
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.byteSize()));
}

// Sizes the vector from file_size and fills it with one read.
std::vector<std::uint8_t> readBytes(const fs::path& path) {
    std::vector<std::uint8_t> bytes(fs::file_size(path));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Prints one table row. The ratio is our time over the tool's, so a value above 1 means ours was
// slower.
void report(const char* name, double ours, std::uintmax_t oursSize, double tool, std::uintmax_t toolSize,
            const char* toolName) {
    std::printf("%-22s ours %7.3f s %10ju B | %-8s %7.3f s %10ju B | ratio %.2fx\n", name, ours, oursSize,
                toolName, tool, toolSize, ours / tool);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path photo =
        argc > 1 ? fs::path(argv[1]) : fs::path(KETRO_BENCH_CORPUS) / "jpeg" / "02-kleiber.jpg";
    const ketro::DecodedImage decoded = ketro::decodeStandardImage(photo);
    const ketro::Image image = scaledRGB(decoded.image, 6000, 4000);
    const fs::path folder = fs::temp_directory_path() / "ketro-encoders2-bench";
    fs::create_directories(folder);
    const fs::path ppm = folder / "photo.ppm";
    const fs::path png = folder / "photo.png";
    const fs::path jpeg = folder / "photo.jpg";
    // The tool inputs are made once, outside any timing: a PPM for cwebp and cjxl, a PNG at
    // compression level 0 for avifenc, and a quality-92 JPEG for the transcoding pair.
    writePPM(image, ppm);
    run("convert '" + ppm.string() + "' -define png:compression-level=0 '" + png.string() + "'");
    run("cjpeg -quality 92 -outfile '" + jpeg.string() + "' '" + ppm.string() + "'");

    // The same settings serve the WebP, AVIF and JPEG XL encoders below.
    ketro::EncodeSettings settings;
    settings.quality = kQuality;
    settings.colorProfile = ketro::OutputColorProfile::sRGB;

    {
        const fs::path ours = folder / "ours.webp";
        const fs::path tool = folder / "tool.webp";
        const double t1 = bestOf3([&] { ketro::WebPEncoder().encode(image, ours, settings); });
        // The tool's time includes starting the process and reading the PPM.
        const double t2 = bestOf3([&] {
            run("cwebp -preset photo -q 80 -m 2 -segments 4 -sns 0 -f 0 -pass 1 -partition_limit 100 -mt "
                "-low_memory '" +
                ppm.string() + "' -o '" + tool.string() + "'");
        });
        report("WebP q80", t1, fs::file_size(ours), t2, fs::file_size(tool), "cwebp");
    }
    {
        const fs::path ours = folder / "ours.avif";
        const fs::path tool = folder / "tool.avif";
        // The quantizer derived from quality 80 is passed as both --min and --max, which pins
        // avifenc to that single value. -j 1 limits it to one thread, and -y 420 sets the chroma
        // subsampling.
        const std::string quantizer =
            std::to_string(ketro::avifQuantizerForQuality(static_cast<float>(kQuality)));
        const double t1 = bestOf3([&] { ketro::AVIFEncoder().encode(image, ours, settings); });
        const double t2 = bestOf3([&] {
            // avifenc reads the uncompressed PNG, because it is not given the PPM.
            run("avifenc -c aom -s 10 -j 1 -y 420 --min " + quantizer + " --max " + quantizer + " '" +
                png.string() + "' '" + tool.string() + "'");
        });
        report("AVIF q80 s10", t1, fs::file_size(ours), t2, fs::file_size(tool), "avifenc");
    }
    {
        const fs::path ours = folder / "ours.jxl";
        const fs::path tool = folder / "tool.jxl";
        // Converts quality 80 into cjxl's -d distance. std::to_string prints it with six decimals.
        const std::string distance =
            std::to_string(ketro::jxlDistanceFromQuality(static_cast<float>(kQuality)));
        const double t1 = bestOf3([&] { ketro::JXLEncoder().encode(image, ours, settings); });
        const double t2 =
            bestOf3([&] { run("cjxl '" + ppm.string() + "' '" + tool.string() + "' -e 5 -d " + distance); });
        report("JPEG XL q80 e5", t1, fs::file_size(ours), t2, fs::file_size(tool), "cjxl");
    }
    {
        const fs::path ours = folder / "ours-transcode.jxl";
        const fs::path tool = folder / "tool-transcode.jxl";
        // The JPEG is read once, before timing. Our transcoder therefore starts from bytes in
        // memory, while cjxl reads the file on each run.
        const std::vector<std::uint8_t> bytes = readBytes(jpeg);
        const double t1 = bestOf3([&] {
            if (ketro::JXLWriter::transcodeJPEG(bytes, ours, 7)) {
                std::exit(1);
            }
        });
        // cjxl is given the JPEG file itself with no distance, so it recompresses the JPEG rather
        // than re-encoding pixels.
        const double t2 = bestOf3([&] { run("cjxl '" + jpeg.string() + "' '" + tool.string() + "' -e 7"); });
        report("JPEG->JXL e7", t1, fs::file_size(ours), t2, fs::file_size(tool), "cjxl");
    }
    // The temporary folder is removed only here, after all four comparisons have completed.
    fs::remove_all(folder);
    return 0;
}
