#include "codecs/exiv2/output_metadata_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <limits>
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

/// The size of `xmp` serialised as the fit below measures it; none when it cannot be serialised.
std::optional<std::size_t> encodedSize(const Exiv2::XmpData& xmp) {
    std::string packet;
    if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat) != 0) {
        return std::nullopt;
    }
    return packet.size();
}

/// One top-level property of a packet: its tags (the property, its array items and struct
/// fields), its weight (the text of its values and keys) and its share of the serialised packet.
struct PacketProperty {
    std::string key;
    std::vector<std::size_t> tags;
    std::size_t weight = 0;
    std::size_t share = 0;
};

/// Makes the XMP of a JPEG fit its one segment by leaving out its heaviest properties, whole (the
/// largest text of values and keys first, ties in key order), as few as fit: the rest of the
/// metadata is then still written, where a packet that does not fit would fail the whole write. No
/// text is ever cut short.
///
/// The sizes are worked out once: each property's share of the packet from a serialisation of its
/// own, which predicts how many must go; the packets serialised to confirm it hold only about what
/// fits, so the work grows with the packet, not with its square.
void fitXmpIntoJPEGSegment(Exiv2::XmpData& xmp) {
    if (xmp.empty()) {
        return;
    }
    std::vector<PacketProperty> properties;
    std::map<std::string, std::size_t> indexOfKey;
    std::size_t position = 0;
    for (const Exiv2::Xmpdatum& datum : xmp) {
        const std::string& key = datum.key();
        std::string top = key.substr(0, key.find_first_of("[/"));
        auto [entry, added] = indexOfKey.try_emplace(top, properties.size());
        if (added) {
            properties.push_back(PacketProperty{std::move(top), {}, 0, 0});
        }
        PacketProperty& property = properties[entry->second];
        property.tags.push_back(position++);
        property.weight += datum.toString().size() + key.size();
    }
    // A packet of one small property is the wrapper (and one namespace) with almost nothing in it.
    std::size_t wrapper = std::numeric_limits<std::size_t>::max();
    std::size_t predicted = 0;
    for (PacketProperty& property : properties) {
        Exiv2::XmpData alone;
        for (std::size_t tag : property.tags) {
            alone.add(*std::next(xmp.begin(), static_cast<std::ptrdiff_t>(tag)));
        }
        const std::optional<std::size_t> size = encodedSize(alone);
        if (!size) {
            return;  // the writer reports a packet that cannot be serialised
        }
        property.share = *size;
        wrapper = std::min(wrapper, *size);
    }
    for (PacketProperty& property : properties) {
        property.share -= std::min(property.share, wrapper / 2);
        predicted += property.share;
    }
    predicted += wrapper / 2;
    std::stable_sort(properties.begin(), properties.end(),
                     [](const PacketProperty& a, const PacketProperty& b) {
                         return a.weight != b.weight ? a.weight > b.weight : a.key < b.key;
                     });

    // The packet without the first `dropped` properties of that order, and whether it fits.
    const auto without = [&](std::size_t dropped) {
        std::vector<bool> gone(static_cast<std::size_t>(xmp.count()), false);
        for (std::size_t i = 0; i < dropped; ++i) {
            for (std::size_t tag : properties[i].tags) {
                gone[tag] = true;
            }
        }
        Exiv2::XmpData kept;
        kept.usePacket(xmp.usePacket());
        std::size_t tag = 0;
        for (const Exiv2::Xmpdatum& datum : xmp) {
            if (!gone[tag++]) {
                kept.add(datum);
            }
        }
        return kept;
    };
    std::map<std::size_t, bool> tried;
    const auto fits = [&](std::size_t dropped) {
        if (auto known = tried.find(dropped); known != tried.end()) {
            return known->second;
        }
        const std::optional<std::size_t> size = encodedSize(without(dropped));
        const bool fit = !size || *size <= kJPEGXmpPacketLimit;
        tried.emplace(dropped, fit);
        return fit;
    };

    // The prediction: the fewest properties whose shares take the packet below the limit.
    std::size_t guess = 0;
    while (guess < properties.size() && predicted > kJPEGXmpPacketLimit) {
        predicted -= properties[guess++].share;
    }
    // The fewest that truly fit lie near it: widen a bracket around it, then halve it.
    std::size_t low = 0;  // the largest count known not to fit, or 0
    std::size_t high = properties.size();
    std::size_t step = 1;
    if (fits(guess)) {
        high = guess;
        while (high > 0) {
            const std::size_t probe = high > step ? high - step : 0;
            if (!fits(probe)) {
                low = probe;
                break;
            }
            high = probe;
            step *= 2;
        }
        if (high == 0) {
            return;  // the whole packet fits
        }
    } else {
        low = guess;
        while (low < properties.size()) {
            const std::size_t probe = std::min(properties.size(), low + step);
            if (fits(probe)) {
                high = probe;
                break;
            }
            low = probe;
            step *= 2;
        }
    }
    while (high - low > 1) {
        const std::size_t middle = low + (high - low) / 2;
        (fits(middle) ? high : low) = middle;
    }
    xmp = without(high);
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
