#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ketro {

/// What restartWithHugePageMalloc found.
enum class HugePageMalloc {
    active,        ///< this process was restarted with the setting; its environment is the original one
    userChoice,    ///< GLIBC_TUNABLES already says what malloc does with huge pages: left as it is
    unavailable,   ///< the kernel, the C library or a secure-execution start rules it out
    notWanted,     ///< the caller asked for no restart
    restartFailed  ///< the program could not be started again: it runs on without the setting
};

/// Converting an image touches hundreds of megabytes of fresh memory in the codec libraries'
/// buffers, and with 4 KiB pages a large share of a conversion goes to page faults. Where the
/// kernel backs only memory that asks for it with transparent huge pages (mode "madvise"), glibc's
/// malloc asks for it when its `glibc.malloc.hugetlb=1` tunable is set; tunables are read once at
/// process start, so this restarts the program (same executable, arguments and process) with the
/// tunable added to GLIBC_TUNABLES. The restarted process puts its environment back as it was,
/// so nothing started from it inherits the setting. What the program does is unchanged.
///
/// Call first thing in main(), before any thread exists. Returns only in the restarted process or
/// where no restart is made. With `wanted` false (a run too small for huge pages to pay for the
/// restart) nothing is restarted; a restarted process still puts its environment back.
HugePageMalloc restartWithHugePageMalloc(char** argv, bool wanted = true) noexcept;

/// The GLIBC_TUNABLES value that adds the huge-page setting to `current` (null: unset), or
/// nothing when `current` already sets it. Pure.
[[nodiscard]] std::optional<std::string> tunablesWithHugePages(const char* current);

/// Whether the kernel's transparent huge page mode (the text of
/// /sys/kernel/mm/transparent_hugepage/enabled) gives huge pages only to memory that asks. Pure.
[[nodiscard]] bool hugePagesOnRequest(std::string_view kernelMode) noexcept;

/// Whether glibc `version` ("2.36") reads the huge-page tunable (2.35 and later). Pure.
[[nodiscard]] bool glibcHasHugePageTunable(std::string_view version) noexcept;

}  // namespace ketro
