#include "platform/folder_walk.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/descriptor_budget.h"
#include "support/scratch_folder.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

/// What a walk of `root` visits, as paths relative to it.
std::vector<std::string> walked(const fs::path& root) {
    std::vector<std::string> visited;
    walkFolder(root, [&](const fs::directory_entry& entry) {
        visited.push_back(entry.path().lexically_relative(root).string());
    });
    return visited;
}

/// One tree, made in the order given: files (with their folders) and links.
void makeTree(const fs::path& root, const std::vector<std::string>& files, bool reversed) {
    std::vector<std::string> order = files;
    if (reversed) {
        order.assign(files.rbegin(), files.rend());
    }
    for (const std::string& file : order) {
        testing::writeText(root / file, "x");
    }
    if (reversed) {
        fs::create_directory_symlink("A", root / "zlink");
        fs::create_symlink("b.jpg", root / "link.jpg");
    } else {
        fs::create_symlink("b.jpg", root / "link.jpg");
        fs::create_directory_symlink("A", root / "zlink");
    }
}

// The same tree made in two orders is walked alike: in each folder, what is not a folder first
// (links included, a link to a folder never entered), then the sub-folders, each group by name
// byte by byte, a sub-folder's entries right after it.
TEST(FolderWalk, TheSameTreeIsWalkedInOneOrderWhateverOrderItWasMadeIn) {
    const std::vector<std::string> files = {
        "z/1.jpg", "b.jpg",   "A/sub/y.jpg", "a_2.jpg", "\xC3\xA9.jpg",
        "B.jpg",   "A/x.jpg", ".hidden.jpg", "a.jpg",
    };
    const std::vector<std::string> expected = {
        ".hidden.jpg",  "B.jpg", "a.jpg",   "a_2.jpg", "b.jpg",       "link.jpg", "zlink",
        "\xC3\xA9.jpg", "A",     "A/x.jpg", "A/sub",   "A/sub/y.jpg", "z",        "z/1.jpg",
    };
    ScratchFolder dir;
    makeTree(dir / "first", files, false);
    makeTree(dir / "second", files, true);
    EXPECT_EQ(walked(dir / "first"), expected);
    EXPECT_EQ(walked(dir / "second"), expected);
}

TEST(FolderWalk, NothingIsVisitedOfAFolderThatCannotBeOpened) {
    ScratchFolder dir;
    EXPECT_TRUE(walked(dir / "missing").empty());
    testing::writeText(dir / "file.jpg", "x");
    EXPECT_TRUE(walked(dir / "file.jpg").empty());
}

// A sub-folder that cannot be opened (here: no descriptor left when it is listed) costs only its
// own entries; the walk goes on with the rest.
TEST(FolderWalk, ASubFolderThatCannotBeOpenedCostsOnlyItsOwnEntries) {
    ScratchFolder dir;
    for (const char* file : {"a/one/x.jpg", "a/two/y.jpg", "b/z.jpg", "top.jpg"}) {
        testing::writeText(dir / file, "x");
    }
    std::vector<std::string> visited;
    std::vector<int> held;
    visited.reserve(16);
    const testing::DescriptorBudget budget(8);
    ASSERT_TRUE(budget.ok());
    walkFolder(dir.path(), [&](const fs::directory_entry& entry) {
        for (const int fd : held) {
            ::close(fd);
        }
        held.clear();
        const std::string relative = entry.path().lexically_relative(dir.path()).string();
        visited.push_back(relative);
        if (relative == "a/one") {
            // Uses up every descriptor until the next entry, so that this folder cannot be listed.
            for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0;
                 fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
                held.push_back(fd);
            }
        }
    });
    for (const int fd : held) {
        ::close(fd);
    }
    EXPECT_EQ(visited,
              (std::vector<std::string>{"top.jpg", "a", "a/one", "a/two", "a/two/y.jpg", "b", "b/z.jpg"}));
}

}  // namespace
}  // namespace ketro
