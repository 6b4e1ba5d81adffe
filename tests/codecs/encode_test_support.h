#pragma once

// Helpers shared by the encoder tests of the WebP/AVIF, JPEG XL and HEIC areas: generated images,
// file reading, a folder that removes itself, and capture of what a call prints on fds 1 and 2.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <webp/demux.h>

#include "codecs/core/image.h"
#include "platform/unique_name.h"
#include "support/scratch_folder.h"

namespace ketro::test {

/// A gradient with structure in every channel; alpha (when present) falls from opaque at the left to
/// transparent at the right, or stays opaque when `opaque` is set.
inline Image gradientImage(std::uint32_t width, std::uint32_t height, int channels, SampleType type,
                           bool opaque = false) {
    const AlphaMode alpha = channels == 4 ? AlphaMode::straight : AlphaMode::none;
    Image image(width, height, channels, type, alpha);
    const std::uint32_t maxValue = type == SampleType::uint8 ? 255U : 65535U;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t values[4] = {
                x * maxValue / (width - 1 == 0 ? 1 : width - 1),
                y * maxValue / (height - 1 == 0 ? 1 : height - 1),
                ((x * 7 + y * 13) % 64) * maxValue / 63,
                opaque ? maxValue : maxValue - x * maxValue / (width - 1 == 0 ? 1 : width - 1),
            };
            for (int c = 0; c < channels; ++c) {
                const std::size_t index = (std::size_t{y} * width + x) * static_cast<std::size_t>(channels) +
                                          static_cast<std::size_t>(c);
                if (type == SampleType::uint8) {
                    image.data()[index] = static_cast<std::uint8_t>(values[c]);
                } else {
                    reinterpret_cast<std::uint16_t*>(image.data())[index] =
                        static_cast<std::uint16_t>(values[c]);
                }
            }
        }
    }
    return image;
}

inline std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        return bytes;
    }
    bytes.resize(size);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

inline void writeFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

using ketro::testing::ScratchFolder;

/// Runs `body` with fds 1 and 2 redirected into a file and returns everything written to them.
template <typename Body>
std::string captureOutput(Body&& body) {
    std::fflush(stdout);
    std::fflush(stderr);
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("ketro-capture-" + newUuidString());
    std::FILE* sink = std::fopen(file.c_str(), "w+");
    const int savedOut = dup(1);
    const int savedErr = dup(2);
    dup2(fileno(sink), 1);
    dup2(fileno(sink), 2);
    body();
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    std::fclose(sink);
    const std::vector<std::uint8_t> bytes = readFileBytes(file);
    std::filesystem::remove(file);
    return {bytes.begin(), bytes.end()};
}

/// A small made-up ICC-like byte block of the given length (the writers do not parse profiles).
inline std::vector<std::uint8_t> fakeBytes(std::size_t length, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 31);
    }
    return bytes;
}

/// A minimal little-endian TIFF/Exif payload with Orientation = 1 in IFD0.
inline std::vector<std::uint8_t> tinyExif() {
    return {'I',  'I',  0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,                          // header, IFD0 at 8
            0x01, 0x00,                                                              // one entry
            0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // Orientation 1
            0x00, 0x00, 0x00, 0x00};                                                 // no next IFD
}

inline std::vector<std::uint8_t> tinyXMP() {
    const std::string text =
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/></x:xmpmeta>"
        "<?xpacket end=\"w\"?>";
    return {text.begin(), text.end()};
}

/// The payload of the first chunk `fourcc` ("ICCP", "EXIF", "XMP ") of a WebP file, or none.
inline std::optional<std::vector<std::uint8_t>> webpChunk(const std::vector<std::uint8_t>& file,
                                                          const char* fourcc) {
    const WebPData data{file.data(), file.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    if (demux == nullptr) {
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> result;
    WebPChunkIterator it;
    if (WebPDemuxGetChunk(demux, fourcc, 1, &it) != 0) {
        result.emplace(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
    }
    WebPDemuxReleaseChunkIterator(&it);
    WebPDemuxDelete(demux);
    return result;
}

}  // namespace ketro::test
