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

struct TemplateCase {
    std::string nameTemplate;
    std::string file;
    std::int64_t counter;
    std::optional<PropertyValue> date;
    std::optional<PropertyValue> model;
    std::string expected;
};

class NameTemplateTable : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(NameTemplateTable, Expands) {
    const TemplateCase& c = GetParam();
    const ImageProperties p = properties(c.date, c.model);
    EXPECT_EQ(makeOutputBaseName(c.nameTemplate, "/photos/" + c.file, c.counter, &p), c.expected);
}

const std::optional<PropertyValue> none;

INSTANTIATE_TEST_SUITE_P(
    Cases, NameTemplateTable,
    ::testing::Values(
        TemplateCase{"{original}", "IMG_0001.CR2", 1, none, none, "IMG_0001"},
        TemplateCase{"{original}", "archive.tar.gz", 1, none, none, "archive.tar"},
        TemplateCase{"{original}_{counter}", "IMG_0001.CR2", 5, none, none, "IMG_0001_005"},
        TemplateCase{"{date}_{camera}", "a.jpg", 1, "2024:05:17 14:03:22", "Model X 100",
                     "2024-05-17_Model_X_100"},
        TemplateCase{"{camera}", "a.jpg", 1, none, "A-7", "A7"},
        TemplateCase{"{camera}", "a.jpg", 1, none, "X  Y", "X__Y"},
        TemplateCase{"{camera}", "a.jpg", 1, none, "X\tY", "X_Y"},
        TemplateCase{"{date}_{camera}", "a.jpg", 1, none, none, "unknown_unknown"},
        TemplateCase{"{camera}", "a.jpg", 1, none, "", "a"},  // empty value, then the base name
        TemplateCase{"x{camera}x", "a.jpg", 1, none, "", "xx"},
        TemplateCase{"a/b:c", "f.jpg", 1, none, none, "a_b_c"},
        TemplateCase{"\\*?\"<>|", "f.jpg", 1, none, none, "_______"},
        TemplateCase{"", "f.jpg", 1, none, none, "f"},
        TemplateCase{"{original}", "{date}.jpg", 1, "2024:01:02 00:00:00", none, "2024-01-02"},
        TemplateCase{"{original}", "{date}.jpg", 1, none, none, "unknown"},
        TemplateCase{"{counter}", "f.jpg", 1000, none, none, "1000"},
        TemplateCase{"{counter}", "f.jpg", 7, none, none, "007"},
        TemplateCase{"{counter}", "f.jpg", -5, none, none, "-05"},
        TemplateCase{"{other}_{original}", "f.jpg", 1, none, none, "{other}_f"},
        // Unicode: letters of other scripts and marks are alphanumerics; punctuation goes;
        // non-breaking space (Zs) becomes "_", line separators (Zl) are removed.
        TemplateCase{"{camera}", "f.jpg", 1, none, "Caméra Ω-9", "Caméra_Ω9"},
        TemplateCase{"{camera}", "f.jpg", 1, none, "e\u0301\u00A0\u30AB\u30E1\u30E9\u2028!",
                     "e\u0301_\u30AB\u30E1\u30E9"},
        TemplateCase{"{camera}", "f.jpg", 1, none, "\u0661\u0662_x", "\u0661\u0662_x"},
        // Date: pieces between spaces, empty pieces skipped; a value that is not a text counts as missing.
        TemplateCase{"{date}", "f.jpg", 1, "  2024:05:17  x", none, "2024-05-17"},
        TemplateCase{"{date}", "f.jpg", 1, "   ", none, "unknown"},
        TemplateCase{"{date}", "f.jpg", 1, 20240517, none, "unknown"},
        TemplateCase{"{camera}", "f.jpg", 1, none, 42, "unknown"},
        // Control characters become "_" like the forbidden ones.
        TemplateCase{std::string("a\nb\x7F") + std::string(1, '\0') + "c", "f.jpg", 1, none, none, "a_b__c"},
        // Text inserted by an earlier token is expanded by later ones.
        TemplateCase{"{original}", "{counter}.jpg", 3, none, none, "003"}));

TEST(NameTemplate, WithoutPropertiesTheFactsAreUnknown) {
    EXPECT_EQ(makeOutputBaseName("{original}-{date}-{camera}", "/x/IMG_7.NEF", 1, nullptr),
              "IMG_7-unknown-unknown");
}

TEST(NameTemplate, InvalidUtf8InTheModelIsDropped) {
    const ImageProperties p = properties(none, std::string("A\xFF\xFE"
                                                           "B"));
    EXPECT_EQ(makeOutputBaseName("{camera}", "/x/f.jpg", 1, &p), "AB");
}

// The properties are read only for a name that uses them; one the source's name brings in counts.
TEST(NameTemplate, ReadsThePropertiesOnlyForTheirTokens) {
    const struct {
        const char* nameTemplate;
        const char* source;
        bool reads;
    } cases[] = {
        {"{original}", "/x/f.jpg", false},     {"{original}-{counter}", "/x/f.jpg", false},
        {"{date}", "/x/f.jpg", true},          {"{original}_{camera}", "/x/f.jpg", true},
        {"{original}", "/x/{date}.jpg", true}, {"{original}", "/x/{camera}.jpg", true},
        {"{dat}{camer}", "/x/f.jpg", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outputBaseNameReadsProperties(c.nameTemplate, c.source), c.reads)
            << c.nameTemplate << " " << c.source;
    }
}

}  // namespace
}  // namespace ketro
