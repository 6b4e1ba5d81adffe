/*
 * Tests CMYKProfileStore, a list of output profiles kept in one folder. The list always starts
 * with the built-in "bundled.swop" entry, followed by the folder's ICC files with ids of the form
 * "imported." plus the file name. Imports check the header and class, reuse a file with equal
 * bytes, and otherwise take a free name with a numeric suffix. Removal and import do not act
 * through links or on the user's special entries. The helpers derive valid variants from the
 * bundled SWOP bytes, and further tests cover id-to-file-name mapping and scanning installed
 * profile folders.
 */
#include "processing/output_profile_store.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "codecs/cmyk/bundled_press_profile.h"
#include "codecs/core/color_space.h"
#include "picture_fixtures.h"
#include "support/special_entries.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using testing::writeBytes;

// A copy of the bundled SWOP data, so tests can change bytes.
std::vector<std::uint8_t> pressProfileBytes() {
    const auto data = bundledSWOPProfileData();
    return {data.begin(), data.end()};
}

/// The same profile with a changed description byte, so the bytes differ but still validate.
std::vector<std::uint8_t> variantOf(std::vector<std::uint8_t> bytes, int which) {
    // The byte is XORed with which; 0 would leave the bytes equal, so the test uses 1 and 2 for
    // two distinct variants.
    bytes[44] ^= static_cast<std::uint8_t>(which);  // primary platform field: not checked by the validation
    return bytes;
}

std::vector<std::uint8_t> withClass(std::vector<std::uint8_t> bytes, const char* deviceClass) {
    // Overwrites ICC header bytes 12 to 15, the profile class field.
    std::copy(deviceClass, deviceClass + 4, bytes.begin() + 12);
    return bytes;
}

std::vector<std::string> ids(const CMYKProfileStore& store) {
    std::vector<std::string> result;
    for (const auto& profile : store.profiles()) {
        result.push_back(profile.id);
    }
    return result;
}

TEST(OutputProfileStore, StartsWithTheBuiltInEntry) {
    ScratchFolder dir;
    // Building the store makes its folder and lists the built-in entry first.
    const CMYKProfileStore store(dir / "CMYKProfiles");
    ASSERT_EQ(store.profiles().size(), 1u);
    EXPECT_EQ(store.profiles()[0].id, "bundled.swop");
    EXPECT_EQ(store.profiles()[0].name, "US Web Coated (SWOP) v2 \u2014 bundled");
    EXPECT_TRUE(store.contains("bundled.swop"));
    EXPECT_TRUE(fs::is_directory(dir / "CMYKProfiles"));
}

TEST(OutputProfileStore, ImportsReuseEqualBytesAndCountOtherwise) {
    ScratchFolder dir;
    int changes = 0;
    // The callback counts change notifications.
    CMYKProfileStore store(dir / "CMYKProfiles", [&changes] { ++changes; });
    const auto bytes = pressProfileBytes();
    const auto first = store.importProfile(bytes, "Press/Coated");
    ASSERT_TRUE(std::holds_alternative<CMYKProfileRef>(first));
    // The "/" in the name becomes "-" in both the id and the shown name.
    EXPECT_EQ(std::get<CMYKProfileRef>(first).id, "imported.Press-Coated.icc");
    EXPECT_EQ(std::get<CMYKProfileRef>(first).name, "Press-Coated");
    EXPECT_EQ(std::get<CMYKProfileRef>(first).space, OutputProfileSpace::cmyk);
    // Equal bytes under the same name give back the same reference instead of a new file.
    const auto again = store.importProfile(bytes, "Press/Coated");
    EXPECT_EQ(std::get<CMYKProfileRef>(again), std::get<CMYKProfileRef>(first));
    (void)store.importProfile(variantOf(bytes, 1), "Press/Coated");
    (void)store.importProfile(variantOf(bytes, 2), "Press/Coated");
    // Different bytes under a taken name get "-1" and then "-2". They sort before
    // "Press-Coated.icc" because '-' comes before '.'.
    EXPECT_EQ(ids(store),
              (std::vector<std::string>{"bundled.swop", "imported.Press-Coated-1.icc",
                                        "imported.Press-Coated-2.icc", "imported.Press-Coated.icc"}));
    // At least one notification for each of the three new files; the exact count is not pinned.
    EXPECT_GE(changes, 3);
    // Reads back the saved file's bytes unchanged.
    EXPECT_EQ(store.importedProfileBytes("imported.Press-Coated.icc"), bytes);
}

TEST(OutputProfileStore, RefusalsAndAFailedSave) {
    ScratchFolder dir;
    CMYKProfileStore store(dir / "CMYKProfiles");
    // 131 bytes with "acsp" at offset 36 still count as not valid ICC.
    std::vector<std::uint8_t> shortData(131, 0);
    std::copy_n("acsp", 4, shortData.begin() + 36);
    EXPECT_EQ(std::get<ProfileImportError>(store.importProfile(shortData, "x")),
              ProfileImportError::notValidICC);
    const auto& grey = ColorSpace::graySRGB()->iccData();
    // A valid grey profile is refused for its color space, not its validity.
    EXPECT_EQ(std::get<ProfileImportError>(store.importProfile(grey, "g")), ProfileImportError::notCMYKOrRGB);
    // Permission bits do not stop root, so the failed-save check runs only for other users.
    if (::geteuid() != 0) {
        // Without write permission on the folder, the import reports saveFailed.
        fs::permissions(dir / "CMYKProfiles", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(std::get<ProfileImportError>(store.importProfile(pressProfileBytes(), "p")),
                  ProfileImportError::saveFailed);
    }
    EXPECT_EQ(profileImportErrorText(ProfileImportError::saveFailed), "Could not save the profile.");
}

TEST(OutputProfileStore, ListsIccFilesByHeaderInNameOrder) {
    ScratchFolder dir;
    const fs::path folder = dir / "CMYKProfiles";
    writeBytes(folder / "Proof.ICC", pressProfileBytes());
    writeBytes(folder / "Proof.icm", pressProfileBytes());
    writeBytes(folder / "alpha.icc", ColorSpace::adobeRGB()->iccData());
    writeBytes(folder / "grey.icc", ColorSpace::graySRGB()->iccData());
    writeBytes(folder / "tiny.icc", {1, 2, 3});
    CMYKProfileStore store(folder);
    // Only alpha.icc (RGB) and Proof.ICC (CMYK) are listed. alpha comes first although 'P' sorts
    // before 'a' in byte order.
    EXPECT_EQ(ids(store),
              (std::vector<std::string>{"bundled.swop", "imported.alpha.icc", "imported.Proof.ICC"}));
    EXPECT_EQ(store.profiles()[1].space, OutputProfileSpace::rgb);
    EXPECT_EQ(store.profiles()[2].name, "Proof");

    // The built-in entry cannot be removed.
    store.removeProfile(store.profiles()[0]);  // the built-in entry stays
    EXPECT_EQ(store.profiles().size(), 3u);
    // Removing an imported profile deletes its file and its entry.
    store.removeProfile(store.profiles()[2]);
    EXPECT_FALSE(fs::exists(folder / "Proof.ICC"));
    EXPECT_FALSE(store.contains("imported.Proof.ICC"));
}

// Removing a profile removes a regular ICC file of the store's own folder, and nothing a link
// leads to: neither through a link in the folder's place nor a link in the file's.
TEST(OutputProfileStore, RemovingAProfileNeverGoesThroughALink) {
    ScratchFolder dir;
    writeBytes(dir / "icc" / "Press.icc", pressProfileBytes());
    // The store's folder is itself a link. Its files are listed, but removal leaves the target
    // file in place.
    fs::create_symlink(dir / "icc", dir / "CMYKProfiles");
    CMYKProfileStore linkedFolder(dir / "CMYKProfiles");
    ASSERT_TRUE(linkedFolder.contains("imported.Press.icc"));
    linkedFolder.removeProfile(linkedFolder.profiles()[1]);
    EXPECT_TRUE(fs::exists(dir / "icc" / "Press.icc"));

    writeBytes(dir / "own" / "Mine.icc", pressProfileBytes());
    fs::create_symlink(dir / "icc" / "Press.icc", dir / "own" / "Press.icc");
    CMYKProfileStore linkedFile(dir / "own");
    ASSERT_EQ(ids(linkedFile),
              (std::vector<std::string>{"bundled.swop", "imported.Mine.icc", "imported.Press.icc"}));
    // Removing the linked entry keeps both link and target; removing Mine.icc, a regular file,
    // takes it away.
    linkedFile.removeProfile(linkedFile.profiles()[2]);
    linkedFile.removeProfile(linkedFile.profiles()[1]);
    EXPECT_EQ(ids(linkedFile), (std::vector<std::string>{"bundled.swop", "imported.Press.icc"}));
    // Importing the same bytes again does not replace the link either.
    ASSERT_TRUE(
        std::holds_alternative<CMYKProfileRef>(linkedFile.importProfile(pressProfileBytes(), "Press")));
    EXPECT_EQ(ids(linkedFile),
              (std::vector<std::string>{"bundled.swop", "imported.Press-1.icc", "imported.Press.icc"}));
    EXPECT_TRUE(fs::is_symlink(dir / "own" / "Press.icc"));
    EXPECT_TRUE(fs::exists(dir / "icc" / "Press.icc"));
}

// A named pipe, a socket, a device or a loop of links under an imported profile's name, itself or
// at the end of a link there, is the user's and stays: the profile takes the next free name. In the
// folder's own place, nothing can be saved, and the import says so.
TEST(OutputProfileStore, AnImportKeepsAPipeSocketDeviceOrLinkLoopOfTheUsers) {
    // Each special entry is tried in three places, and one that entry.make cannot make is skipped.
    for (const testing::SpecialEntry& entry : testing::specialEntries()) {
        for (const char* where :
             {"under the profile's name", "behind a link of that name", "as the folder"}) {
            SCOPED_TRACE(std::string(entry.name) + ", " + where);
            ScratchFolder dir;
            const fs::path folder = dir / "CMYKProfiles";
            const fs::path place = where == std::string("as the folder") ? folder : folder / "Press.icc";
            const fs::path elsewhere = dir / "elsewhere";
            fs::create_directories(place.parent_path());
            fs::create_directories(elsewhere.parent_path());
            if (where == std::string("behind a link of that name")) {
                if (!entry.make(elsewhere)) {
                    continue;  // not made here without risk to the machine's own
                }
                fs::create_symlink(elsewhere, place);
            } else if (!entry.make(place)) {
                continue;
            }
            // The entry's state before the import must match its state after.
            const testing::EntryState before = testing::EntryState::of(place);
            CMYKProfileStore store(folder);

            const auto imported = store.importProfile(pressProfileBytes(), "Press");

            // With the folder's own place taken there is nothing to save into; otherwise the
            // profile moves to "-1".
            if (place == folder) {
                EXPECT_EQ(std::get<ProfileImportError>(imported), ProfileImportError::saveFailed);
            } else {
                ASSERT_TRUE(std::holds_alternative<CMYKProfileRef>(imported));
                EXPECT_EQ(std::get<CMYKProfileRef>(imported).id, "imported.Press-1.icc");
            }
            EXPECT_TRUE(testing::EntryState::of(place) == before);
        }
    }
}

TEST(OutputProfileStore, ImportedIdsNameOnlyPlainFilesInTheFolder) {
    // An id maps to a file name only with the exact case-sensitive "imported." prefix and a single
    // non-empty name that is not "." or "..".
    EXPECT_EQ(importedProfileFileName("imported.Press.icc"), "Press.icc");
    for (const char* id : {"imported.", "imported..", "imported../x.icc", "imported.a/b.icc", "bundled.swop",
                           "Imported.x.icc"}) {
        EXPECT_FALSE(importedProfileFileName(id)) << id;
    }
}

TEST(OutputProfileStore, InstalledProfilesOfferCMYKAndRGBPrinterProfilesOnly) {
    ScratchFolder dir;
    writeBytes(dir / "icc/press.icc", pressProfileBytes());
    writeBytes(dir / "icc/display.icc", ColorSpace::adobeRGB()->iccData());
    writeBytes(dir / "icc/sub/paper.icm", withClass(ColorSpace::adobeRGB()->iccData(), "prtr"));
    writeBytes(dir / "icc/readme.txt", {'h', 'i'});
    // A missing folder is tolerated and subfolders are searched. press.icc and the printer-class
    // sub/paper.icm are found, while the display-class RGB profile and the text file are not.
    const auto installed = CMYKProfileStore::installedProfiles({dir / "icc", dir / "missing"});
    ASSERT_EQ(installed.size(), 2u);
    // The order of the two is not fixed, so the entry that is not CMYK must be the RGB one.
    EXPECT_EQ(installed[0].space == OutputProfileSpace::cmyk ? installed[1].space : installed[0].space,
              OutputProfileSpace::rgb);
    for (const auto& profile : installed) {
        EXPECT_NE(profile.path, (dir / "icc/display.icc").string());
        EXPECT_FALSE(profile.name.empty());
    }
}

}  // namespace
}  // namespace ketro
