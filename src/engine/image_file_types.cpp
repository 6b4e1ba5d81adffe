/*
 * Decides from a path's extension alone whether a file is taken as an image. It uses one lazily
 * built set of raster and camera RAW extensions, plus the separate extra RAW set.
 */
#include "engine/image_file_types.h"

#include <string>

#include "platform/file_extension.h"

namespace ketro {

const ExtensionSet& imageTypeExtensions() {
    // The function-local static is initialised once, and C++ guarantees that initialisation is
    // thread-safe; it starts from rawExtensions() and adds the raster types.
    static const ExtensionSet extensions = [] {
        ExtensionSet all = rawExtensions();
        all.insert({"jpg",  "jpeg", "jpe", "jfif",  "png",  "apng", "gif",  "bmp",  "dib", "tif", "tiff",
                    "heic", "heif", "hif", "heics", "avif", "webp", "jxl",  "jp2",  "j2k", "jpf", "jpx",
                    "ico",  "icns", "cur", "tga",   "psd",  "exr",  "hdr",  "pbm",  "pgm", "ppm", "pnm",
                    "pfm",  "xbm",  "xpm", "svg",   "dds",  "ktx",  "astc", "pict", "pct", "sgi"});
        return all;
    }();
    return extensions;
}

bool isAcceptedImageLocation(const std::filesystem::path& location) {
    const std::string extension = lowerCaseExtension(location);
    // A name without an extension is refused before either set is consulted.
    if (extension.empty()) {
        return false;
    }
    return imageTypeExtensions().contains(extension) || extraRawExtensions().contains(extension);
}

}  // namespace ketro
