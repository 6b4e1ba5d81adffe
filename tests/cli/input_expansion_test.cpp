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

// A folder is listed whole and closed before its sub-folders are opened: a deep tree is walked
// with a single descriptor to spare.
TEST_F(InputExpansion, ADeepTreeNeedsOneSpareDescriptor) {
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
        ketro::testing::DescriptorBudget budget(1);
        ASSERT_TRUE(budget.ok());
        found = expandInputPath(card.string());
    }
    EXPECT_EQ(names(found), (std::vector<std::string>{"a.jpg", "b.jpg", "deep.jpg", "deep.jpg", "deep.jpg",
                                                      "deep.jpg", "top.jpg"}));
}

// A folder's files come in the walk's fixed order (its files by name byte by byte, then each
// sub-folder's), the same for two copies of a tree made in opposite orders: the report and the
// "_2" of two IMG_0001.jpg flattened into one output folder go alike on every machine.
TEST_F(InputExpansion, AFolderIsExpandedInOneOrderForEveryCopyOfIt) {
    const std::vector<std::string> files = {"trip/day2/IMG_0001.jpg", "trip/day1/IMG_0001.jpg", "trip/b.png",
                                            "trip/A.jpg", "trip/day1/IMG_0002.jpg"};
    const std::vector<std::string> expected = {"trip/A.jpg", "trip/b.png", "trip/day1/IMG_0001.jpg",
                                               "trip/day1/IMG_0002.jpg", "trip/day2/IMG_0001.jpg"};
    for (const bool reversed : {false, true}) {
        const fs::path copy = root_ / (reversed ? "second" : "first");
        for (std::size_t i = 0; i < files.size(); ++i) {
            const fs::path file = copy / files[reversed ? files.size() - 1 - i : i];
            fs::create_directories(file.parent_path());
            touch(file);
        }
        std::vector<std::string> relative;
        for (const fs::path& file : expandInputPath((copy / "trip").string())) {
            relative.push_back(file.lexically_relative(copy).string());
        }
        EXPECT_EQ(relative, expected) << (reversed ? "made in reverse" : "made in order");
    }
}

}  // namespace
}  // namespace ketro::cli
