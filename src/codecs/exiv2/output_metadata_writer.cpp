#include "codecs/exiv2/output_metadata_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include <exiv2/exiv2.hpp>

#include "codecs/exiv2/exif_property_mapping.h"
#include "codecs/exiv2/exiv2_setup.h"
#include "platform/atomic_file.h"
#include "platform/source_file.h"

namespace ketro {
namespace {

std::optional<int> imageTypeOf(std::string_view type) {
    if (type == "public.tiff") {
        return Exiv2::ImageType::tiff;
    }
    if (type == "public.jpeg") {
        return Exiv2::ImageType::jpeg;
    }
    if (type == "public.png") {
        return Exiv2::ImageType::png;
    }
    return std::nullopt;
}

// The file with its metadata edited by `edit`; none on any failure or when the type differs.
template <typename Edit>
std::optional<std::vector<std::uint8_t>> editMetadata(const std::uint8_t* data, std::size_t size,
                                                      std::optional<int> requiredType, Edit&& edit) {
    ensureExiv2Initialised();
    try {
// Exiv2 0.27 takes the stream as std::auto_ptr, which the standard library marks deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        // Exiv2 may patch a TIFF in place, so it works on its own copy of the bytes.
        Exiv2::BasicIo::AutoPtr source(new Exiv2::MemIo);
#pragma GCC diagnostic pop
        if (source->write(data, static_cast<long>(size)) != static_cast<long>(size)) {
            return std::nullopt;
        }
        std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(source).release());
        if (!image) {
            return std::nullopt;
        }
        const int type = image->imageType();
        if (type != Exiv2::ImageType::jpeg && type != Exiv2::ImageType::png &&
            type != Exiv2::ImageType::tiff) {
            return std::nullopt;
        }
        if (requiredType && *requiredType != type) {
            return std::nullopt;
        }
        image->readMetadata();
        edit(*image);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        if (io.open() != 0) {
            return std::nullopt;
        }
        const long newSize = io.size();
        if (newSize <= 0) {
            io.close();
            return std::nullopt;
        }
        std::vector<std::uint8_t> out(static_cast<std::size_t>(newSize));
        const long read = io.read(out.data(), newSize);
        io.close();
        if (read != newSize) {
            return std::nullopt;
        }
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

// A JPEG holds its XMP packet in one APP1 segment: 65535 bytes less the length field and the
// 29-byte namespace header.
constexpr std::size_t kJPEGXmpPacketLimit = 65535 - 2 - 29;

/// Makes the XMP of a JPEG fit its one segment by leaving out its largest properties, whole, until
/// it does: the rest of the metadata is then still written, where a packet that does not fit would
/// fail the whole write. No text is ever cut short.
void fitXmpIntoJPEGSegment(Exiv2::XmpData& xmp) {
    while (!xmp.empty()) {
        std::string packet;
        if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat) != 0 ||
            packet.size() <= kJPEGXmpPacketLimit) {
            return;
        }
        std::map<std::string, std::size_t> sizes;
        for (const Exiv2::Xmpdatum& datum : xmp) {
            const std::string& key = datum.key();
            sizes[key.substr(0, key.find_first_of("[/"))] += datum.toString().size() + key.size();
        }
        const auto largest = std::max_element(
            sizes.begin(), sizes.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        const std::string property = largest->first;
        for (auto it = xmp.begin(); it != xmp.end();) {
            const std::string& key = it->key();
            const bool below = key.size() > property.size() &&
                               key.compare(0, property.size(), property) == 0 &&
                               (key[property.size()] == '[' || key[property.size()] == '/');
            it = key == property || below ? xmp.erase(it) : std::next(it);
        }
    }
}

void applyOutputMetadata(Exiv2::Image& image, const ImageProperties* properties, const MetadataTree* tree,
                         const std::optional<ExifOutputGeometry>& output) {
    Exiv2::ExifData& exif = image.exifData();
    Exiv2::IptcData& iptc = image.iptcData();
    if (properties != nullptr) {
        for (const Exiv2::Exifdatum& datum : makeOutputExif(*properties, output)) {
            exif[datum.key()].setValue(&datum.value());
        }
        for (const Exiv2::Iptcdatum& datum : metadata_detail::iptcDataFromProperties(*properties)) {
            iptc.add(datum);
        }
    }
    if (tree != nullptr) {
        tree->mergeInto(exif, iptc, image.xmpData());
    }
    if (image.imageType() == Exiv2::ImageType::jpeg) {
        fitXmpIntoJPEGSegment(image.xmpData());
    }
}

/// What replacing a file's metadata came to.
enum class Replaced {
    yes,
    /// Nothing was written: the file is of another format, or Exiv2 cannot edit it.
    untouched,
    /// Writing the edited file failed; the old one stays (or, for an unnamed file written in
    /// place, is emptied).
    writeFailed,
};

// Replaces the file at `path` by `edit` of its contents through an AtomicFile (an unnamed or hidden
// temporary renamed over the original, which is atomic; an unnamed file is rewritten in place).
// `writeError` gets the system's error of a failed write.
template <typename Edit>
Replaced replaceFileMetadata(const std::filesystem::path& path, std::optional<int> requiredType, Edit&& edit,
                             std::error_code& writeError) {
    std::optional<std::vector<std::uint8_t>> edited;
    unsigned mode = 0644;
    {
        const SourceFile file = readSourceFile(path);
        if (!file.ok() || file.bytes.empty()) {
            return Replaced::untouched;
        }
        mode = file.mode & 0777U;
        edited = editMetadata(file.bytes.data(), file.bytes.size(), requiredType, std::forward<Edit>(edit));
    }
    if (!edited) {
        return Replaced::untouched;
    }
    std::optional<AtomicFile> file = AtomicFile::create(path, writeError);
    if (!file) {
        return Replaced::writeFailed;
    }
    writeError = file->write(std::as_bytes(std::span(*edited)));
    if (!writeError && ::fchmod(file->fd(), mode) != 0) {
        writeError = std::error_code(errno, std::generic_category());
    }
    if (!writeError) {
        writeError = file->commitReplacing();
    }
    return writeError ? Replaced::writeFailed : Replaced::yes;
}

}  // namespace

bool embedOutputMetadata(std::vector<std::uint8_t>& fileBytes, const ImageProperties* properties,
                         const MetadataTree* tree, const std::optional<ExifOutputGeometry>& output) {
    if (fileBytes.empty()) {
        return false;
    }
    auto edited = editMetadata(fileBytes.data(), fileBytes.size(), std::nullopt, [&](Exiv2::Image& image) {
        applyOutputMetadata(image, properties, tree, output);
    });
    if (!edited) {
        return false;
    }
    fileBytes = std::move(*edited);
    return true;
}

bool embedOutputMetadata(const std::filesystem::path& path, const ImageProperties* properties,
                         const MetadataTree* tree, const std::optional<ExifOutputGeometry>& output) {
    std::error_code ignored;
    return replaceFileMetadata(
               path, std::nullopt,
               [&](Exiv2::Image& image) { applyOutputMetadata(image, properties, tree, output); },
               ignored) == Replaced::yes;
}

bool rewriteMetadataInPlace(const std::filesystem::path& path, const MetadataTree& tree,
                            std::string_view type, const ImageProperties* properties,
                            const std::optional<ExifOutputGeometry>& output, std::error_code* writeError) {
    const auto requiredType = imageTypeOf(type);
    if (!requiredType) {
        return true;
    }
    std::error_code error;
    const Replaced replaced = replaceFileMetadata(
        path, requiredType,
        [&](Exiv2::Image& image) { applyOutputMetadata(image, properties, &tree, output); }, error);
    if (replaced == Replaced::writeFailed && writeError != nullptr) {
        *writeError = error;
    }
    return replaced != Replaced::writeFailed;
}

}  // namespace ketro
