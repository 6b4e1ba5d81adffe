#include "platform/file_extension.h"

#include <gtest/gtest.h>

namespace ketro {
namespace {

TEST(LowerCaseExtension, ExtensionOfTheFileNameInASCIILowerCase) {
    struct Case {
        const char* path;
        const char* extension;
    };
    for (const Case c :
         {Case{"/photos/IMG_0001.JPG", "jpg"}, Case{"shot.CR3", "cr3"}, Case{"a.tar.GZ", "gz"},
          Case{"/photos/no-extension", ""}, Case{"/photos/.hidden", ""}, Case{"/photos/set.d/readme", ""},
          Case{"trailing.", ""}, Case{"caf\xC3\x89.\xC3\x89PS", "\xC3\x89ps"}}) {
        EXPECT_EQ(lowerCaseExtension(c.path), c.extension) << c.path;
    }
}

}  // namespace
}  // namespace ketro
