#pragma once

#include <cstdio>

#include "platform/unique_fd.h"

namespace ketro {

/// Keeps the codec libraries' own diagnostics off the user's terminal.
///
/// C libraries (libjxl, libde265, x265, ...) print their failure lines to descriptor 2 whatever
/// their callers ask. While an object lives, descriptor 2 points at /dev/null, and the program's
/// own messages go to `stream()`, which writes to the standard error the program started with.
/// In sanitizer builds the sanitizers' reports are sent to that original standard error too, so
/// they are never lost. The destructor puts descriptor 2 back.
///
/// Descriptor 2 belongs to the whole process: create one object, on the main thread, around the
/// part of a run that calls the libraries (other threads may run then). When /dev/null or a spare
/// descriptor cannot be had, nothing is diverted and `stream()` is stderr. Never throws.
class StandardErrorDiversion final {
  public:
    StandardErrorDiversion() noexcept;
    ~StandardErrorDiversion();
    StandardErrorDiversion(const StandardErrorDiversion&) = delete;
    StandardErrorDiversion& operator=(const StandardErrorDiversion&) = delete;

    /// Whether descriptor 2 is pointed elsewhere now.
    [[nodiscard]] bool active() const noexcept { return original_ != nullptr; }
    /// Where the program's own messages go: the original standard error.
    [[nodiscard]] std::FILE* stream() const noexcept { return original_ != nullptr ? original_ : stderr; }

  private:
    std::FILE* original_ = nullptr;
};

}  // namespace ketro
