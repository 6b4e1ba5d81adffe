/*
 * Decodes a JPEG held in memory with libjpeg and gathers header fields, the embedded ICC profile
 * and the decoded samples into JPEGFacts. inspectJPEG allocates fixed buffers (4 MiB for the
 * profile, maxPixels × 4 bytes for samples), and detail::inspect fills them. libjpeg's errors jump
 * back through setjmp/longjmp and become a false return instead of ending the process. readFile
 * loads a file's bytes for these helpers.
 */
#pragma once

// Reads back what the tests need from a JPEG with libjpeg directly.

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace ketro::test {

struct JPEGFacts {
    int components = 0;
    // Holds the horizontal and vertical sampling factors of the first four components.
    int samplingH[4] = {};
    int samplingV[4] = {};
    bool progressive = false;
    bool jfif = false;
    int densityUnit = 0;
    int xDensity = 0;
    int yDensity = 0;
    bool adobe = false;
    int adobeTransform = -1;
    J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
    std::vector<std::uint8_t> icc;
    /// Decoded samples in the file's own colour space (CMYK stays CMYK).
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
};

namespace detail {
struct TestErrorManager {
    // `manager` is the first member, so the `cinfo->err` pointer libjpeg hands back can be cast to
    // the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};
// Replaces libjpeg's default exit on error with a jump back to the setjmp in inspect.
[[noreturn]] inline void testErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<TestErrorManager*>(cinfo->err)->jump, 1);
}
// Discards libjpeg's warning and trace messages.
inline void testSilent(j_common_ptr) {}

inline bool inspect(const std::uint8_t* data, std::size_t size, JPEGFacts* facts, std::uint8_t* iccOut,
                    unsigned* iccSize, std::uint8_t* pixelsOut, std::size_t pixelCapacity) {
    jpeg_decompress_struct cinfo;
    TestErrorManager errors;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = &testErrorExit;
    errors.manager.output_message = &testSilent;
    // setjmp returns nonzero only when reached through testErrorExit. The decompressor is then
    // destroyed and the JPEG is reported as refused.
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    // APP2 segments must be saved before the header is read, or jpeg_read_icc_profile has nothing
    // to reassemble.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    facts->components = cinfo.num_components;
    // Capped at 4 to fit the sampling arrays.
    for (int c = 0; c < cinfo.num_components && c < 4; ++c) {
        facts->samplingH[c] = cinfo.comp_info[c].h_samp_factor;
        facts->samplingV[c] = cinfo.comp_info[c].v_samp_factor;
    }
    facts->progressive = cinfo.progressive_mode != 0;
    facts->jfif = cinfo.saw_JFIF_marker != 0;
    facts->densityUnit = cinfo.density_unit;
    facts->xDensity = cinfo.X_density;
    facts->yDensity = cinfo.Y_density;
    facts->adobe = cinfo.saw_Adobe_marker != 0;
    facts->adobeTransform = cinfo.Adobe_transform;
    facts->colorSpace = cinfo.jpeg_color_space;
    JOCTET* icc = nullptr;
    unsigned int iccLength = 0;
    // On entry `*iccSize` is the buffer's capacity. On exit it is the profile's length, or 0 when
    // there is no profile or it does not fit.
    if (jpeg_read_icc_profile(&cinfo, &icc, &iccLength) && iccLength <= *iccSize) {
        std::memcpy(iccOut, icc, iccLength);
        *iccSize = iccLength;
    } else {
        *iccSize = 0;
    }
    // jpeg_read_icc_profile allocates with malloc, and free on nullptr does nothing.
    std::free(icc);
    jpeg_start_decompress(&cinfo);
    facts->width = static_cast<int>(cinfo.output_width);
    facts->height = static_cast<int>(cinfo.output_height);
    const std::size_t rowBytes = static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components;
    while (cinfo.output_scanline < cinfo.output_height) {
        const std::size_t offset = rowBytes * cinfo.output_scanline;
        // Stops at the last row that still fits in `pixelCapacity`, leaving any later rows
        // undecoded.
        if (offset + rowBytes > pixelCapacity) {
            break;
        }
        JSAMPROW row = pixelsOut + offset;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    // Aborts rather than finishing, because jpeg_finish_decompress raises an error when scanlines
    // are left unread.
    jpeg_abort_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}
}  // namespace detail

inline std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // An unopenable file yields an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The facts of a JPEG held in `bytes` (pixels decoded up to 4 channels), or none when libjpeg
/// refuses it.
inline std::optional<JPEGFacts> inspectJPEG(const std::vector<std::uint8_t>& bytes,
                                            std::size_t maxPixels = 1 << 22) {
    JPEGFacts facts;
    std::vector<std::uint8_t> icc(4 << 20);
    unsigned iccSize = static_cast<unsigned>(icc.size());
    // The default of 1 << 22 pixels at up to four samples each gives a 16 MiB buffer.
    std::vector<std::uint8_t> pixels(maxPixels * 4);
    if (!detail::inspect(bytes.data(), bytes.size(), &facts, icc.data(), &iccSize, pixels.data(),
                         pixels.size())) {
        return std::nullopt;
    }
    icc.resize(iccSize);
    facts.icc = std::move(icc);
    // Cuts the buffer to width × height × components samples.
    pixels.resize(static_cast<std::size_t>(facts.width) * facts.height * facts.components);
    facts.pixels = std::move(pixels);
    return facts;
}

}  // namespace ketro::test
