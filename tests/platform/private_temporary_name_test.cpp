/*
 * Checks the name shapes of the program's private temporary files and staging folders.
 * newPrivateTemporaryName makes hidden names that isPrivateTemporaryName recognises and that
 * differ from call to call. Both recognisers are then tested against near misses.
 */
#include "platform/private_temporary_name.h"

#include <gtest/gtest.h>

namespace ketro {
namespace {

TEST(PrivateTemporaryName, OnlyTheProgramsOwnShapeIsRecognised) {
    const std::string made = newPrivateTemporaryName("jpg");
    EXPECT_TRUE(made.starts_with(".ketro-")) << made;
    EXPECT_TRUE(isPrivateTemporaryName(made)) << made;
    // Two calls with the same extension still give different names.
    EXPECT_NE(newPrivateTemporaryName("jpg"), made);

    // Accepted: ".ketro-", then lower-case hex groups of 8-4-4-4-12 joined by dashes, then a dot
    // and an extension. An upper-case form, a missing extension, a word in place of the hex, a
    // missing leading dot or a plus for a dash each fail.
    const struct {
        const char* name;
        bool temporary;
    } cases[] = {
        {".ketro-1b4e28ba-2fa1-4d2e-883f-0016d3cca427.tmp", true},
        {".ketro-1b4e28ba-2fa1-4d2e-883f-0016d3cca427.jpg", true},
        {".ketro-1b4e28ba-2fa1-4d2e-883f-0016d3cca427", false},      // no extension
        {".ketro-1B4E28BA-2FA1-4D2E-883F-0016D3CCA427.jpg", false},  // never made in upper case
        {".ketro-holiday.jpg", false},
        {"ketro-1b4e28ba-2fa1-4d2e-883f-0016d3cca427.jpg", false},  // not hidden
        {"._IMG_0001.JPG", false},
        {".ketro-1b4e28ba+2fa1-4d2e-883f-0016d3cca427.jpg", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isPrivateTemporaryName(c.name), c.temporary) << c.name;
    }
}

TEST(PrivateTemporaryName, StagingFoldersHaveTheirOwnShape) {
    // ".ketroconvert-" must be followed by exactly six letters or digits; five, seven or a dash
    // among them fail, as do a missing dot and the ".ketro-" prefix.
    const struct {
        const char* name;
        bool staging;
    } cases[] = {
        {".ketroconvert-Xy3Kq9", true},   {".ketroconvert-000000", true},
        {".ketroconvert-Xy3Kq", false},    // five, not six
        {".ketroconvert-Xy3Kq9a", false},  // seven
        {".ketroconvert-Xy3-q9", false},  {"ketroconvert-Xy3Kq9", false},
        {".ketro-Xy3Kq9", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isStagingFolderName(c.name), c.staging) << c.name;
    }
}

}  // namespace
}  // namespace ketro
