/*
 * Restarts the running executable once with glibc's malloc huge-page tunable appended to
 * GLIBC_TUNABLES, then puts the environment back in the restarted process.
 * restartWithHugePageMalloc checks the secure-execution flag and the pure helpers, saves the old
 * value in kOriginal, sets the new one and calls execv on /proc/self/exe. The presence of
 * kOriginal is what marks the restarted process, so it must be set before the exec and is dropped
 * by restoreTunables afterwards.
 */
#include "platform/huge_page_malloc.h"

#include <gnu/libc-version.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string>

namespace ketro {

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr std::string_view kSetting = "glibc.malloc.hugetlb";
// Carries the original GLIBC_TUNABLES across the restart: "-" when it was unset, else "=" and
// the value.
constexpr const char* kOriginal = "KETRO_ORIGINAL_GLIBC_TUNABLES";

/// Puts GLIBC_TUNABLES back as `original` (in kOriginal's form) records it, and drops kOriginal.
void restoreTunables(const std::string& original) {
    // A saved "=" form carries the value after it, so "=foo" restores "foo" and a bare "="
    // restores an empty value; "-" or anything else unsets the variable.
    if (original.starts_with('=')) {
        ::setenv(kTunables, original.c_str() + 1, 1);
    } else {
        ::unsetenv(kTunables);
    }
    ::unsetenv(kOriginal);
}

std::string kernelMode() {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

std::optional<std::string> tunablesWithHugePages(const char* current) {
    if (current == nullptr || current[0] == '\0') {
        return std::string(kSetting) + "=1";
    }
    const std::string_view value(current);
    // Any mention of the setting, "=0" as much as "=1", is taken as the user's choice and left
    // untouched.
    if (value.find(kSetting) != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(value) + ":" + std::string(kSetting) + "=1";
}

bool hugePagesOnRequest(std::string_view mode) noexcept {
    return mode.find("[madvise]") != std::string_view::npos;
}

bool glibcHasHugePageTunable(std::string_view version) noexcept {
    int major = 0;
    int minor = 0;
    const char* const end = version.data() + version.size();
    const auto [afterMajor, majorError] = std::from_chars(version.data(), end, major);
    // A version with no dot, such as "2", is refused; "2.35.1" parses as major 2 and minor 35, the
    // text after the minor being ignored.
    if (majorError != std::errc() || afterMajor == end || *afterMajor != '.') {
        return false;
    }
    const auto [afterMinor, minorError] = std::from_chars(afterMajor + 1, end, minor);
    if (minorError != std::errc()) {
        return false;
    }
    return major > 2 || (major == 2 && minor >= 35);
}

HugePageMalloc restartWithHugePageMalloc(char** argv, bool wanted) noexcept {
    try {
        // Checked before `wanted`, so a restarted process restores its environment and returns
        // active even when the caller now wants no restart.
        if (const char* original = std::getenv(kOriginal); original != nullptr) {
            restoreTunables(original);
            return HugePageMalloc::active;
        }
        if (!wanted) {
            return HugePageMalloc::notWanted;
        }
        if (::getauxval(AT_SECURE) != 0 || !glibcHasHugePageTunable(::gnu_get_libc_version()) ||
            !hugePagesOnRequest(kernelMode())) {
            return HugePageMalloc::unavailable;
        }
        const char* current = std::getenv(kTunables);
        const std::optional<std::string> tunables = tunablesWithHugePages(current);
        if (!tunables) {
            return HugePageMalloc::userChoice;
        }
        // E.g. an unset variable saves "-", and "glibc.malloc.check=3" saves
        // "=glibc.malloc.check=3".
        const std::string saved = current == nullptr ? std::string("-") : "=" + std::string(current);
        if (::setenv(kOriginal, saved.c_str(), 1) != 0 || ::setenv(kTunables, tunables->c_str(), 1) != 0) {
            restoreTunables(saved);
            return HugePageMalloc::restartFailed;
        }
        ::execv("/proc/self/exe", argv);
        // execv returns only on failure; the environment is put back so that this process runs on
        // as it started.
        restoreTunables(saved);
        return HugePageMalloc::restartFailed;
    } catch (...) {
        // Only an allocation can throw here; the program runs on without the setting.
        return HugePageMalloc::restartFailed;
    }
}

}  // namespace ketro
