#include "engine/image_file_types.h"

#include <string>

namespace ketro {

const ExtensionSet& imageTypeExtensions() {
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

std::string lowercaseExtension(const std::filesystem::path& location) {
    std::string extension = location.filename().extension().string();
    if (!extension.empty() && extension.front() == '.') {
        extension.erase(0, 1);
    }
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return extension;
}

bool isAcceptedImageLocation(const std::filesystem::path& location) {
    const std::string extension = lowercaseExtension(location);
    if (extension.empty()) {
        return false;
    }
    return imageTypeExtensions().contains(extension) || extraRawExtensions().contains(extension);
}

}  // namespace ketro
