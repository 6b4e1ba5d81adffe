#include "cli/input_expansion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "support/descriptor_budget.h"

namespace ketro::cli {
namespace {

namespace fs = std::filesystem;

class InputExpansion : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("ketro-expand-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "card" / "DCIM" / "100");
    }
    void TearDown() override { fs::remove_all(root_); }

    void touch(const fs::path& p) { std::ofstream(p) << "x"; }

    static std::vector<std::string> names(const std::vector<fs::path>& paths) {
        std::vector<std::string> result;
        for (const auto& p : paths) {
            result.push_back(p.filename().string());
        }
        std::sort(result.begin(), result.end());
        return result;
    }

    fs::path root_;
};

TEST_F(InputExpansion, FolderWalkTakesAcceptedFilesHiddenAndUpperCaseIncluded) {
    const fs::path dir = root_ / "card" / "DCIM" / "100";
    touch(dir / "IMG_0001.JPG");
    touch(dir / "._IMG_0001.JPG");
    touch(dir / ".ketro-1b4e28ba-2fa1-4d2e-883f-0016d3cca427.jpg");  // another run's unfinished output
    touch(dir / "DSC_0002.NEF");
    touch(dir / "notes.txt");
    touch(dir / "anim.gif");
    fs::create_directories(root_ / "card" / "odd.jpg");  // a folder with an accepted extension
    // An automation run's staging folder is not entered; a folder of another shape is.
    fs::create_directories(dir / ".ketroconvert-Xy3Kq9");
    touch(dir / ".ketroconvert-Xy3Kq9" / "staged.webp");
    fs::create_directories(dir / ".ketroconvert-abc");
    touch(dir / ".ketroconvert-abc" / "kept.jpg");
    EXPECT_EQ(
        names(expandInputPath((root_ / "card").string())),
        (std::vector<std::string>{"._IMG_0001.JPG", "DSC_0002.NEF", "IMG_0001.JPG", "kept.jpg", "odd.jpg"}));
}

TEST_F(InputExpansion, NamedFileMissingOrUnaccepted) {
    touch(root_ / "a.png");
    touch(root_ / "b.bmp");
    EXPECT_EQ(expandInputPath((root_ / "a.png").string()).size(), 1u);
    EXPECT_TRUE(expandInputPath((root_ / "b.bmp").string()).empty());
    EXPECT_TRUE(expandInputPath((root_ / "missing.jpg").string()).empty());
}

TEST_F(InputExpansion, LinkLoopInsideAFolderDoesNotHang) {
    touch(root_ / "card" / "a.jpg");
    fs::create_directory_symlink(root_ / "card", root_ / "card" / "loop");
    EXPECT_EQ(names(expandInputPath((root_ / "card").string())), (std::vector<std::string>{"a.jpg"}));
    // A link named on the command line is followed.
    EXPECT_EQ(names(expandInputPath((root_ / "card" / "loop").string())),
              (std::vector<std::string>{"a.jpg"}));
}

TEST_F(InputExpansion, LinksToFilesAreTakenAndLinksToFoldersNotEntered) {
    touch(root_ / "elsewhere.jpg");
    fs::create_directories(root_ / "outside");
    touch(root_ / "outside" / "hidden-away.jpg");
    fs::create_symlink(root_ / "elsewhere.jpg", root_ / "card" / "linked.jpg");
    fs::create_directory_symlink(root_ / "outside", root_ / "card" / "more");
    EXPECT_EQ(names(expandInputPath((root_ / "card").string())), (std::vector<std::string>{"linked.jpg"}));
}

TEST_F(InputExpansion, ASubfolderThatCannotBeOpenedCostsOnlyItsOwnEntries) {
    const fs::path card = root_ / "card";
    fs::remove_all(card / "DCIM");
    touch(card / "top.jpg");
    for (const std::string side : {"a", "b"}) {
        for (const char* sub : {"one", "two"}) {
            fs::create_directories(card / side / sub);
            touch(card / side / sub / "deep.jpg");
        }
        touch(card / side / (side + ".jpg"));
    }
    std::vector<fs::path> found;
    {
        // Room for two open folders. A folder stays open until its last entry has been listed, so
        // the first side met keeps the card open and the first subfolder met on that side fails to
        // open (too many open files); which others open depends on the listing order.
        ketro::testing::DescriptorBudget budget(2);
        ASSERT_TRUE(budget.ok());
        found = expandInputPath(card.string());
    }
    std::vector<std::string> got = names(found);
    const auto deep = std::count(got.begin(), got.end(), "deep.jpg");
    got.erase(std::remove(got.begin(), got.end(), "deep.jpg"), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"a.jpg", "b.jpg", "top.jpg"}));
    EXPECT_LT(deep, 4) << "no subfolder failed to open: the test shows nothing";
}

}  // namespace
}  // namespace ketro::cli
