#pragma once

#include <functional>

namespace ketro {

/// The steps at which AtomicFile touches the file system.
enum class WriteStep {
    create,  ///< making the temporary (or opening an unnamed file to rewrite it in place)
    write,   ///< one write() of bytes
    flush,   ///< fsync() before a commit
    name,    ///< giving the finished file its name (linkat, rename)
};

/// A seam for tests: while an object lives, each AtomicFile step on the calling thread first asks
/// `decide`, which returns an errno value to fail that step with (ENOSPC, EIO, ...) or 0 to let it
/// run. Only the creating thread is affected; objects nest (the innermost decides). Outside tests
/// no object exists and every step runs. Never throws.
class WriteFaultInjection final {
  public:
    using Decide = std::function<int(WriteStep)>;

    explicit WriteFaultInjection(Decide decide) noexcept;
    ~WriteFaultInjection();
    WriteFaultInjection(const WriteFaultInjection&) = delete;
    WriteFaultInjection& operator=(const WriteFaultInjection&) = delete;

    /// The errno value the calling thread's step must fail with; 0 when it runs normally.
    [[nodiscard]] static int faultAt(WriteStep step) noexcept;

  private:
    Decide decide_;
    WriteFaultInjection* previous_;
};

}  // namespace ketro
