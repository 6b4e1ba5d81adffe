#pragma once

#include <cstddef>
#include <optional>

namespace ketro {

/// Raises the process's soft limit on open files (RLIMIT_NOFILE) to its hard limit, for programs
/// that may hold many files open at once (a file held per waiting result) and never use select().
/// A limit that cannot be raised stays as it was: callers cope with any limit
/// (spareFileDescriptors). Call once at start, before other threads exist.
void raiseOpenFileLimit() noexcept;

/// How many more files the process can open now: the soft limit less the descriptors open (counted
/// in /proc/self/fd). None when either cannot be read. A snapshot: other threads may open or close
/// files at any moment. Any thread.
[[nodiscard]] std::optional<std::size_t> spareFileDescriptors() noexcept;

}  // namespace ketro
