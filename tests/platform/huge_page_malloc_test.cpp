/*
 * Tests the restart that turns on glibc's huge-page tunable. tunablesWithHugePages builds the new
 * GLIBC_TUNABLES value, or declines when the user already set hugetlb. hugePagesOnRequest and
 * glibcHasHugePageTunable decide whether a restart can help at all. restartWithHugePageMalloc is
 * run for real: the test binary starts itself again with KETRO_HUGE_PAGE_PROBE set. A static
 * initialiser in that child restarts it, prints one state line and exits before any test runs, and
 * runProbe reads that line back from a file.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/huge_page_malloc.h"
#include "support/child_process.h"
#include "support/scratch_folder.h"

// The parent's environment is copied from here into the probe's.
extern char** environ;

namespace ketro {
namespace {

// An unset or empty value gets the setting alone, and other settings are kept with it appended
// after a colon. Any hugetlb value the user already gave, whatever it is, means no new value is
// returned.
TEST(HugePageMallocTest, TunablesGainTheSettingOnceAndKeepTheUsersOwn) {
    const struct {
        const char* current;
        const char* expected;  // null: left as it is
    } cases[] = {
        {nullptr, "glibc.malloc.hugetlb=1"},
        {"", "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", nullptr},
        {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", nullptr},
    };
    for (const auto& c : cases) {
        const auto result = tunablesWithHugePages(c.current);
        if (c.expected == nullptr) {
            EXPECT_FALSE(result) << c.current;
        } else {
            ASSERT_TRUE(result) << (c.current ? c.current : "(unset)");
            EXPECT_EQ(*result, c.expected);
        }
    }
}

// Only a bracketed "madvise", which marks the kernel's current mode, counts. Versions compare
// numerically, so 2.9 is older than 2.35, and a bare major number or empty text is refused.
TEST(HugePageMallocTest, OnlyTheMadviseModeAndNewGlibcRestart) {
    EXPECT_TRUE(hugePagesOnRequest("always [madvise] never\n"));
    EXPECT_FALSE(hugePagesOnRequest("[always] madvise never\n"));
    EXPECT_FALSE(hugePagesOnRequest("always madvise [never]\n"));
    EXPECT_FALSE(hugePagesOnRequest(""));

    EXPECT_TRUE(glibcHasHugePageTunable("2.35"));
    EXPECT_TRUE(glibcHasHugePageTunable("2.36"));
    EXPECT_TRUE(glibcHasHugePageTunable("3.0"));
    EXPECT_FALSE(glibcHasHugePageTunable("2.34"));
    EXPECT_FALSE(glibcHasHugePageTunable("2.9"));
    EXPECT_FALSE(glibcHasHugePageTunable("2"));
    EXPECT_FALSE(glibcHasHugePageTunable(""));
}

// When started by RestartsOnceAndPutsTheEnvironmentBack, this program is the probe: before any
// test runs, it restarts itself as the programs do and reports what the restarted process sees.
const bool probeDone = [] {
    // In ordinary test runs the variable is absent, so the initialiser does nothing.
    if (std::getenv("KETRO_HUGE_PAGE_PROBE") == nullptr) {
        return false;
    }
    // Rebuilds argv from the NUL-separated /proc/self/cmdline, so the restart runs the same
    // program with the same arguments.
    std::string cmdline = testing::readText("/proc/self/cmdline");
    std::vector<char*> argv;
    for (std::size_t start = 0; start < cmdline.size();) {
        argv.push_back(cmdline.data() + start);
        start = cmdline.find('\0', start);
        // When the last argument has no trailing NUL, npos ends the loop at the text's end.
        start = start == std::string::npos ? cmdline.size() : start + 1;
    }
    // The argument list must end in a null pointer for exec.
    argv.push_back(nullptr);
    // "unwanted" makes the call with wanted=false; every other value asks for huge pages.
    const bool wanted = std::string(std::getenv("KETRO_HUGE_PAGE_PROBE")) != "unwanted";
    const HugePageMalloc state = restartWithHugePageMalloc(argv.data(), wanted);
    // Read after the call, so this is what the restarted process sees.
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    // The carried field shows whether KETRO_ORIGINAL_GLIBC_TUNABLES is still set in the restarted
    // process; every expected report says no.
    std::printf("state=%d tunables=%s carried=%s\n", static_cast<int>(state), tunables ? tunables : "(unset)",
                std::getenv("KETRO_ORIGINAL_GLIBC_TUNABLES") ? "yes" : "no");
    std::fflush(stdout);
    // _Exit skips the test run and static destructors; the flush above is what gets the report
    // out.
    std::_Exit(0);
}();

std::string runProbe(const std::filesystem::path& output, const char* tunables, const char* probe = "1") {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        // Drops any inherited GLIBC_TUNABLES so that each case sets exactly its own value or none.
        if (entry.rfind("GLIBC_TUNABLES=", 0) != 0) {
            environment.push_back(entry);
        }
    }
    environment.push_back(std::string("KETRO_HUGE_PAGE_PROBE=") + probe);
    if (tunables != nullptr) {
        environment.push_back(std::string("GLIBC_TUNABLES=") + tunables);
    }
    // The same executable is started with no arguments, and its standard output goes to `output`.
    const pid_t pid = testing::startProgram(std::filesystem::read_symlink("/proc/self/exe"), {},
                                            {.out = output}, environment);
    if (pid <= 0) {
        return "spawn failed";
    }
    (void)testing::waitForChild(pid);
    const std::string text = testing::readText(output);
    const std::size_t line = text.find("state=");
    // Only the state line is returned, so other output in the file does not affect the comparison.
    return line == std::string::npos ? "no report" : text.substr(line, text.find('\n', line) - line);
}

TEST(HugePageMallocTest, RestartsOnceAndPutsTheEnvironmentBack) {
    // Without the madvise mode no restart is made, so the expected states would not hold.
    if (!hugePagesOnRequest(testing::readText("/sys/kernel/mm/transparent_hugepage/enabled"))) {
        GTEST_SKIP() << "the kernel's huge page mode is not \"madvise\" here: no restart is made";
    }
    testing::ScratchFolder folder;
    // Restarted: the process sees the environment it was started with, nothing carried over.
    EXPECT_EQ(runProbe(folder / "unset.txt", nullptr), "state=0 tunables=(unset) carried=no");
    // Another user setting survives the restart unchanged, with hugetlb not added to what the
    // process finally sees.
    EXPECT_EQ(runProbe(folder / "other.txt", "glibc.malloc.arena_max=2"),
              "state=0 tunables=glibc.malloc.arena_max=2 carried=no");
    // The user's own choice is kept and no restart is made.
    EXPECT_EQ(runProbe(folder / "own.txt", "glibc.malloc.hugetlb=0"),
              "state=1 tunables=glibc.malloc.hugetlb=0 carried=no");
    // A run too small to gain from huge pages is not restarted.
    EXPECT_EQ(runProbe(folder / "small.txt", nullptr, "unwanted"), "state=3 tunables=(unset) carried=no");
}

}  // namespace
}  // namespace ketro
