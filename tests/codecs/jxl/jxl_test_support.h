/*
 * Reads JPEG XL files back in tests. decodeJXL runs libjxl's decoder over a complete in-memory
 * file and collects basic info, colour signalling and RGBA pixels. containerBox and isContainer
 * inspect the ISOBMFF box layout directly, without the decoder.
 */
#pragma once

// Reading JPEG XL files back in the tests: libjxl's decoder and a walk over the container boxes.

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <jxl/decode.h>

namespace ketro::test {

/// What the tests read back from a JPEG XL file.
struct DecodedJXL {
    JxlBasicInfo info{};
    std::vector<std::uint8_t> icc;   // the original profile, when the file carries one
    bool hasEncodedProfile = false;  // a colour encoding (no ICC) is signalled
    JxlColorEncoding encoding{};
    std::vector<std::uint8_t> pixels;  // RGBA with straight alpha, 8- or 16-bit
};

// Returns nullopt on any decoder failure or unhandled event. sixteen selects 16-bit little-endian
// samples instead of 8-bit ones.
inline std::optional<DecodedJXL> decodeJXL(const std::vector<std::uint8_t>& file, bool sixteen) {
    JxlDecoder* dec = JxlDecoderCreate(nullptr);
    DecodedJXL out;
    bool ok = JxlDecoderSubscribeEvents(
                  dec, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) == JXL_DEC_SUCCESS;
    ok = ok && JxlDecoderSetInput(dec, file.data(), file.size()) == JXL_DEC_SUCCESS;
    // The whole file is given at once, so input is closed straight away.
    JxlDecoderCloseInput(dec);
    // Always four channels, so RGB files come back with opaque alpha. An alignment of 0 means
    // tightly packed rows.
    const JxlPixelFormat format{4, sixteen ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_LITTLE_ENDIAN, 0};
    bool done = false;
    while (ok && !done) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
        switch (status) {
            case JXL_DEC_BASIC_INFO:
                ok = JxlDecoderGetBasicInfo(dec, &out.info) == JXL_DEC_SUCCESS;
                break;
            case JXL_DEC_COLOR_ENCODING: {
                // An encoded colour description is recorded when available. The ICC profile is
                // fetched separately, sized by the query before it.
                out.hasEncodedProfile =
                    JxlDecoderGetColorAsEncodedProfile(dec, &format, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                                       &out.encoding) == JXL_DEC_SUCCESS;
                std::size_t size = 0;
                if (JxlDecoderGetICCProfileSize(dec, &format, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &size) ==
                    JXL_DEC_SUCCESS) {
                    out.icc.resize(size);
                    ok = JxlDecoderGetColorAsICCProfile(dec, &format, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                                        out.icc.data(), size) == JXL_DEC_SUCCESS;
                }
                break;
            }
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
                std::size_t size = 0;
                // The buffer is sized from the decoder's own figure for this pixel format.
                ok = JxlDecoderImageOutBufferSize(dec, &format, &size) == JXL_DEC_SUCCESS;
                out.pixels.resize(size);
                ok = ok &&
                     JxlDecoderSetImageOutBuffer(dec, &format, out.pixels.data(), size) == JXL_DEC_SUCCESS;
                break;
            }
            case JXL_DEC_FULL_IMAGE:
                break;
            case JXL_DEC_SUCCESS:
                done = true;
                break;
            // Errors and events not handled here, such as a request for more input, end the loop
            // as a failure.
            default:
                ok = false;
        }
    }
    // The decoder is destroyed on both the success and the failure path before returning.
    JxlDecoderDestroy(dec);
    if (!ok) {
        return std::nullopt;
    }
    return out;
}

/// The payload of the first ISOBMFF box of `type` at the top level of a JPEG XL container.
inline std::optional<std::vector<std::uint8_t>> containerBox(const std::vector<std::uint8_t>& file,
                                                             const char* type) {
    // Each box header is a 32-bit big-endian size followed by a four-character type at offset 4.
    std::size_t at = 0;
    while (at + 8 <= file.size()) {
        std::uint64_t size =
            (std::uint64_t{file[at]} << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
        std::size_t header = 8;
        // Size 1 means a 64-bit size follows the type, making the header 16 bytes. If those 8
        // bytes are missing, size stays 1 and the check below rejects it.
        if (size == 1 && at + 16 <= file.size()) {
            size = 0;
            for (int i = 0; i < 8; ++i) {
                size = (size << 8) | file[at + 8 + static_cast<std::size_t>(i)];
            }
            header = 16;
        } else if (size == 0) {
            size = file.size() - at;
        }
        // Every accepted size is at least the 8-byte header, so at always advances and the loop
        // ends.
        if (size < header || at + size > file.size()) {
            return std::nullopt;
        }
        if (std::memcmp(file.data() + at + 4, type, 4) == 0) {
            return std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(at + header),
                                             file.begin() + static_cast<std::ptrdiff_t>(at + size));
        }
        at += size;
    }
    return std::nullopt;
}

inline bool isContainer(const std::vector<std::uint8_t>& file) {
    // A container starts with a signature box whose type, at bytes 4..7, is "JXL ".
    return file.size() > 12 && std::memcmp(file.data() + 4, "JXL ", 4) == 0;
}

}  // namespace ketro::test
