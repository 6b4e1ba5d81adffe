// The metadata writers fed a hostile source: the source's properties and edited metadata tree are
// read from the input, as a conversion reads them, and written into a small clean output (JPEG,
// PNG or TIFF), either into its bytes in memory or into its file on disk. A write that reports
// success must leave a file the metadata reader can read again.
//
// Input: one control byte (bits 0-1 the output format, 2 the file path instead of the bytes, 3
// GPS removal, 4 the settings' texts, 5 the output's geometry, 6 no properties, 7 no tree), then
// the source file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "codecs/exiv2/copy_edited_xmp_metadata.h"
#include "codecs/exiv2/exif_blob.h"
#include "codecs/exiv2/metadata_source.h"
#include "codecs/exiv2/output_metadata_writer.h"
#include "codecs/exiv2/read_image_properties.h"
#include "fuzz_decode_limits.h"
#include "fuzz_input_file.h"
#include "metadata_outputs.h"
#include "model/metadata_settings.h"

namespace {

struct Output {
    std::span<const std::uint8_t> bytes;
    std::string_view type;
};

bool writeFile(const ketro::fuzz::FuzzInputFile& file, const std::vector<std::uint8_t>& bytes) {
    return file.write(bytes.data(), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ketro::fuzz::FuzzInputFile source(".img");
    static const ketro::fuzz::FuzzInputFile output(".out");
    static const std::array<Output, 3> kOutputs{Output{ketro::fuzz::kOutputJPEG, "public.jpeg"},
                                                Output{ketro::fuzz::kOutputPNG, "public.png"},
                                                Output{ketro::fuzz::kOutputTIFF, "public.tiff"}};
    if (size == 0) {
        return 0;
    }
    const std::uint8_t control = data[0];
    if (!source.write(data + 1, size - 1)) {
        return 0;
    }
    const ketro::fuzz::DecodeLimits limits;
    const Output& chosen = kOutputs[(control & 3U) % kOutputs.size()];

    const ketro::SourceFile file = ketro::readMetadataSource(source.path());
    const std::optional<ketro::ImageProperties> properties = ketro::readImageProperties(file);
    ketro::MetadataSettings settings;
    settings.removeGPS = (control & 8U) != 0;
    if ((control & 16U) != 0) {
        settings.copyright = "(c) Fuzz";
        settings.author = "Fuzz";
        settings.caption = "Caption";
    }
    const std::optional<ketro::MetadataTree> tree = ketro::copyEditedXMPMetadata(file, settings);
    std::optional<ketro::ExifOutputGeometry> geometry;
    if ((control & 32U) != 0) {
        geometry = ketro::ExifOutputGeometry{2, 2, 300.0};
    }
    const ketro::ImageProperties* givenProperties =
        (control & 64U) == 0 && properties ? &*properties : nullptr;
    const ketro::MetadataTree* givenTree = (control & 128U) == 0 && tree ? &*tree : nullptr;

    std::vector<std::uint8_t> bytes(chosen.bytes.begin(), chosen.bytes.end());
    bool written = false;
    if ((control & 4U) == 0) {
        written = ketro::embedOutputMetadata(bytes, givenProperties, givenTree, geometry);
        if (written && !writeFile(output, bytes)) {
            return 0;
        }
    } else {
        if (!writeFile(output, bytes)) {
            return 0;
        }
        written = givenTree != nullptr
                      ? ketro::rewriteMetadataInPlace(output.path(), *givenTree, chosen.type)
                      : ketro::embedOutputMetadata(output.path(), givenProperties, nullptr, geometry);
    }
    if (written && !ketro::readImageProperties(output.path())) {
        std::abort();  // a reported success left a file the reader cannot read
    }
    return 0;
}
