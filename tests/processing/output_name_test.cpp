#include "processing/output_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "codecs/metadata/image_properties.h"

namespace ketro {
namespace {

// Properties with an Exif capture date and/or a TIFF model (text values, or a number to show
// that other kinds count as missing).
ImageProperties properties(std::optional<PropertyValue> date, std::optional<PropertyValue> model) {
    ImageProperties p;
    if (date) {
        ImageProperties exif;
        exif.emplace(std::string(kPropExifDateTimeOriginal), *date);
        p.emplace(std::string(kPropExifDictionary), std::move(exif));
    }
    if (model) {
        ImageProperties tiff;
        tiff.emplace(std::string(kPropTIFFModel), *model);
        p.emplace(std::string(kPropTIFFDictionary), std::move(tiff));
    }
    return p;
}

struct NameCase {
    std::string nameTemplate;
    std::string file;
    std::int64_t counter;
    std::optional<PropertyValue> date;
    std::optional<PropertyValue> model;
    std::string expected;
};

class NameTemplateTable : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameTemplateTable, Expands) {
    const NameCase& c = GetParam();
    const ImageProperties p = properties(c.date, c.model);
    EXPECT_EQ(makeOutputBaseName(c.nameTemplate, "/photos/" + c.file, c.counter, &p), c.expected);
}

const std::optional<PropertyValue> none;

INSTANTIATE_TEST_SUITE_P(
    Cases, NameTemplateTable,
    ::testing::Values(
        NameCase{"{original}", "IMG_0001.CR2", 1, none, none, "IMG_0001"},
        NameCase{"{original}", "archive.tar.gz", 1, none, none, "archive.tar"},
        NameCase{"{original}_{counter}", "IMG_0001.CR2", 5, none, none, "IMG_0001_005"},
        NameCase{"{date}_{camera}", "a.jpg", 1, "2024:05:17 14:03:22", "Model X 100",
                 "2024-05-17_Model_X_100"},
        NameCase{"{camera}", "a.jpg", 1, none, "A-7", "A7"},
        NameCase{"{camera}", "a.jpg", 1, none, "X  Y", "X__Y"},
        NameCase{"{camera}", "a.jpg", 1, none, "X\tY", "X_Y"},
        NameCase{"{date}_{camera}", "a.jpg", 1, none, none, "unknown_unknown"},
        NameCase{"{camera}", "a.jpg", 1, none, "", "a"},  // empty value, then the base name
        NameCase{"x{camera}x", "a.jpg", 1, none, "", "xx"},
        NameCase{"a/b:c", "f.jpg", 1, none, none, "a_b_c"},
        NameCase{"\\*?\"<>|", "f.jpg", 1, none, none, "_______"}, NameCase{"", "f.jpg", 1, none, none, "f"},
        NameCase{"{original}", "{date}.jpg", 1, "2024:01:02 00:00:00", none, "2024-01-02"},
        NameCase{"{original}", "{date}.jpg", 1, none, none, "unknown"},
        NameCase{"{counter}", "f.jpg", 1000, none, none, "1000"},
        NameCase{"{counter}", "f.jpg", 7, none, none, "007"},
        NameCase{"{counter}", "f.jpg", -5, none, none, "-05"},
        NameCase{"{other}_{original}", "f.jpg", 1, none, none, "{other}_f"},
        // Unicode: letters of other scripts and marks are alphanumerics; punctuation goes;
        // non-breaking space (Zs) becomes "_", line separators (Zl) are removed.
        NameCase{"{camera}", "f.jpg", 1, none, "Caméra Ω-9", "Caméra_Ω9"},
        NameCase{"{camera}", "f.jpg", 1, none, "e\u0301\u00A0\u30AB\u30E1\u30E9\u2028!",
                 "e\u0301_\u30AB\u30E1\u30E9"},
        NameCase{"{camera}", "f.jpg", 1, none, "\u0661\u0662_x", "\u0661\u0662_x"},
        // Date: pieces between spaces, empty pieces skipped; a value that is not a text counts as missing.
        NameCase{"{date}", "f.jpg", 1, "  2024:05:17  x", none, "2024-05-17"},
        NameCase{"{date}", "f.jpg", 1, "   ", none, "unknown"},
        NameCase{"{date}", "f.jpg", 1, 20240517, none, "unknown"},
        NameCase{"{camera}", "f.jpg", 1, none, 42, "unknown"},
        // Control characters become "_" like the forbidden ones.
        NameCase{std::string("a\nb\x7F") + std::string(1, '\0') + "c", "f.jpg", 1, none, none, "a_b__c"},
        // Text inserted by an earlier token is expanded by later ones.
        NameCase{"{original}", "{counter}.jpg", 3, none, none, "003"}));

TEST(NameTemplate, WithoutPropertiesTheFactsAreUnknown) {
    EXPECT_EQ(makeOutputBaseName("{original}-{date}-{camera}", "/x/IMG_7.NEF", 1, nullptr),
              "IMG_7-unknown-unknown");
}

TEST(NameTemplate, InvalidUtf8InTheModelIsDropped) {
    const ImageProperties p = properties(none, std::string("A\xFF\xFE"
                                                           "B"));
    EXPECT_EQ(makeOutputBaseName("{camera}", "/x/f.jpg", 1, &p), "AB");
}

}  // namespace
}  // namespace ketro
