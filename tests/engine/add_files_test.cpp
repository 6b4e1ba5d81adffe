/*
 * Checks how `collectFiles` turns given paths into `CollectedFile` entries, each a location plus
 * an optional relative path, and how `ConversionViewModel::addFiles` queues them as items. The
 * `CollectFilesTest` cases build real trees under a `ScratchFolder` and compare results with an
 * expected list. Both sides go through `sorted` wherever the walk's order is not what is being
 * checked. The `AddFilesTest` cases drive a model from `ViewModelFixture`, whose backend answers
 * thumbnail and pixel-size requests either at once or only when the test calls `answerPixelSize`,
 * and each add is awaited with `addFilesAndWait` before the queue is read. `PartialAddTest` uses a
 * folder large enough that one call is applied in three parts, then checks order, `clearAll` and
 * `removeItem` between those parts.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/engine_test_support.h"
#include "engine/file_collection.h"
#include "support/added_files.h"
#include "support/descriptor_budget.h"

namespace ketro {
namespace {

using testing::kEngineWait;
using testing::ViewModelFixture;
using testing::waitUntil;
using testing::writeFile;

// Takes the list by value and orders it by location alone, so equality ignores walk order.
// `std::sort` is not stable, so entries sharing a location may come out in either order.
std::vector<CollectedFile> sorted(std::vector<CollectedFile> files) {
    std::sort(files.begin(), files.end(),
              [](const CollectedFile& a, const CollectedFile& b) { return a.location < b.location; });
    return files;
}

class CollectFilesTest : public ::testing::Test {
  protected:
    testing::ScratchFolder scratch;
    // Built after `scratch` because members are initialised in declaration order; with the two
    // lines swapped this would read a folder not yet constructed.
    std::filesystem::path shoot = scratch / "Shoot";
};

TEST_F(CollectFilesTest, WalksFoldersWithRelativePathsHiddenFilesAndUpperCaseExtensions) {
    writeFile(shoot / "a.jpg", "a");
    writeFile(shoot / "sub" / "b.NEF", "b");
    writeFile(shoot / "sub" / "deeper" / "c.png", "c");
    writeFile(shoot / ".hidden.jpg", "h");
    writeFile(shoot / ".cache" / "d.raw", "d");
    // Another conversion's unfinished output is never an input.
    writeFile(shoot / "sub" / ".ketro-1b4e28ba-2fa1-4d2e-883f-0016d3cca427.jpg", "t");
    // Nor is what an automation run keeps in its staging folder; a folder of another shape counts.
    writeFile(shoot / ".ketroconvert-Xy3Kq9" / "e.webp", "s");
    writeFile(shoot / ".ketroconvert-abc" / "f.jpg", "f");
    writeFile(shoot / "notes.txt", "n");
    writeFile(shoot / "doc.pdf", "p");
    std::filesystem::create_directories(shoot / "folder.jpg");  // a folder is never a file

    // Each relative path starts at the added folder's own name and joins deeper folder names with
    // '/'; a file lying directly in Shoot gets just "Shoot", and hidden files and hidden folders
    // are walked like any others.
    const auto found = sorted(collectFiles(std::vector<std::filesystem::path>{shoot}));
    const std::vector<CollectedFile> expected = sorted({
        {shoot / "a.jpg", "Shoot"},
        {shoot / "sub" / "b.NEF", "Shoot/sub"},
        {shoot / "sub" / "deeper" / "c.png", "Shoot/sub/deeper"},
        {shoot / ".hidden.jpg", "Shoot"},
        {shoot / ".cache" / "d.raw", "Shoot/.cache"},
        {shoot / ".ketroconvert-abc" / "f.jpg", "Shoot/.ketroconvert-abc"},
    });
    EXPECT_EQ(found, expected);
}

TEST_F(CollectFilesTest, ATrailingSlashOrDotDotGivesTheSameRelativePaths) {
    writeFile(shoot / "sub" / "b.jpg", "b");
    // The folder must exist for the "other/.." spelling below to resolve back to Shoot.
    std::filesystem::create_directories(scratch / "other");
    const std::vector<CollectedFile> expected{{shoot / "sub" / "b.jpg", "Shoot/sub"}};
    // The spellings are an empty last component, a doubled slash, a detour through a sibling, and
    // a sub-folder's parent; every one must give "Shoot/sub", not a name taken from an empty or
    // ".." last element.
    for (const std::filesystem::path& given : {shoot / "", std::filesystem::path(shoot.string() + "//"),
                                               scratch / "other" / ".." / "Shoot", shoot / "sub" / ".."}) {
        // Only one file is expected, so no sorting is needed; streaming `given` names the spelling
        // that failed.
        EXPECT_EQ(collectFiles(std::vector<std::filesystem::path>{given}), expected) << given;
    }
}

TEST_F(CollectFilesTest, DirectoryLinksAreNotFollowedSoALoopEnds) {
    writeFile(shoot / "a.jpg", "a");
    // Shoot links back to itself, so following directory links would walk it endlessly.
    std::filesystem::create_directory_symlink(shoot, shoot / "loop");
    // "elsewhere" is never created, so this link dangles and must not stop the walk.
    std::filesystem::create_directory_symlink(scratch / "elsewhere", shoot / "dangling");
    std::filesystem::create_symlink(shoot / "a.jpg", shoot / "link.jpg");  // a link to a file counts
    const auto found = sorted(collectFiles(std::vector<std::filesystem::path>{shoot}));
    // The loop link's contents are not listed a second time, while the file link is kept under its
    // own name rather than its target's.
    EXPECT_EQ(found, sorted({{shoot / "a.jpg", "Shoot"}, {shoot / "link.jpg", "Shoot"}}));
}

TEST_F(CollectFilesTest, AFolderAddedThroughALinkKeepsTheLinksNameInEveryForm) {
    const std::filesystem::path target = scratch / "2024-05-11";
    writeFile(target / "a.jpg", "a");
    writeFile(target / "sub" / "b.jpg", "b");
    std::filesystem::create_directories(scratch / "other");
    // Shoot is the link itself, so every spelling below reaches the files only through it, and
    // both locations and relative paths must keep "Shoot" rather than the target folder's name.
    std::filesystem::create_directory_symlink(target, shoot);
    const std::vector<CollectedFile> expected =
        sorted({{shoot / "a.jpg", "Shoot"}, {shoot / "sub" / "b.jpg", "Shoot/sub"}});
    for (const std::filesystem::path& given :
         {shoot, shoot / "", scratch / "other" / ".." / "Shoot", shoot / "sub" / "..", shoot / "."}) {
        EXPECT_EQ(sorted(collectFiles(std::vector<std::filesystem::path>{given})), expected) << given;
    }
    // A file named through the link, in any spelling, has the location its folder walk gives.
    EXPECT_EQ(collectFiles(std::vector<std::filesystem::path>{shoot / "sub" / ".." / "./a.jpg"}),
              (std::vector<CollectedFile>{{shoot / "a.jpg", std::nullopt}}));
}

// A folder comes in the folder walk's fixed order (its files, then each sub-folder's, each by
// name byte by byte), and each folder is listed whole and closed before its sub-folders open: one
// descriptor to spare walks the whole tree.
TEST_F(CollectFilesTest, AFolderComesInTheWalksOrderWithOneDescriptorToSpare) {
    // Created in reverse name order, so the expected list can only come from sorting by name, not
    // from the order of creation.
    for (const std::string side : {"b", "a"}) {
        for (const std::string sub : {"two", "one"}) {
            writeFile(shoot / side / sub / "x.jpg", "x");
        }
        writeFile(shoot / side / (side + ".jpg"), "s");
    }
    writeFile(shoot / "top.jpg", "t");
    std::vector<CollectedFile> found;
    {
        // The budget exists only inside this block, so the limit is lifted before the results are
        // compared.
        testing::DescriptorBudget budget(1);
        // Stops the test if the limit could not be set, since the walk would otherwise pass
        // without being held to one descriptor.
        ASSERT_TRUE(budget.ok());
        found = collectFiles(std::vector<std::filesystem::path>{shoot});
    }
    // Not sorted, because the order itself is under test: Shoot's own file first, then folder a's
    // file before its sub-folders "one" and "two", then the same for b.
    EXPECT_EQ(found, (std::vector<CollectedFile>{{shoot / "top.jpg", "Shoot"},
                                                 {shoot / "a" / "a.jpg", "Shoot/a"},
                                                 {shoot / "a" / "one" / "x.jpg", "Shoot/a/one"},
                                                 {shoot / "a" / "two" / "x.jpg", "Shoot/a/two"},
                                                 {shoot / "b" / "b.jpg", "Shoot/b"},
                                                 {shoot / "b" / "one" / "x.jpg", "Shoot/b/one"},
                                                 {shoot / "b" / "two" / "x.jpg", "Shoot/b/two"}}));
}

TEST_F(CollectFilesTest, DirectFilesNeedOnlyTheAcceptanceRule) {
    writeFile(shoot / "x.jpg", "x");
    const std::vector<std::filesystem::path> given{shoot / "x.jpg", scratch / "missing.raw",
                                                   scratch / "a.txt", shoot, shoot / "x.jpg"};
    const auto found = collectFiles(given);
    // Five paths go in and four come out: a.txt is the only one dropped. missing.raw is kept
    // because only its extension is checked, not whether it exists, and the repeated x.jpg is kept
    // because `collectFiles` does no de-duplication.
    ASSERT_EQ(found.size(), 4U);
    EXPECT_EQ(found[0], (CollectedFile{shoot / "x.jpg", std::nullopt}));
    EXPECT_EQ(found[1], (CollectedFile{scratch / "missing.raw", std::nullopt}));
    // The folder entry expands to its one file, x.jpg, with relative path "Shoot".
    EXPECT_EQ(found[2].relativePath, "Shoot");
    EXPECT_EQ(found[3], (CollectedFile{shoot / "x.jpg", std::nullopt}));
}

class AddFilesTest : public ::testing::Test {
  protected:
    ViewModelFixture f;
};

TEST_F(AddFilesTest, QueuesNewFilesOnceWithThumbnailsAppliedById) {
    f.backend->answerPixelSizesAutomatically();
    auto model = f.makeModel();
    model->setSelectedFormat(OutputFormat::png);
    const std::vector<std::filesystem::path> first{"/p/a.jpg", "/p/b.jpg"};
    // The format is set before any add so each new item picks up png.
    ASSERT_TRUE(addFilesAndWait(*model, first));
    ASSERT_TRUE(
        addFilesAndWait(*model, std::vector<std::filesystem::path>{"/p/a.jpg", "/p/c.txt", "/p/d.jpg"}));
    // The second call brings a.jpg (already queued), c.txt (rejected by extension) and d.jpg, so
    // only d.jpg is new and lands at index 2.
    ASSERT_EQ(model->items().size(), 3U);
    EXPECT_EQ(model->items()[2].sourceURL(), "/p/d.jpg");
    for (const auto& item : model->items()) {
        EXPECT_EQ(item.status, ConversionStatus::pending());
        EXPECT_EQ(item.outputFormat, OutputFormat::png);
        EXPECT_EQ(item.relativePath, std::nullopt);
    }
    model->removeItem(model->items()[1].id());  // its thumbnail must not land on another item
    ASSERT_TRUE(waitUntil(
        [&] {
            return std::all_of(model->items().begin(), model->items().end(),
                               [](const ConversionItem& item) { return item.thumbnail != nullptr; });
        },
        kEngineWait));
    ViewModelFixture::drain();
    for (const auto& item : model->items()) {
        // The fixture's thumbnail handle is read as a std::string holding the path it was made
        // for, so a thumbnail applied to the wrong item, such as the removed item's, shows up as a
        // mismatch.
        const auto* marker = static_cast<const void*>(item.thumbnail.get());
        EXPECT_EQ(*static_cast<const std::string*>(marker), item.sourceURL().string());
    }
    // Three requests, for a, b and d: the removed b's request still counts, and the repeated a.jpg
    // asks for none.
    EXPECT_EQ(f.backend->thumbnailRequests().size(), 3U);
    // 80 is the size the fixture's services give; compare the 60 set in the overlapping-adds test.
    EXPECT_EQ(f.backend->thumbnailRequests()[0].second, 80);
}

TEST_F(AddFilesTest, FirstPixelSizeSeedsTheEdgesEvenWhenThatFileWasAlreadyQueued) {
    auto model = f.makeModel();
    ASSERT_TRUE(addFilesAndWait(*model, std::vector<std::filesystem::path>{"/p/a.jpg"}));
    EXPECT_TRUE(model->isLoadingImageSize());
    // Sizes are not answered automatically here, so each read waits until `answerPixelSize` is
    // called.
    ASSERT_TRUE(f.backend->waitForPixelRequests(1));
    f.backend->answerPixelSize("/p/a.jpg", std::nullopt);  // unreadable: edges unchanged
    ASSERT_TRUE(waitUntil([&] { return !model->isLoadingImageSize(); }, kEngineWait));
    EXPECT_EQ(model->resizeAspectRatio(), 0.0);

    // Already queued, so not added again, but still read while no ratio is known.
    ASSERT_TRUE(addFilesAndWait(*model, std::vector<std::filesystem::path>{"/p/a.jpg"}));
    EXPECT_EQ(model->items().size(), 1U);
    EXPECT_TRUE(model->isLoadingImageSize());
    ASSERT_TRUE(f.backend->waitForPixelRequests(2));
    f.backend->answerPixelSize("/p/a.jpg", PixelSize{6000, 4000});
    ASSERT_TRUE(waitUntil([&] { return !model->isLoadingImageSize(); }, kEngineWait));
    // 6000 / 4000 = 1.5, with 6000 becoming the long edge and 4000 the short edge.
    EXPECT_EQ(model->resizeAspectRatio(), 1.5);
    EXPECT_EQ(model->resizeLongEdge(), 6000);
    EXPECT_EQ(model->resizeShortEdge(), 4000);

    // A known ratio starts no further read.
    ASSERT_TRUE(addFilesAndWait(*model, std::vector<std::filesystem::path>{"/p/b.jpg"}));
    EXPECT_FALSE(model->isLoadingImageSize());
    ViewModelFixture::drain();
    // Still two reads, the first unreadable one and the 6000 by 4000 one; adding b.jpg asked for
    // none.
    EXPECT_EQ(f.backend->pixelRequests().size(), 2U);
}

TEST_F(AddFilesTest, OfTwoOverlappingPixelSizeReadsTheLastAppliedWins) {
    auto model = f.makeModel();
    ASSERT_TRUE(addFilesAndWait(*model, std::vector<std::filesystem::path>{"/p/portrait.jpg"}));
    ASSERT_TRUE(addFilesAndWait(*model, std::vector<std::filesystem::path>{"/p/landscape.jpg"}));
    ASSERT_TRUE(f.backend->waitForPixelRequests(2));
    f.backend->answerPixelSize("/p/landscape.jpg", PixelSize{300, 200});
    // The landscape answer arrives first and sets the long edge to 300.
    ASSERT_TRUE(waitUntil([&] { return model->resizeLongEdge() == 300; }, kEngineWait));
    // The loading flag is already off even though the portrait read is still unanswered.
    EXPECT_FALSE(model->isLoadingImageSize());
    f.backend->answerPixelSize("/p/portrait.jpg", PixelSize{200, 400});
    ASSERT_TRUE(waitUntil([&] { return model->resizeLongEdge() == 200; }, kEngineWait));
    // The later answer replaces the earlier one field by field: the long edge takes the first
    // number (200) and the short edge the second (400) even though it is larger, so the ratio is
    // 200 / 400 = 0.5.
    EXPECT_EQ(model->resizeShortEdge(), 400);
    EXPECT_EQ(model->resizeAspectRatio(), 0.5);
}

TEST_F(AddFilesTest, AFileAddedThroughALinkedFolderAndThenDirectlyIsQueuedOnce) {
    f.backend->answerPixelSizesAutomatically();
    const std::filesystem::path target = f.scratch / "2024-05-11";
    writeFile(target / "a.jpg", "a");
    const std::filesystem::path shoot = f.scratch / "Shoot";
    std::filesystem::create_directory_symlink(target, shoot);
    auto model = f.makeModel();
    ASSERT_TRUE(addFilesAndWait(*model, std::vector<std::filesystem::path>{shoot}));
    ASSERT_TRUE(
        addFilesAndWait(*model, std::vector<std::filesystem::path>{shoot / "a.jpg", shoot / "." / "a.jpg"}));
    ASSERT_EQ(model->items().size(), 1U);
    EXPECT_EQ(model->items()[0].sourceURL(), shoot / "a.jpg");
    // The item keeps the relative path from the folder walk, not the empty one a direct add would
    // give.
    EXPECT_EQ(model->items()[0].relativePath, "Shoot");
}

TEST_F(AddFilesTest, OnlyUnsupportedFilesChangeNothingButTheFormatCheck) {
    f.backend->answerPixelSizesAutomatically();
    auto model = f.makeModel();
    int itemSignals = 0;
    QObject::connect(model.get(), &ConversionViewModel::itemsChanged, [&] { ++itemSignals; });
    // Neither file passes the extension rule, so no item is added, no `itemsChanged` is sent and
    // no size read starts.
    ASSERT_TRUE(addFilesAndWait(*model, std::vector<std::filesystem::path>{"/p/notes.txt", "/p/doc.pdf"}));
    EXPECT_TRUE(model->items().empty());
    EXPECT_EQ(itemSignals, 0);
    EXPECT_FALSE(model->isLoadingImageSize());
}

TEST_F(AddFilesTest, OverlappingAddsApplyInCallOrderAndQueueEachFileOnce) {
    f.backend->answerPixelSizesAutomatically();
    const std::filesystem::path shoot = f.scratch / "Shoot";
    for (int i = 0; i < 3000; ++i) {
        writeFile(shoot / ("img" + std::to_string(i) + ".jpg"), "x");
    }
    writeFile(f.scratch / "single.jpg", "x");
    ConversionViewModelServices services = f.services();
    // A size distinct from the fixture's 80, so the check at the end proves these services were
    // used.
    services.thumbnailSize = [] { return 60; };
    ConversionViewModel model(services);
    // The large walk is called first; the small ones usually finish before it.
    model.addFiles(std::vector<std::filesystem::path>{shoot});
    model.addFiles(std::vector<std::filesystem::path>{f.scratch / "single.jpg", shoot / "img7.jpg"});
    ASSERT_TRUE(addFilesAndWait(model, std::vector<std::filesystem::path>{shoot, f.scratch / "single.jpg"}));

    // Expected queue: Shoot's files in walk order, with img7.jpg at its walk position rather than
    // after it, then single.jpg once at the end, because calls are applied in the order they were
    // made.
    std::vector<std::filesystem::path> expected;
    for (const CollectedFile& file : collectFiles(std::vector<std::filesystem::path>{shoot})) {
        expected.push_back(file.location);
    }
    expected.push_back(f.scratch / "single.jpg");
    std::vector<std::filesystem::path> queued;
    for (const ConversionItem& item : model.items()) {
        queued.push_back(item.sourceURL());
    }
    EXPECT_EQ(queued, expected);
    EXPECT_EQ(model.items().back().relativePath, std::nullopt);
    ViewModelFixture::drain();
    // One thumbnail request per queued file, 3001 in all, with none for repeated paths.
    ASSERT_EQ(f.backend->thumbnailRequests().size(), expected.size());
    EXPECT_EQ(f.backend->thumbnailRequests().front().second, 60);
}

// A large folder reaches the queue in parts on successive turns, in the walk's order, each part
// one change of `items`.
class PartialAddTest : public AddFilesTest {
  protected:
    // Twice the per-turn count plus 250 splits into three parts: two full parts and a last part of
    // 250.
    static constexpr std::size_t kFiles = ConversionViewModel::kItemsAppliedPerTurn * 2 + 250;

    void SetUp() override {
        f.backend->answerPixelSizesAutomatically();
        for (std::size_t i = 0; i < kFiles; ++i) {
            writeFile(shoot / ("img" + std::to_string(i) + ".jpg"), "x");
        }
        // The expected order is taken from the walk itself rather than built by name, since byte
        // order puts img10.jpg before img2.jpg.
        for (const CollectedFile& file : collectFiles(std::vector<std::filesystem::path>{shoot})) {
            walkOrder.push_back(file.location);
        }
    }

    static std::vector<std::filesystem::path> locations(const ConversionViewModel& model) {
        std::vector<std::filesystem::path> queued;
        for (const ConversionItem& item : model.items()) {
            queued.push_back(item.sourceURL());
        }
        return queued;
    }

    // Built from `f.scratch`, which already exists because the base class's members are
    // constructed before these.
    std::filesystem::path shoot = f.scratch / "Shoot";
    std::vector<std::filesystem::path> walkOrder;
};

TEST_F(PartialAddTest, AppliesALargeFolderInOrderedParts) {
    auto model = f.makeModel();
    std::vector<std::size_t> sizes;
    std::vector<bool> stillAdding;
    QObject::connect(model.get(), &ConversionViewModel::itemsChanged,
                     [&](const std::vector<ConversionItem>& items) {
                         sizes.push_back(items.size());
                         stillAdding.push_back(model->isAddingFiles());
                     });
    ASSERT_TRUE(addFilesAndWait(*model, std::vector<std::filesystem::path>{shoot}));
    const std::size_t part = ConversionViewModel::kItemsAppliedPerTurn;
    // Three signals, with totals of one part, two parts, then all files: 2 × part + 250.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{part, 2 * part, kFiles}));
    EXPECT_EQ(stillAdding, (std::vector<bool>{true, true, true}));  // the call ends after its last part
    EXPECT_EQ(locations(*model), walkOrder);
    for (const ConversionItem& item : model->items()) {
        // Every file lies directly in the added folder, so each one gets exactly "Shoot".
        EXPECT_EQ(item.relativePath, "Shoot");
    }
    ViewModelFixture::drain();
    EXPECT_EQ(f.backend->thumbnailRequests().size(), kFiles);
}

TEST_F(PartialAddTest, ClearAllBetweenPartsDropsTheRestOfTheCall) {
    auto model = f.makeModel();
    const auto connection = QObject::connect(model.get(), &ConversionViewModel::itemsChanged,
                                             [&](const std::vector<ConversionItem>& items) {
                                                 // The empty check keeps the handler from clearing
                                                 // again on an empty list.
                                                 if (!items.empty()) {
                                                     model->clearAll();
                                                 }
                                             });
    model->addFiles(std::vector<std::filesystem::path>{shoot});
    // `addFilesAndWait` is not used because this call is dropped part-way; waiting on the adding
    // flag covers its end.
    ASSERT_TRUE(waitUntil([&] { return !model->isAddingFiles(); }, kEngineWait));
    // Disconnected before the next add, which would otherwise be cleared too.
    QObject::disconnect(connection);
    ViewModelFixture::drain();
    EXPECT_TRUE(model->items().empty());
    EXPECT_FALSE(model->isLoadingImageSize());  // a dropped call does not read the first file's size

    ASSERT_TRUE(addFilesAndWait(*model, std::vector<std::filesystem::path>{"/p/b.jpg"}));
    EXPECT_EQ(locations(*model), (std::vector<std::filesystem::path>{"/p/b.jpg"}));
}

TEST_F(PartialAddTest, RemovingDuringAPartialAddKeepsTheRestAndLaterCallsWait) {
    auto model = f.makeModel();
    bool removed = false;
    QObject::connect(model.get(), &ConversionViewModel::itemsChanged,
                     [&](const std::vector<ConversionItem>& items) {
                         // `removed` limits the handler to one removal: the first item of the
                         // first part applied.
                         if (!removed && !items.empty()) {
                             removed = true;
                             model->removeItem(items.front().id());
                         }
                     });
    model->addFiles(std::vector<std::filesystem::path>{shoot});
    // Made while the first call is still being applied: it waits, then finds the removed file new.
    ASSERT_TRUE(
        addFilesAndWait(*model, std::vector<std::filesystem::path>{walkOrder.front(), walkOrder.back()}));
    // Expected: the walk without its first file, then that file appended once more by the second
    // call; the last file was already queued, so it is skipped.
    std::vector<std::filesystem::path> expected(walkOrder.begin() + 1, walkOrder.end());
    expected.push_back(walkOrder.front());
    EXPECT_EQ(locations(*model), expected);
    ASSERT_TRUE(waitUntil(
        [&] {
            return std::all_of(model->items().begin(), model->items().end(),
                               [](const ConversionItem& item) { return item.thumbnail != nullptr; });
        },
        kEngineWait));
    // Thumbnails are then checked by path, so none of them followed a position shifted by the
    // removal.
    ViewModelFixture::drain();
    for (const auto& item : model->items()) {
        const auto* marker = static_cast<const void*>(item.thumbnail.get());
        EXPECT_EQ(*static_cast<const std::string*>(marker), item.sourceURL().string());
    }
}

TEST_F(AddFilesTest, ClearAllDropsAddsNotYetAppliedButNotLaterOnes) {
    f.backend->answerPixelSizesAutomatically();
    auto model = f.makeModel();
    model->addFiles(std::vector<std::filesystem::path>{"/p/a.jpg"});
    // The flag is already set when `addFiles` returns, before any item is applied.
    EXPECT_TRUE(model->isAddingFiles());
    model->clearAll();
    // Only the add made before `clearAll` is dropped; this later one queues normally.
    ASSERT_TRUE(addFilesAndWait(*model, std::vector<std::filesystem::path>{"/p/b.jpg"}));
    ASSERT_EQ(model->items().size(), 1U);
    EXPECT_EQ(model->items()[0].sourceURL(), "/p/b.jpg");
}

}  // namespace
}  // namespace ketro
