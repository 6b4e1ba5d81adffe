/*
 * Routes libtiff's per-handle messages into a TiffMessages. silentTiffOptions installs handlers
 * that keep the first error's text and drop warnings, and tiffFailure later turns that text into a
 * CodecError.
 */
#include "codecs/tiff/libtiff.h"

#include <cstdio>

namespace ketro {

namespace {

extern "C" int keepTiffError(TIFF* /*tif*/, void* userData, const char* module, const char* fmt, va_list ap) {
    auto* messages = static_cast<TiffMessages*>(userData);
    // Only the first error is formatted, so firstError keeps the earliest cause; later errors only
    // set the flag. Text past 511 characters is cut off by vsnprintf.
    if (!messages->error) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        messages->firstError =
            module != nullptr && *module != '\0' ? std::string(module) + ": " + text : text;
    }
    messages->error = true;
    return 1;  // handled: the process-wide handler is not called
}

extern "C" int dropTiffWarning(TIFF* /*tif*/, void* /*userData*/, const char* /*module*/, const char* /*fmt*/,
                               va_list /*ap*/) {
    return 1;
}

}  // namespace

TiffOptions silentTiffOptions(TiffMessages& messages) {
    TiffOptions options(libtiff().TIFFOpenOptionsAlloc());
    // When allocation fails, the null options are returned without handlers.
    if (options) {
        libtiff().TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &keepTiffError, &messages);
        libtiff().TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &dropTiffWarning, nullptr);
    }
    return options;
}

CodecError tiffFailure(std::string_view domain, int code, std::string_view message,
                       const TiffMessages& messages) {
    return CodecError::withLibraryText(domain, code, message, messages.firstError);
}

}  // namespace ketro
