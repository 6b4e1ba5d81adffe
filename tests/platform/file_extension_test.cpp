/*
 * Checks by table that lowerCaseExtension gives the lowered text after the last dot of a path's
 * final name, or nothing when that name has no extension, and that asciiLowerCase changes only the
 * bytes A-Z.
 */
#include "platform/file_extension.h"

#include <gtest/gtest.h>

namespace ketro {
namespace {

TEST(LowerCaseExtension, ExtensionOfTheFileNameInASCIILowerCase) {
    struct Case {
        const char* path;
        const char* extension;
    };
    // Only the part after the last dot counts, so a.tar.GZ gives gz; a name's leading dot, a dot
    // in a folder's name and a dot at the end each give an empty extension.
    for (const Case c :
         {Case{"/photos/IMG_0001.JPG", "jpg"}, Case{"shot.CR3", "cr3"}, Case{"a.tar.GZ", "gz"},
          Case{"/photos/no-extension", ""}, Case{"/photos/.hidden", ""}, Case{"/photos/set.d/readme", ""},
          Case{"trailing.", ""}, Case{"caf\xC3\x89.\xC3\x89PS", "\xC3\x89ps"}}) {
        // Streaming the path names the failing case.
        EXPECT_EQ(lowerCaseExtension(c.path), c.extension) << c.path;
    }
}

// Only A-Z change: bytes of UTF-8 letters and every other byte stay as they are, whatever the locale.
TEST(AsciiLowerCase, LowersOnlyASCIICapitals) {
    // string_view rather than const char*, so a case can carry an embedded NUL.
    struct Case {
        std::string_view text;
        std::string_view lowered;
    };
    // The explicit length of 3 keeps the NUL inside the last case, which a plain literal would cut
    // short.
    for (const Case c : {Case{"", ""}, Case{"TIFF16", "tiff16"}, Case{"Display-P3", "display-p3"},
                         Case{"*.JXL", "*.jxl"}, Case{"@[`{", "@[`{"}, Case{"\xC3\x89T\xC9", "\xC3\x89t\xC9"},
                         Case{std::string_view("A\0B", 3), std::string_view("a\0b", 3)}}) {
        EXPECT_EQ(asciiLowerCase(c.text), c.lowered) << c.text;
    }
}

}  // namespace
}  // namespace ketro
