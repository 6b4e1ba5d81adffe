// A colour profile whose stated length is not its size costs the file none of its other metadata.

#include <gtest/gtest.h>

#include "codecs/core/color_space.h"
#include "codecs/exiv2/copy_edited_xmp_metadata.h"
#include "codecs/exiv2/read_image_properties.h"
#include "metadata_fixtures.h"

namespace ketro {
namespace {

using test::ScratchFolder;

TEST(ProfileLength, AProfileOfAnotherLengthThanItStatesLeavesTheOtherBlocksRead) {
    ScratchFolder folder;
    // sRGB with three bytes more than its header states, as some phones write it, and sRGB cut short.
    std::vector<std::uint8_t> longer = ColorSpace::sRGB()->iccData();
    longer.resize(longer.size() + 3);
    std::vector<std::uint8_t> shorter = ColorSpace::sRGB()->iccData();
    shorter.resize(400);
    test::writeBytes(folder / "longer.icc", longer);
    test::writeBytes(folder / "shorter.icc", shorter);
    for (const char* profile : {"longer.icc", "shorter.icc"}) {
        for (const char* extension : {".jpg", ".webp"}) {
            const std::string name = std::string(profile) + extension;
            const auto path = folder / name;
            ASSERT_TRUE(test::run({"convert", "-size", "16x8", "gradient:white-black", "-profile",
                                   (folder / profile).string(), path.string()}))
                << name;
            ASSERT_TRUE(test::exiftool(path, {"-Orientation#=6", "-Make=Maker", "-XMP-xmp:Rating=3"}))
                << name;
            ASSERT_EQ(test::exiftoolRead(path, "-Make"), "Maker") << name;

            const auto properties = readImageProperties(path);
            ASSERT_TRUE(properties.has_value()) << name;
            EXPECT_EQ(properties->number(kPropOrientation), 6) << name;
            const std::string* make = properties->text(kPropTIFFDictionary, kPropTIFFMake);
            ASSERT_NE(make, nullptr) << name;
            EXPECT_EQ(*make, "Maker");

            const auto tree = copyEditedXMPMetadata(path, MetadataSettings{});
            ASSERT_TRUE(tree.has_value()) << name;
            EXPECT_EQ(tree->text("xmp:Rating"), "3") << name;
            EXPECT_EQ(tree->text("tiff:Make"), "Maker") << name;
        }
    }
}

}  // namespace
}  // namespace ketro
