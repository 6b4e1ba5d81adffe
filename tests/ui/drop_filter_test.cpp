/*
 * Tests the drop filter that decides which dropped paths go on to be added. A parameterised table
 * runs acceptDroppedLocations over names inside a scratch folder that holds real folders (Shots,
 * folder.jpg, NoExtension) and plain files (README, notes.txt); the result must equal the expected
 * list, in drop order. A second test checks the filter against the collectFiles folder walk, name
 * by name, so the two cannot drift apart. A third test checks that only local file URLs in
 * QMimeData count as dropped locations.
 */
#include "ui/drop_filter.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>

#include "engine/file_collection.h"
#include "ui_test_support.h"

namespace ketro::testing {
namespace {

// One table row: `name` becomes the test's name suffix, and `dropped` and `accepted` are names
// relative to the scratch folder.
struct DropCase {
    const char* name;
    std::vector<std::string> dropped;
    std::vector<std::string> accepted;
};

class DropFilterTest : public ::testing::TestWithParam<DropCase> {};

// Only some cases exist on disk: a.JPG, the raw names and a.heic are never created. The cases show
// that an existing folder passes whatever its name, that an existing file without an image
// extension is dropped, and that a name with an image or raw extension passes in any letter case,
// even if absent.
TEST_P(DropFilterTest, AcceptsImagesRawAndFoldersInDropOrder) {
    ScratchFolder scratch;
    std::filesystem::create_directories(scratch / "Shots");
    std::filesystem::create_directories(scratch / "folder.jpg");
    std::filesystem::create_directories(scratch / "NoExtension");
    writeBytes(scratch / "README", "x");
    writeBytes(scratch / "notes.txt", "x");
    std::vector<std::filesystem::path> dropped;
    for (const std::string& name : GetParam().dropped) {
        dropped.push_back(scratch / name);
    }
    std::vector<std::filesystem::path> expected;
    for (const std::string& name : GetParam().accepted) {
        expected.push_back(scratch / name);
    }
    EXPECT_EQ(acceptDroppedLocations(dropped), expected);
}

// The name printer returns the case's `name` as it stands, so each must be unique and a valid
// gtest name.
INSTANTIATE_TEST_SUITE_P(
    Cases, DropFilterTest,
    ::testing::Values(DropCase{"TextAlone", {"notes.txt"}, {}},
                      DropCase{"MixedKeepsOrder", {"a.JPG", "b.txt", "Shots"}, {"a.JPG", "Shots"}},
                      DropCase{"UpperCaseRaw",
                               {"IMG_0001.CR2", "SCAN.RAW", "x.Nef"},
                               {"IMG_0001.CR2", "SCAN.RAW", "x.Nef"}},
                      DropCase{"FileWithoutExtension", {"README"}, {}},
                      DropCase{"FolderWithoutExtension", {"NoExtension"}, {"NoExtension"}},
                      DropCase{"FolderWithImageName", {"folder.jpg"}, {"folder.jpg"}},
                      DropCase{"MissingRawStillPasses", {"missing.raw"}, {"missing.raw"}},
                      DropCase{"DuplicatesKept", {"a.heic", "a.heic"}, {"a.heic", "a.heic"}}),
    [](const ::testing::TestParamInfo<DropCase>& param) { return std::string(param.param.name); });

// The drop filter and the folder walk of adding files must agree on every file name.
TEST(DropFilter, AgreesWithTheFolderWalk) {
    // The names mix letter case, several dots, no extension, a hidden file, raw types and
    // non-image types. The test does not fix which are accepted, only that the walk and the filter
    // agree on each.
    ScratchFolder scratch;
    const std::vector<std::string> names{"a.jpg",   "b.JPEG", "c.png", "d.TIF",   "e.heic", "f.webp",
                                         "g.avif",  "h.jxl",  "i.cr3", "j.ARW",   "k.dng",  "l.raw",
                                         "m.R3D",   "n.gif",  "o.txt", "p.pdf",   "q.xmp",  "r",
                                         ".hidden", "s.mov",  "t.bmp", "u.tar.gz"};
    for (const std::string& name : names) {
        writeBytes(scratch / "walk" / name, "x");
    }
    const std::vector<std::filesystem::path> folder{scratch / "walk"};
    // Walk results are matched by file name alone, since every name was written straight into the
    // walk folder.
    const std::vector<CollectedFile> walked = collectFiles(folder);
    for (const std::string& name : names) {
        const bool byWalk = std::any_of(walked.begin(), walked.end(), [&](const CollectedFile& file) {
            return file.location.filename() == name;
        });
        // Each name is dropped on its own, and a non-empty result means it was accepted.
        const bool byDrop = !acceptDroppedLocations({scratch / "walk" / name}).empty();
        EXPECT_EQ(byDrop, byWalk) << name;
    }
}

// With one web URL and one local URL, the local one is enough for carriesFileLocations, and
// droppedFileLocations keeps only it. A list of web URLs alone, or plain text that spells a path,
// carries no locations.
TEST(DropFilter, OnlyLocalFileUrlsCount) {
    QMimeData mime;
    mime.setUrls({QUrl(QStringLiteral("https://example.com/a.jpg")),
                  QUrl::fromLocalFile(QStringLiteral("/tmp/b.jpg"))});
    EXPECT_TRUE(carriesFileLocations(mime));
    EXPECT_EQ(droppedFileLocations(mime), std::vector<std::filesystem::path>{"/tmp/b.jpg"});
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.com/a.jpg"))});
    EXPECT_FALSE(carriesFileLocations(web));
    QMimeData text;
    text.setText(QStringLiteral("/tmp/b.jpg"));
    EXPECT_FALSE(carriesFileLocations(text));
}

}  // namespace
}  // namespace ketro::testing
