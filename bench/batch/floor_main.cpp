// The libraries' own work for one file of a batch job, stage by stage, at the settings the
// command-line program gives them, each stage on this one thread, timed in CPU seconds (the median
// of the rounds). run-floor.sh turns these figures into each case's floor.
//
//   ketro_floor [-n ROUNDS] JOB FILE
//     J1  JPEG decode (full size: the decoded picture stays at least twice the box, so no DCT
//         scaling), a plain separable Lanczos-3 into 2048 x 1365, JPEG encode q85
//     J2  JPEG decode, WebP encode q80 (the program's lossy configuration, one thread)
//     J4  JPEG -> JPEG XL lossless recompression (container, JPEG metadata kept, effort 7, no runner)
//     J6  16-bit TIFF read by scanlines, 16-bit RGB -> 8-bit sRGB with LittleCMS (perceptual, no
//         cache) from the embedded profile, JPEG encode q90
//
// Prints one line per stage, "STAGE SECONDS serial|parallel FIRST": the median CPU seconds of the
// rounds (buffers already mapped), the kind, and the first run's seconds (fresh memory). Serial
// stages run on one thread in their library (libjpeg's decode and encode, libtiff's read,
// libwebp's encode, the transform's set-up), parallel ones can be spread over threads by rows or
// groups (the resize, the colour transform, libjxl's recompression). Lines starting with '#' are comments
// (sizes, bytes written).
#include <jxl/encode.h>
#include <lcms2.h>
#include <tiffio.h>
#include <webp/encode.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

/// An 8- or 16-bit interleaved RGB picture.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;
};

double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

/// A stage's CPU seconds: the median of the timed rounds, and its first run.
struct StageTime {
    double median = 0.0;
    double first = 0.0;
};

/// Runs `stage` once, then `rounds` more times. The median leaves out the first touch of fresh
/// memory (page faults cost far more on some virtual machines than the work itself, and a
/// long-running process or huge pages avoid most of them); the first run keeps it.
StageTime timed(int rounds, const std::function<void()>& stage) {
    StageTime time;
    const double start = processSeconds();
    stage();
    time.first = processSeconds() - start;
    std::vector<double> seconds;
    for (int r = 0; r < rounds; ++r) {
        const double begin = processSeconds();
        stage();
        seconds.push_back(processSeconds() - begin);
    }
    std::sort(seconds.begin(), seconds.end());
    time.median = seconds[seconds.size() / 2];
    return time;
}

void report(const char* stage, StageTime time, bool parallel) {
    std::printf("%s %.4f %s %.4f\n", stage, time.median, parallel ? "parallel" : "serial", time.first);
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every stage writes into buffers its caller keeps from round to round, so that a timed round
// touches no fresh memory of its own.

/// libjpeg's default error manager ends the process on a fatal error, which suits a benchmark.
void decodeJPEG(const std::vector<std::uint8_t>& file, Picture& picture) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    picture.width = cinfo.output_width;
    picture.height = cinfo.output_height;
    const std::size_t stride = std::size_t{picture.width} * 3;
    picture.bytes.resize(stride * picture.height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = picture.bytes.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

/// As the program's JPEG writer: libjpeg's defaults, the quality scaled for baseline tables,
/// optimised Huffman tables, 4:2:0, sequential; rows handed over 16 at a time.
std::size_t encodeJPEG(const Picture& picture, int quality) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* output = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &output, &size);
    cinfo.image_width = picture.width;
    cinfo.image_height = picture.height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.optimize_coding = TRUE;
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = std::size_t{picture.width} * 3;
    constexpr JDIMENSION kBatchRows = 16;
    JSAMPROW rows[kBatchRows];
    while (cinfo.next_scanline < cinfo.image_height) {
        const JDIMENSION count = std::min(kBatchRows, cinfo.image_height - cinfo.next_scanline);
        for (JDIMENSION i = 0; i < count; ++i) {
            rows[i] = const_cast<JSAMPROW>(picture.bytes.data() + stride * (cinfo.next_scanline + i));
        }
        jpeg_write_scanlines(&cinfo, rows, count);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::free(output);
    return size;
}

/// Lanczos-3 weights of each output position along one axis of a reduction by `scale` (< 1).
struct Taps {
    std::vector<std::uint32_t> first;  // first source index per output index
    std::vector<float> weights;        // `count` normalised weights per output index
    std::uint32_t count = 0;
};

double lanczos3(double x) {
    x = std::fabs(x);
    if (x < 1e-9) {
        return 1.0;
    }
    if (x >= 3.0) {
        return 0.0;
    }
    const double pi = 3.14159265358979323846;
    return 3.0 * std::sin(pi * x) * std::sin(pi * x / 3.0) / (pi * pi * x * x);
}

Taps tapsFor(std::uint32_t in, std::uint32_t out) {
    const double scale = static_cast<double>(out) / in;
    const double support = 3.0 / scale;
    Taps taps;
    taps.count = static_cast<std::uint32_t>(std::ceil(2.0 * support)) + 1;
    taps.count = std::min(taps.count, in);
    for (std::uint32_t o = 0; o < out; ++o) {
        const double centre = (o + 0.5) / scale - 0.5;
        const auto lowest = static_cast<std::int64_t>(std::floor(centre - support)) + 1;
        const auto first = static_cast<std::uint32_t>(
            std::clamp<std::int64_t>(lowest, 0, static_cast<std::int64_t>(in - taps.count)));
        taps.first.push_back(first);
        double sum = 0.0;
        std::vector<double> w(taps.count);
        for (std::uint32_t k = 0; k < taps.count; ++k) {
            w[k] = lanczos3((first + k - centre) * scale);
            sum += w[k];
        }
        for (std::uint32_t k = 0; k < taps.count; ++k) {
            taps.weights.push_back(static_cast<float>(w[k] / sum));
        }
    }
    return taps;
}

/// A plain separable Lanczos-3 reduction of 8-bit RGB: rows first into floats, then columns.
void resizeLanczos3(const Picture& source, std::uint32_t width, std::uint32_t height,
                    std::vector<float>& narrow, Picture& result) {
    const Taps across = tapsFor(source.width, width);
    const Taps down = tapsFor(source.height, height);
    narrow.resize(std::size_t{width} * 3 * source.height);
    for (std::uint32_t y = 0; y < source.height; ++y) {
        const std::uint8_t* in = source.bytes.data() + std::size_t{source.width} * 3 * y;
        float* out = narrow.data() + std::size_t{width} * 3 * y;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* s = in + std::size_t{across.first[x]} * 3;
            const float* w = across.weights.data() + std::size_t{across.count} * x;
            float r = 0.0f, g = 0.0f, b = 0.0f;
            for (std::uint32_t k = 0; k < across.count; ++k) {
                r += w[k] * s[3 * k];
                g += w[k] * s[3 * k + 1];
                b += w[k] * s[3 * k + 2];
            }
            out[3 * x] = r;
            out[3 * x + 1] = g;
            out[3 * x + 2] = b;
        }
    }
    result.width = width;
    result.height = height;
    result.bytes.resize(std::size_t{width} * 3 * height);
    const std::size_t stride = std::size_t{width} * 3;
    std::vector<float> row(stride);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::fill(row.begin(), row.end(), 0.0f);
        const float* w = down.weights.data() + std::size_t{down.count} * y;
        for (std::uint32_t k = 0; k < down.count; ++k) {
            const float* in = narrow.data() + stride * (down.first[y] + k);
            for (std::size_t i = 0; i < stride; ++i) {
                row[i] += w[k] * in[i];
            }
        }
        std::uint8_t* out = result.bytes.data() + stride * y;
        for (std::size_t i = 0; i < stride; ++i) {
            out[i] = static_cast<std::uint8_t>(std::clamp(std::lround(row[i]), 0L, 255L));
        }
    }
}

/// The box fit of the J1 job: the picture scaled uniformly to fit a long edge of 2048 and a short
/// edge of 1365, never enlarged.
void boxFit(std::uint32_t width, std::uint32_t height, std::uint32_t& outWidth, std::uint32_t& outHeight) {
    const double longer = std::max(width, height);
    const double shorter = std::min(width, height);
    const double scale = std::min({2048.0 / longer, 1365.0 / shorter, 1.0});
    outWidth = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(width * scale)));
    outHeight = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(height * scale)));
}

void floorJ1(const std::vector<std::uint8_t>& file, int rounds) {
    Picture full;
    report("decode", timed(rounds, [&] { decodeJPEG(file, full); }), false);
    std::uint32_t width = 0, height = 0;
    boxFit(full.width, full.height, width, height);
    Picture small;
    std::vector<float> narrow;
    report("resize", timed(rounds, [&] { resizeLanczos3(full, width, height, narrow, small); }), true);
    std::size_t bytes = 0;
    report("encode", timed(rounds, [&] { bytes = encodeJPEG(small, 85); }), false);
    std::printf("# %ux%u -> %ux%u, %zu bytes\n", full.width, full.height, width, height, bytes);
}

/// As the program's lossy WebP configuration and import, on one thread.
void floorJ2(const std::vector<std::uint8_t>& file, int rounds) {
    Picture full;
    report("decode", timed(rounds, [&] { decodeJPEG(file, full); }), false);
    WebPConfig config;
    if (WebPConfigPreset(&config, WEBP_PRESET_PHOTO, 80.0f) == 0) {
        throw std::runtime_error("WebPConfigPreset failed");
    }
    config.quality = 80.0f;
    config.method = 2;
    config.segments = 4;
    config.sns_strength = 0;
    config.filter_strength = 0;
    config.autofilter = 0;
    config.pass = 1;
    config.partition_limit = 100;
    config.thread_level = 0;
    config.low_memory = 1;
    config.use_sharp_yuv = 0;
    if (WebPValidateConfig(&config) == 0) {
        throw std::runtime_error("invalid WebP configuration");
    }
    std::size_t bytes = 0;
    report("encode",
           timed(rounds,
                 [&] {
                     WebPPicture picture;
                     WebPPictureInit(&picture);
                     picture.use_argb = 1;  // as the program imports: ARGB, turned into YUV by the encoder
                     picture.width = static_cast<int>(full.width);
                     picture.height = static_cast<int>(full.height);
                     WebPMemoryWriter writer;
                     WebPMemoryWriterInit(&writer);
                     picture.writer = WebPMemoryWrite;
                     picture.custom_ptr = &writer;
                     if (WebPPictureImportRGB(&picture, full.bytes.data(),
                                              static_cast<int>(full.width * 3)) == 0 ||
                         WebPEncode(&config, &picture) == 0) {
                         throw std::runtime_error("WebP encode failed");
                     }
                     bytes = writer.size;
                     WebPMemoryWriterClear(&writer);
                     WebPPictureFree(&picture);
                 }),
           false);
    std::printf("# %ux%u, %zu bytes\n", full.width, full.height, bytes);
}

struct JxlEncoderDeleter {
    void operator()(JxlEncoder* encoder) const noexcept { JxlEncoderDestroy(encoder); }
};

/// As the program's lossless JPEG recompression, without a parallel runner.
void floorJ4(const std::vector<std::uint8_t>& file, int rounds) {
    std::size_t bytes = 0;
    report("recompress",
           timed(rounds,
                 [&] {
                     const std::unique_ptr<JxlEncoder, JxlEncoderDeleter> encoder(JxlEncoderCreate(nullptr));
                     if (!encoder || JxlEncoderUseContainer(encoder.get(), JXL_TRUE) != JXL_ENC_SUCCESS ||
                         JxlEncoderStoreJPEGMetadata(encoder.get(), JXL_TRUE) != JXL_ENC_SUCCESS) {
                         throw std::runtime_error("JPEG XL encoder set-up failed");
                     }
                     JxlEncoderFrameSettings* frame = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
                     JxlEncoderFrameSettingsSetOption(frame, JXL_ENC_FRAME_SETTING_EFFORT, 7);
                     if (JxlEncoderAddJPEGFrame(frame, file.data(), file.size()) != JXL_ENC_SUCCESS) {
                         throw std::runtime_error("JPEG XL: JPEG frame refused");
                     }
                     JxlEncoderCloseInput(encoder.get());
                     std::vector<std::uint8_t> out(std::size_t{1} << 20);
                     std::size_t used = 0;
                     JxlEncoderStatus status = JXL_ENC_NEED_MORE_OUTPUT;
                     while (status == JXL_ENC_NEED_MORE_OUTPUT) {
                         std::uint8_t* next = out.data() + used;
                         std::size_t available = out.size() - used;
                         status = JxlEncoderProcessOutput(encoder.get(), &next, &available);
                         used = static_cast<std::size_t>(next - out.data());
                         if (status == JXL_ENC_NEED_MORE_OUTPUT) {
                             out.resize(out.size() * 2);
                         }
                     }
                     if (status != JXL_ENC_SUCCESS) {
                         throw std::runtime_error("JPEG XL encode failed");
                     }
                     bytes = used;
                 }),
           true);
    std::printf("# %zu bytes\n", bytes);
}

struct TiffCloser {
    void operator()(TIFF* tiff) const noexcept { TIFFClose(tiff); }
};
struct ProfileCloser {
    void operator()(void* profile) const noexcept { cmsCloseProfile(profile); }
};
struct TransformDeleter {
    void operator()(void* transform) const noexcept { cmsDeleteTransform(transform); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformDeleter>;

/// A 16-bit RGB TIFF read by scanlines, as the program's row reader does, with its ICC profile.
void readTIFF(const std::string& path, std::vector<std::uint8_t>& icc, Picture& picture) {
    const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(path.c_str(), "r"));
    if (!tiff) {
        throw std::runtime_error("cannot open " + path);
    }
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, samples = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (bits != 16 || samples != 3) {
        throw std::runtime_error(path + ": not a 16-bit RGB TIFF");
    }
    std::uint32_t iccSize = 0;
    void* iccData = nullptr;
    if (TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &iccSize, &iccData) != 0 && iccData != nullptr) {
        const auto* begin = static_cast<const std::uint8_t*>(iccData);
        icc.assign(begin, begin + iccSize);
    }
    picture.width = width;
    picture.height = height;
    const std::size_t stride = std::size_t{width} * 6;
    picture.bytes.resize(stride * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff.get(), picture.bytes.data() + stride * y, y, 0) != 1) {
            throw std::runtime_error(path + ": scanline read failed");
        }
    }
}

/// As the program's row colour transform into sRGB for an 8-bit JPEG: 16-bit RGB in, 8-bit RGB
/// out, perceptual intent, no one-pixel cache (the transform is shared by threads).
void floorJ6(const std::string& path, int rounds) {
    Picture wide;
    std::vector<std::uint8_t> icc;
    report("read", timed(rounds, [&] { readTIFF(path, icc, wide); }), false);
    if (icc.empty()) {
        throw std::runtime_error(path + ": no embedded ICC profile");
    }
    Transform transform;
    report("transform-setup",
           timed(rounds,
                 [&] {
                     const Profile in(
                         cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
                     const Profile out(cmsCreate_sRGBProfile());
                     transform.reset(cmsCreateTransform(in.get(), TYPE_RGB_16, out.get(), TYPE_RGB_8,
                                                        INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE));
                     if (!transform) {
                         throw std::runtime_error("cmsCreateTransform failed");
                     }
                 }),
           false);
    Picture srgb{wide.width, wide.height,
                 std::vector<std::uint8_t>(std::size_t{wide.width} * 3 * wide.height)};
    report("transform",
           timed(rounds,
                 [&] {
                     cmsDoTransformLineStride(transform.get(), wide.bytes.data(), srgb.bytes.data(),
                                              wide.width, wide.height, wide.width * 6, wide.width * 3, 0, 0);
                 }),
           true);
    std::size_t bytes = 0;
    report("encode", timed(rounds, [&] { bytes = encodeJPEG(srgb, 90); }), false);
    std::printf("# %ux%u, %zu bytes\n", wide.width, wide.height, bytes);
}

int usage() {
    std::cerr << "usage: ketro_floor [-n ROUNDS] J1|J2|J4|J6 FILE\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Every block from the heap, and the heap never trimmed: a stage's buffers of one round are
    // the memory of the round before, already mapped.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    int rounds = 3;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "-n") {
        rounds = std::atoi(args[1].c_str());
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 2 || rounds < 1) {
        return usage();
    }
    const std::string& job = args[0];
    const std::string& path = args[1];
    try {
        if (job == "J1") {
            floorJ1(readFile(path), rounds);
        } else if (job == "J2") {
            floorJ2(readFile(path), rounds);
        } else if (job == "J4") {
            floorJ4(readFile(path), rounds);
        } else if (job == "J6") {
            floorJ6(path, rounds);
        } else {
            return usage();
        }
    } catch (const std::exception& error) {
        std::cerr << "ketro_floor: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
