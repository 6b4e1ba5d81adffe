#include "codecs/tiff/tiff_processor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codecs/core/color_space.h"
#include "codecs/core/written_file.h"
#include "codecs/tiff/libtiff.h"
#include "platform/atomic_file.h"

namespace ketro {

namespace {

// libtiff's file procedures over an AtomicFile, so that every byte goes through its writes; the
// first failed write keeps the system's reason, which libtiff's own message does not give.

struct TiffOutput {
    AtomicFile& file;
    std::error_code writeError;
};

AtomicFile& fileOf(thandle_t handle) {
    return static_cast<TiffOutput*>(handle)->file;
}

tmsize_t readFile(thandle_t handle, void* data, tmsize_t size) {
    return ::read(fileOf(handle).fd(), data, static_cast<std::size_t>(size));
}

tmsize_t writeFile(thandle_t handle, void* data, tmsize_t size) {
    auto* output = static_cast<TiffOutput*>(handle);
    if (auto error = output->file.write(
            std::span(static_cast<const std::byte*>(data), static_cast<std::size_t>(size)))) {
        if (!output->writeError) {
            output->writeError = error;
        }
        return -1;
    }
    return size;
}

toff_t seekFile(thandle_t handle, toff_t offset, int whence) {
    const off_t position = ::lseek(fileOf(handle).fd(), static_cast<off_t>(offset), whence);
    return position < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(position);
}

int closeFile(thandle_t /*handle*/) {
    return 0;  // the AtomicFile's owner closes it
}

toff_t fileSize(thandle_t handle) {
    struct stat status {};
    return ::fstat(fileOf(handle).fd(), &status) == 0 ? static_cast<toff_t>(status.st_size) : 0;
}

int mapNothing(thandle_t /*handle*/, void** /*base*/, toff_t* /*size*/) {
    return 0;
}

void unmapNothing(thandle_t /*handle*/, void* /*base*/, toff_t /*size*/) {}

struct Layout {
    int bitsPerSample;
    int failureCode;
};

/// What the tags say about the pixels.
struct Shape {
    std::uint32_t width;
    std::uint32_t height;
    int channels;
    bool alpha;
    bool cmyk;
};

std::optional<CodecError> writeTIFFRows(const Shape& image,
                                        const std::function<const std::uint8_t*(std::uint32_t)>& rowAt,
                                        const std::filesystem::path& destination,
                                        std::uint16_t compressionCode, std::optional<float> dpi,
                                        std::span<const std::uint8_t> icc, const TIFFTextTags& text,
                                        const Layout& layout) {
    TiffMessages messages;
    const bool cmyk = image.cmyk;
    // The step's text, libtiff's message ("Write error at scanline 1500"), then the system's reason.
    const auto failure = [&](std::string_view step, const std::error_code& reason) {
        const CodecError failed = tiffFailure(TIFFProcessor::domain, layout.failureCode, step, messages);
        return CodecError(failed.domain(), failed.code(), withSystemReason(failed.message(), reason));
    };
    std::error_code error;
    auto file = AtomicFile::create(destination, error);
    if (!file) {
        return failure("Cannot create TIFF", error);
    }
    TiffOutput output{*file, {}};
    const auto fail = [&] { return failure("Cannot create TIFF", output.writeError); };
    const auto writeFailed = [&](const std::error_code& reason) {
        return failure("Cannot write TIFF", reason);
    };
    const TiffOptions options = silentTiffOptions(messages);
    if (!options) {
        return fail();
    }
    const LibTiff& tiff = libtiff();
    // The program's own temporary is no name to show in libtiff's messages.
    const std::string shownName = isOwnTemporary(destination) ? "output" : destination.string();
    TiffHandle tif(tiff.TIFFClientOpenExt(shownName.c_str(), "w", &output, &readFile, &writeFile, &seekFile,
                                          &closeFile, &fileSize, &mapNothing, &unmapNothing, options.get()));
    if (!tif) {
        return fail();
    }
    TIFF* t = tif.get();
    // libtiff (4.5) leaves a handle inconsistent when it cannot allocate while taking a tag: it
    // drops its whole tag table when it cannot grow it for a codec's tags, and counts a custom
    // value (the profile, the texts) it found no room for. Closing such a handle crashes, even
    // without writing it, so a handle that refused a tag is abandoned instead: its memory is lost,
    // which happens only when memory has run out (every tag set here is valid for a compression
    // libtiff has a codec for). A compression without a codec here takes no codec tags (the
    // predictor is then an unknown tag); that refusal leaves the table whole and the handle closes.
    const auto refused = [&] {
        if (tiff.TIFFIsCODECConfigured(compressionCode) != 0) {
            (void)tif.release();
        }
        return fail();
    };
    if (tiff.TIFFSetField(t, TIFFTAG_COMPRESSION, compressionCode) != 1 ||
        tiff.TIFFFindField(t, TIFFTAG_IMAGEWIDTH, TIFF_ANY) == nullptr) {
        return refused();
    }
    const bool predictor = compressionCode != COMPRESSION_NONE;
    bool ok =
        tiff.TIFFSetField(t, TIFFTAG_IMAGEWIDTH, image.width) == 1 &&
        tiff.TIFFSetField(t, TIFFTAG_IMAGELENGTH, image.height) == 1 &&
        tiff.TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample) == 1 &&
        tiff.TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, image.channels) == 1 &&
        tiff.TIFFSetField(t, TIFFTAG_PHOTOMETRIC, cmyk ? PHOTOMETRIC_SEPARATED : PHOTOMETRIC_RGB) == 1 &&
        tiff.TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
        tiff.TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == 1 &&
        tiff.TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, image.height) == 1;
    if (ok && cmyk) {
        ok = tiff.TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK) == 1;
    }
    if (ok && image.alpha) {
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        ok = tiff.TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra) == 1;
    }
    if (ok && layout.bitsPerSample == 16) {
        ok = tiff.TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) == 1;
    }
    if (ok && dpi) {
        ok = tiff.TIFFSetField(t, TIFFTAG_XRESOLUTION, *dpi) == 1 &&
             tiff.TIFFSetField(t, TIFFTAG_YRESOLUTION, *dpi) == 1 &&
             tiff.TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) == 1;
    }
    if (ok && predictor) {
        ok = tiff.TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) == 1;
    }
    if (ok && !icc.empty()) {
        ok =
            tiff.TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(icc.size()), icc.data()) == 1;
    }
    const std::pair<ttag_t, const std::string*> texts[] = {
        {TIFFTAG_COPYRIGHT, &text.copyright},
        {TIFFTAG_ARTIST, &text.artist},
        {TIFFTAG_IMAGEDESCRIPTION, &text.imageDescription},
    };
    for (const auto& [tag, value] : texts) {
        if (ok && !value->empty()) {
            ok = tiff.TIFFSetField(t, tag, value->c_str()) == 1;
        }
    }
    if (!ok) {
        return refused();
    }
    // libtiff may modify the row it encodes (predictor), so each row goes through a copy.
    std::vector<std::uint8_t> row(std::size_t{image.width} * static_cast<std::size_t>(image.channels) *
                                  static_cast<std::size_t>(layout.bitsPerSample / 8));
    for (std::uint32_t y = 0; y < image.height; ++y) {
        std::copy_n(rowAt(y), row.size(), row.begin());
        if (tiff.TIFFWriteScanline(t, row.data(), y, 0) != 1) {
            return writeFailed(output.writeError);
        }
    }
    if (tiff.TIFFFlush(t) != 1) {
        return writeFailed(output.writeError);
    }
    tif.reset();  // writes what libtiff still holds; a failed write fails the commit
    if (auto commitError = file->commitReplacing()) {
        return writeFailed(commitError);
    }
    return std::nullopt;
}

std::optional<CodecError> writeImage(const Image& image, const std::filesystem::path& destination,
                                     std::uint16_t compressionCode, std::optional<float> dpi,
                                     std::span<const std::uint8_t> icc, const TIFFTextTags& text,
                                     const Layout& layout) {
    const bool cmyk = image.channels() == 4 && !image.hasAlpha() && image.colorSpace() != nullptr &&
                      image.colorSpace()->model() == ColorModel::cmyk;
    const int expectedBytes = layout.bitsPerSample / 8;
    if (image.empty() || static_cast<int>(bytesPerSample(image.sampleType())) != expectedBytes ||
        image.channels() < 3) {
        TiffMessages messages;
        return tiffFailure(TIFFProcessor::domain, layout.failureCode, "Cannot create TIFF", messages);
    }
    const Shape shape{image.width(), image.height(), image.channels(), image.hasAlpha(), cmyk};
    return writeTIFFRows(
        shape, [&](std::uint32_t y) { return image.row(y); }, destination, compressionCode, dpi, icc, text,
        layout);
}

}  // namespace

std::uint16_t TIFFCompressionCode::forRGB(TIFFCompression compression) noexcept {
    switch (compression) {
        case TIFFCompression::lzw:
            return COMPRESSION_LZW;
        case TIFFCompression::zip:
            return COMPRESSION_DEFLATE;
        case TIFFCompression::none:
            break;
    }
    return COMPRESSION_NONE;
}

std::uint16_t TIFFCompressionCode::forCMYK(TIFFCompression compression) noexcept {
    switch (compression) {
        case TIFFCompression::lzw:
            return COMPRESSION_LZW;
        case TIFFCompression::zip:
            return COMPRESSION_ADOBE_DEFLATE;
        case TIFFCompression::none:
            break;
    }
    return COMPRESSION_NONE;
}

std::optional<CodecError> TIFFProcessor::write8bitImage(
    const Image& image, const std::filesystem::path& destination, std::uint16_t compressionCode,
    std::optional<float> dpi, std::span<const std::uint8_t> icc, const TIFFTextTags& text) {
    return writeImage(image, destination, compressionCode, dpi, icc, text, Layout{8, 4});
}

std::optional<CodecError> TIFFProcessor::writeRows(const TIFFRows& rows, bool sixteenBit,
                                                   const std::filesystem::path& destination,
                                                   std::uint16_t compressionCode, std::optional<float> dpi,
                                                   std::span<const std::uint8_t> icc,
                                                   const TIFFTextTags& text) {
    const Layout layout = sixteenBit ? Layout{16, 5} : Layout{8, 4};
    if (rows.width == 0 || rows.height == 0 || (rows.channels != 3 && rows.channels != 4) || !rows.row ||
        (rows.cmyk && (rows.channels != 4 || sixteenBit))) {
        TiffMessages messages;
        return tiffFailure(domain, layout.failureCode, "Cannot create TIFF", messages);
    }
    const Shape shape{rows.width, rows.height, rows.channels, rows.channels == 4 && !rows.cmyk, rows.cmyk};
    return writeTIFFRows(shape, rows.row, destination, compressionCode, dpi, icc, text, layout);
}

std::optional<CodecError> TIFFProcessor::write16bitImage(
    const Image& image, const std::filesystem::path& destination, std::uint16_t compressionCode,
    std::optional<float> dpi, std::span<const std::uint8_t> icc, const TIFFTextTags& text) {
    return writeImage(image, destination, compressionCode, dpi, icc, text, Layout{16, 5});
}

}  // namespace ketro
