/*
 * Decodes the primary image of a HEIF/HEIC file through libheif into an interleaved RGB(A) Image,
 * and separately reads its size without decoding. Library setup runs once per process, and each
 * decode gets its own context capped at the thread budget and the project's longest side. Sizes
 * are checked three times before memory is committed or pixels copied: the handle's, a grid or
 * overlay canvas read straight from the item data, and the decoded plane's. Deep samples are
 * rescaled from their bit range to 16 bits. Colour comes from the ICC profile, else the nclx
 * primaries.
 */
#include "codecs/heic/heif_decoder.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "codecs/core/image_memory.h"
#include "codecs/core/pixel_limits.h"
#include "codecs/decoding/isobmff_items.h"
#include "codecs/decoding/source_color_space.h"
#include "codecs/heic/libheif.h"
#include "platform/thread_budget.h"

namespace ketro::decoding {

namespace {

using HeifHandle = HeifImageHandle;

// libheif loads its decoder plug-ins in heif_init; done once and kept for the process.
void initialiseLibheif() {
    static std::once_flag once;
    // Threads calling at the same time block until the first heif_init returns, so no decode
    // starts before the plug-ins are loaded; heif_init's status is dropped.
    std::call_once(once, [] { (void)libheif().heif_init(nullptr); });
}

// Any libheif error, whatever its code or message, becomes the same readFailed, so no library text
// leaves the decoder.
void check(const heif_error& error) {
    if (error.code != heif_error_Ok) {
        throw ConversionError::readFailed();
    }
}

// The profile of the handle's pixels: its ICC profile, or the named space its colour primaries
// give (Display P3 for SMPTE EG 432, sRGB otherwise).
std::shared_ptr<const ColorSpace> colorSpaceOf(const heif_image_handle* handle) {
    const heif_color_profile_type type = libheif().heif_image_handle_get_color_profile_type(handle);
    // Both ICC box types are read raw; an empty or unreadable profile falls through to the nclx
    // check instead of failing.
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        std::vector<std::uint8_t> icc(libheif().heif_image_handle_get_raw_color_profile_size(handle));
        if (!icc.empty() &&
            libheif().heif_image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok) {
            return sourceColorSpace(icc, 3);
        }
    }
    heif_color_profile_nclx* raw = nullptr;
    if (libheif().heif_image_handle_get_nclx_color_profile(handle, &raw).code == heif_error_Ok &&
        raw != nullptr) {
        const HeifNclx nclx(raw);
        if (nclx->color_primaries == heif_color_primaries_SMPTE_EG_432_1) {
            return ColorSpace::displayP3();
        }
    }
    // No profile, no nclx, or primaries other than SMPTE EG 432: sRGB.
    return ColorSpace::sRGB();
}

// The canvas of a derived primary image ('grid' of tiles or 'iovl' overlay), which libheif
// allocates at the size the item's description gives, whatever the size box says; none for a
// coded image or a description too short to give it.
std::optional<std::pair<std::uint64_t, std::uint64_t>> derivedCanvas(std::span<const std::uint8_t> file) {
    const std::optional<PrimaryItem> item = primaryItem(file);
    if (!item || (item->type != "grid" && item->type != "iovl")) {
        return std::nullopt;
    }
    const std::span<const std::uint8_t> data = item->data;
    // After version and flags: the rows and columns of a grid, the fill colour of an overlay.
    const std::size_t at = item->type == "grid" ? 4 : 10;
    if (data.size() < 2) {
        return std::nullopt;
    }
    // Bit 0 of the flags byte selects 32-bit width and height fields, otherwise 16-bit.
    const std::size_t field = (data[1] & 1U) != 0 ? 4 : 2;
    // A grid with 16-bit fields needs 4 + 2 × 2 = 8 bytes; shorter data gives no canvas rather
    // than a read past the end.
    if (data.size() < at + 2 * field) {
        return std::nullopt;
    }
    const auto readField = [&](std::size_t from) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < field; ++i) {
            // Big-endian: the bytes 0x01 0x00 read as 256.
            value = (value << 8U) | data[from + i];
        }
        return value;
    };
    return std::pair{readField(at), readField(at + field)};
}

}  // namespace

DecodedPixels decodeHEIF(std::span<const std::uint8_t> file) {
    initialiseLibheif();
    HeifContext context(libheif().heif_context_alloc());
    if (context != nullptr) {
        // At most 64 decoding threads, however large the budget.
        libheif().heif_context_set_max_decoding_threads(context.get(),
                                                        static_cast<int>(std::min(threadBudget(), 64u)));
    }
    if (context == nullptr) {
        throw ConversionError::readFailed();
    }
    // Set before the file is read, so the limit is in force while libheif parses it.
    libheif().heif_context_set_maximum_image_size_limit(context.get(), static_cast<int>(kMaxImageSide));
    // The context reads the file's bytes in place, so they must stay alive until context is
    // destroyed at the end of this function.
    check(libheif().heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(),
                                                               nullptr));
    heif_image_handle* rawHandle = nullptr;
    check(libheif().heif_context_get_primary_image_handle(context.get(), &rawHandle));
    const HeifHandle handle(rawHandle);

    const int width = libheif().heif_image_handle_get_width(handle.get());
    const int height = libheif().heif_image_handle_get_height(handle.get());
    // Non-positive sizes would wrap to huge unsigned values, so they are refused before the cast.
    if (width <= 0 || height <= 0 ||
        !isAllowedImageSize(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {
        throw ConversionError::readFailed();
    }
    // The pixels libheif makes: a derived image's canvas when that is larger than the size box.
    std::uint64_t pixelWidth = static_cast<std::uint64_t>(width);
    std::uint64_t pixelHeight = static_cast<std::uint64_t>(height);
    // libheif allocates a derived image's canvas, so memory is checked for the larger area. With a
    // 100 × 100 size box over a 4000 × 3000 grid canvas, the check uses 4000 × 3000.
    if (const auto canvas = derivedCanvas(file)) {
        if (!isAllowedImageSize(canvas->first, canvas->second)) {
            throw ConversionError::readFailed();
        }
        if (canvas->first * canvas->second > pixelWidth * pixelHeight) {
            pixelWidth = canvas->first;
            pixelHeight = canvas->second;
        }
    }
    const bool alpha = libheif().heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const int bits = libheif().heif_image_handle_get_luma_bits_per_pixel(handle.get());
    const bool deep = bits > 8;
    // libheif's planes (at most four at full resolution), its interleaved result and the copy made
    // of it below are held at once.
    const std::uint64_t sampleBytes = deep ? 2 : 1;
    // Bytes per pixel: four planes of sampleBytes plus two interleaved copies. Deep RGBA gives 2 ×
    // (4 + 2 × 4) = 24; 8-bit RGB gives 1 × (4 + 6) = 10.
    checkImageMemory(pixelWidth, pixelHeight, sampleBytes * (4 + 2 * (alpha ? 4 : 3)));
    // Deep output asks for 16-bit little-endian containers, which the widening loop reads low byte
    // first.
    const heif_chroma chroma =
        deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
             : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);

    // libheif applies the container's crop, rotation and mirroring: the orientation is then 1.
    HeifDecodingOptions options(libheif().heif_decoding_options_alloc());
    if (options == nullptr) {
        throw ConversionError::readFailed();
    }
    // 0 makes libheif apply the container's transformations, which is why result.orientation is
    // set to 1.
    options->ignore_transformations = 0;
    heif_image* rawImage = nullptr;
    check(libheif().heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, chroma, options.get()));
    const HeifImage decoded(rawImage);

    // The size is re-read from the decoded image because crop and rotation can change it from the
    // handle's; a 90° rotation swaps width and height.
    const int outWidth = libheif().heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int outHeight = libheif().heif_image_get_height(decoded.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane =
        libheif().heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    if (plane == nullptr || outWidth <= 0 || outHeight <= 0 ||
        !isAllowedImageSize(static_cast<std::uint64_t>(outWidth), static_cast<std::uint64_t>(outHeight))) {
        throw ConversionError::readFailed();
    }
    const int channels = alpha ? 4 : 3;
    AlphaMode alphaMode = AlphaMode::none;
    if (alpha) {
        alphaMode = libheif().heif_image_handle_is_premultiplied_alpha(handle.get()) != 0
                        ? AlphaMode::premultiplied
                        : AlphaMode::straight;
    }
    // Both copies below write every byte of every row.
    Image image(static_cast<std::uint32_t>(outWidth), static_cast<std::uint32_t>(outHeight), channels,
                deep ? SampleType::uint16 : SampleType::uint8, alphaMode, nullptr, ImageFill::uninitialised);
    // A stride below the row length would make the copies read each row from overlapping or
    // out-of-plane bytes.
    if (stride < 0 || static_cast<std::size_t>(stride) < image.rowBytes()) {
        throw ConversionError::readFailed();
    }
    if (deep) {
        // Deep samples come in their own range (0..1023 for 10 bits): widen to 0..65535.
        const int range =
            libheif().heif_image_get_bits_per_pixel_range(decoded.get(), heif_channel_interleaved);
        // Requiring 9 to 16 bits keeps maximum between 511 and 65535, so the division below never
        // divides by zero.
        if (range <= 8 || range > 16) {
            throw ConversionError::readFailed();
        }
        const std::uint32_t maximum = (1u << range) - 1u;
        for (std::uint32_t y = 0; y < image.height(); ++y) {
            const std::uint8_t* in = plane + static_cast<std::size_t>(stride) * y;
            std::uint16_t* out = image.rowAs<std::uint16_t>(y);
            for (std::size_t i = 0; i < std::size_t{image.width()} * static_cast<std::size_t>(channels);
                 ++i) {
                // Little-endian pair, clamped to maximum for samples beyond the stated range.
                const std::uint32_t value =
                    std::min<std::uint32_t>(in[2 * i] | (std::uint32_t{in[2 * i + 1]} << 8), maximum);
                // Rounded rescale that fits in 32 bits. For 10 bits (maximum 1023), 512 gives (512
                // × 65535 + 511) / 1023 = 32800, and 1023 gives 65535.
                out[i] = static_cast<std::uint16_t>((value * 65535u + maximum / 2) / maximum);
            }
        }
    } else {
        for (std::uint32_t y = 0; y < image.height(); ++y) {
            // 8-bit samples already match the image layout, so each row is copied as is and the
            // stride's padding skipped.
            std::memcpy(image.row(y), plane + static_cast<std::size_t>(stride) * y, image.rowBytes());
        }
    }
    image.setColorSpace(colorSpaceOf(handle.get()));
    DecodedPixels result;
    result.image = std::move(image);
    // Deep sources are reported at the widened 16 bits, not their coded depth.
    result.bitsPerComponent = deep ? 16 : 8;
    result.orientation = 1;
    return result;
}

// Parses without the decoder's size limit and decodes nothing; the size is the handle's, not any
// grid or overlay canvas.
std::optional<std::pair<std::uint32_t, std::uint32_t>> heifPixelSize(std::span<const std::uint8_t> file) {
    initialiseLibheif();
    const HeifContext context(libheif().heif_context_alloc());
    // Every failure, including a context libheif cannot allocate, yields none rather than an
    // exception.
    if (context == nullptr ||
        libheif()
                .heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr)
                .code != heif_error_Ok) {
        return std::nullopt;
    }
    heif_image_handle* rawHandle = nullptr;
    if (libheif().heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) {
        return std::nullopt;
    }
    const HeifHandle handle(rawHandle);
    const int width = libheif().heif_image_handle_get_width(handle.get());
    const int height = libheif().heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    return std::pair{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

}  // namespace ketro::decoding
