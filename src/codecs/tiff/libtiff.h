#pragma once

// libtiff's functions, owning handles, per-handle message capture and its one error translator.
// Only the TIFF area includes this.

#include <tiffio.h>

#include <cstdarg>
#include <memory>
#include <string>
#include <string_view>

#include "codecs/core/codec_error.h"
#include "platform/shared_library.h"

namespace ketro {

/// The libtiff functions the area calls. The program does not link libtiff, which brings the
/// compressors of every TIFF codec (zstd, LZMA, LERC, JBIG) and libwebp: it is opened when a TIFF
/// file is first read or written (SharedLibrary). TIFFGetField, TIFFGetFieldDefaulted and
/// TIFFSetField keep their variadic types, so they are called through the table as they are
/// called directly.
struct LibTiff {
    SharedLibrary library{KETRO_LIBTIFF_SONAME, "TIFF files cannot be read or written"};
#define KETRO_LIBTIFF_FUNCTION(name) decltype(&::name) name = library.function<decltype(&::name)>(#name);
    KETRO_LIBTIFF_FUNCTION(TIFFClientOpenExt)
    KETRO_LIBTIFF_FUNCTION(TIFFClose)
    KETRO_LIBTIFF_FUNCTION(TIFFFdOpenExt)
    KETRO_LIBTIFF_FUNCTION(TIFFFileno)
    KETRO_LIBTIFF_FUNCTION(TIFFFindField)
    KETRO_LIBTIFF_FUNCTION(TIFFFlush)
    KETRO_LIBTIFF_FUNCTION(TIFFGetField)
    KETRO_LIBTIFF_FUNCTION(TIFFGetFieldDefaulted)
    KETRO_LIBTIFF_FUNCTION(TIFFGetStrileByteCount)
    KETRO_LIBTIFF_FUNCTION(TIFFGetStrileOffset)
    KETRO_LIBTIFF_FUNCTION(TIFFIsCODECConfigured)
    KETRO_LIBTIFF_FUNCTION(TIFFIsByteSwapped)
    KETRO_LIBTIFF_FUNCTION(TIFFIsTiled)
    KETRO_LIBTIFF_FUNCTION(TIFFNumberOfStrips)
    KETRO_LIBTIFF_FUNCTION(TIFFNumberOfTiles)
    KETRO_LIBTIFF_FUNCTION(TIFFOpenOptionsAlloc)
    KETRO_LIBTIFF_FUNCTION(TIFFOpenOptionsFree)
    KETRO_LIBTIFF_FUNCTION(TIFFOpenOptionsSetErrorHandlerExtR)
    KETRO_LIBTIFF_FUNCTION(TIFFOpenOptionsSetMaxSingleMemAlloc)
    KETRO_LIBTIFF_FUNCTION(TIFFOpenOptionsSetWarningHandlerExtR)
    KETRO_LIBTIFF_FUNCTION(TIFFRGBAImageBegin)
    KETRO_LIBTIFF_FUNCTION(TIFFRGBAImageEnd)
    KETRO_LIBTIFF_FUNCTION(TIFFRGBAImageGet)
    KETRO_LIBTIFF_FUNCTION(TIFFRGBAImageOK)
    KETRO_LIBTIFF_FUNCTION(TIFFReadScanline)
    KETRO_LIBTIFF_FUNCTION(TIFFReadTile)
    KETRO_LIBTIFF_FUNCTION(TIFFScanlineSize)
    KETRO_LIBTIFF_FUNCTION(TIFFScanlineSize64)
    KETRO_LIBTIFF_FUNCTION(TIFFSetField)
    KETRO_LIBTIFF_FUNCTION(TIFFTileSize)
    KETRO_LIBTIFF_FUNCTION(TIFFTileSize64)
    KETRO_LIBTIFF_FUNCTION(TIFFWriteScanline)
#undef KETRO_LIBTIFF_FUNCTION
};

/// libtiff, opened on the first call; throws std::runtime_error when it cannot be opened (the call
/// after tries again). Any thread.
[[nodiscard]] inline const LibTiff& libtiff() {
    return loadedOnce<LibTiff>();
}

using TiffHandle = std::unique_ptr<TIFF, LoadedDeleter<LibTiff, &LibTiff::TIFFClose>>;
using TiffOptions = std::unique_ptr<TIFFOpenOptions, LoadedDeleter<LibTiff, &LibTiff::TIFFOpenOptionsFree>>;

/// libtiff's messages for one handle: nothing is printed, the first error is kept in libtiff's own
/// words. Warnings (unknown tags, odd ASCII values, common in camera and scanner files) are dropped.
struct TiffMessages {
    bool error = false;
    std::string firstError;
};

/// Open options whose error handler fills `messages` and whose warning handler drops warnings, so
/// nothing reaches libtiff's process-wide handlers. Null when libtiff cannot allocate them.
[[nodiscard]] TiffOptions silentTiffOptions(TiffMessages& messages);

/// The error of `domain` and `code` whose message is `message`, followed by ": " and libtiff's first
/// error message when libtiff reported one.
[[nodiscard]] CodecError tiffFailure(std::string_view domain, int code, std::string_view message,
                                     const TiffMessages& messages);

}  // namespace ketro
