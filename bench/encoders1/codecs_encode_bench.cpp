// Usage: codecs_encode_bench [photo] — times the encoders on a 6000 x 4000 image made from the
// photo (default: the first JPEG of bench/corpus/jpeg, scaled bilinearly) and compares one JPEG
// q85 encode with `cjpeg -quality 85 -optimize` on the same pixels (cjpeg timed with its PPM read).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "codecs/core/color_space.h"
#include "codecs/core/decoded_image.h"
#include "codecs/decoders/decoders.h"
#include "codecs/encoding/encode_settings.h"
#include "codecs/jpeg/jpeg_encoder.h"
#include "codecs/jpeg/jpeg_writer.h"
#include "codecs/png/png_encoder.h"
#include "codecs/tiff/tiff_encoders.h"

namespace {

using Clock = std::chrono::steady_clock;

// Returns the shortest of `runs` timings. The slower encodes below pass 1 and so are timed once.
double seconds(const std::function<void()>& work, int runs = 3) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// Bilinear resampling to an RGB image of the requested size and sample type, tagged sRGB. It reads
// the source through row() with `channels` samples a pixel.
ketro::Image scaled(const ketro::Image& source, std::uint32_t width, std::uint32_t height,
                    ketro::SampleType type) {
    ketro::Image out(width, height, 3, type, ketro::AlphaMode::none, ketro::ColorSpace::sRGB());
    const int channels = source.channels();
    for (std::uint32_t y = 0; y < height; ++y) {
        // Maps the centre of an output row to source coordinates. When 1000 rows are upscaled to
        // 4000, y=0 lands at 0.125-0.5 = -0.375.
        const double sy = (y + 0.5) * source.height() / height - 0.5;
        // Clamping before the cast turns negative positions at the top edge into row 0, so they
        // cannot wrap when converted to unsigned.
        const auto y0 = static_cast<std::uint32_t>(std::clamp(sy, 0.0, source.height() - 1.0));
        // At the last source row y1 equals y0, so the bottom edge repeats that row.
        const std::uint32_t y1 = std::min(y0 + 1, source.height() - 1);
        // At the top edge sy < y0, and the clamp makes the weight 0 instead of negative.
        const double fy = std::clamp(sy - y0, 0.0, 1.0);
        for (std::uint32_t x = 0; x < width; ++x) {
            const double sx = (x + 0.5) * source.width() / width - 0.5;
            const auto x0 = static_cast<std::uint32_t>(std::clamp(sx, 0.0, source.width() - 1.0));
            const std::uint32_t x1 = std::min(x0 + 1, source.width() - 1);
            const double fx = std::clamp(sx - x0, 0.0, 1.0);
            for (int c = 0; c < 3; ++c) {
                // A grey source feeds channel 0 to all three outputs, and a two-channel source
                // gives blue from channel 1. A fourth channel is never read.
                const int sc = std::min(c, channels - 1);
                auto at = [&](std::uint32_t px, std::uint32_t py) {
                    return static_cast<double>(source.row(py)[static_cast<std::size_t>(px) * channels + sc]);
                };
                // Blends horizontally within rows y0 and y1, then blends those two results
                // vertically.
                const double v = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
                                 (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
                // Adding 0.5 before truncating rounds the non-negative blend to the nearest value.
                if (type == ketro::SampleType::uint8) {
                    out.row(y)[static_cast<std::size_t>(x) * 3 + c] = static_cast<std::uint8_t>(v + 0.5);
                } else {
                    // Multiplying by 257 stretches 0..255 onto 0..65535, so 255 becomes 65535.
                    out.rowAs<std::uint16_t>(y)[static_cast<std::size_t>(x) * 3 + c] =
                        static_cast<std::uint16_t>(v * 257.0 + 0.5);
                }
            }
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    // The default photo lies under KETRO_BENCH_CORPUS, which must be defined when this file is
    // compiled.
    const fs::path photo =
        argc > 1 ? fs::path(argv[1]) : fs::path(KETRO_BENCH_CORPUS) / "jpeg" / "01-infinite-sea.jpg";
    const ketro::DecodedImage decoded = ketro::decodeStandardImage(photo);
    // Both images come from one decode, so the 8-bit and 16-bit encoders see the same picture.
    const ketro::Image image8 = scaled(decoded.image, 6000, 4000, ketro::SampleType::uint8);
    const ketro::Image image16 = scaled(decoded.image, 6000, 4000, ketro::SampleType::uint16);
    const fs::path folder = fs::temp_directory_path() / "ketro-encode-bench";
    fs::create_directories(folder);

    ketro::EncodeSettings jpeg;
    jpeg.quality = 85;
    jpeg.colorProfile = ketro::OutputColorProfile::sRGB;
    // The timing includes writing the file, and the size reported is that of the last run's file.
    const double jpegTime = seconds([&] { ketro::JPEGEncoder().encode(image8, folder / "q85.jpg", jpeg); });
    const auto jpegSize = fs::file_size(folder / "q85.jpg");
    // JPEGWriter::encode fills a byte vector in memory, which separates compression from file
    // output.
    const double writerTime = seconds([&] {
        ketro::JPEGWriteOptions options;
        options.quality = 85;
        std::vector<std::uint8_t> bytes;
        (void)ketro::JPEGWriter::encode(image8, options, bytes);
    });
    ketro::EncodeSettings search = jpeg;
    // Half the q85 size forces the encoder to search below quality 85. The search is timed once.
    search.targetFileSize = static_cast<std::int64_t>(jpegSize / 2);
    const double searchTime =
        seconds([&] { ketro::JPEGEncoder().encode(image8, folder / "target.jpg", search); }, 1);

    ketro::EncodeSettings png;
    const double pngTime = seconds([&] { ketro::PNGEncoder().encode(image8, folder / "out.png", png); }, 1);
    ketro::EncodeSettings tiff;
    tiff.tiffCompression = ketro::TIFFCompression::lzw;
    // The 16-bit TIFF takes image16, and the settings state that its source has 16 bits a
    // component.
    tiff.sourceBitsPerComponent = 16;
    const double tiffTime =
        seconds([&] { ketro::TIFF16Encoder().encode(image16, folder / "out.tiff", tiff); }, 1);

    // cjpeg on the same pixels.
    {
        // A binary P6 header for 6000 x 4000 with maxval 255, followed by image8's bytes as they
        // are. The enclosing scope closes the stream, so the file is complete before cjpeg reads
        // it.
        std::ofstream ppm(folder / "in.ppm", std::ios::binary);
        ppm << "P6\n6000 4000\n255\n";
        ppm.write(reinterpret_cast<const char*>(image8.data()),
                  static_cast<std::streamsize>(image8.byteSize()));
    }
    // The paths are single-quoted so the shell passes each one as a single argument.
    const std::string command = "cjpeg -quality 85 -optimize -outfile '" + (folder / "cjpeg.jpg").string() +
                                "' '" + (folder / "in.ppm").string() + "'";
    const double cjpegTime = seconds([&] {
        // A failed run is reported but still timed, and the size printout later reads cjpeg.jpg.
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "cjpeg failed\n");
        }
    });

    std::printf("24 MP (6000x4000) from %s\n", photo.filename().c_str());
    std::printf("JPEG q85 encode (JPEGEncoder, file written): %.3f s, %ju bytes\n", jpegTime,
                static_cast<std::uintmax_t>(jpegSize));
    std::printf("JPEG q85 compression only (JPEGWriter::encode): %.3f s\n", writerTime);
    std::printf("cjpeg -quality 85 -optimize (PPM read + write): %.3f s, %ju bytes\n", cjpegTime,
                static_cast<std::uintmax_t>(fs::file_size(folder / "cjpeg.jpg")));
    // A ratio above 1 means JPEGEncoder took longer than cjpeg.
    std::printf("ratio JPEGEncoder / cjpeg: %.2f\n", jpegTime / cjpegTime);
    std::printf("JPEG target-size search (target %ju bytes): %.3f s, result %ju bytes\n",
                static_cast<std::uintmax_t>(jpegSize / 2), searchTime,
                static_cast<std::uintmax_t>(fs::file_size(folder / "target.jpg")));
    std::printf("PNG 8-bit encode: %.3f s, %ju bytes\n", pngTime,
                static_cast<std::uintmax_t>(fs::file_size(folder / "out.png")));
    std::printf("TIFF 16-bit LZW encode: %.3f s, %ju bytes\n", tiffTime,
                static_cast<std::uintmax_t>(fs::file_size(folder / "out.tiff")));
    fs::remove_all(folder);
    return 0;
}
