/*
 * Sends descriptor 2 to /dev/null for the object's lifetime and keeps a stream on the standard
 * error the program started with. The constructor flushes stderr and copies descriptor 2 to a
 * spare close-on-exec descriptor. It wraps that copy in an unbuffered FILE and only then points
 * descriptor 2 at /dev/null. The destructor flushes, copies the kept descriptor back onto 2 and
 * closes the stream. In sanitizer builds the sanitizers' report descriptor follows each switch.
 */
#include "platform/standard_error_diversion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(undefined_behavior_sanitizer)
#define KETRO_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KETRO_SANITIZED 1
#endif

#ifdef KETRO_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace ketro {

namespace {

constexpr int kStandardError = 2;

/// Sends the sanitizers' reports to `fd` (a no-op in ordinary builds).
void reportSanitizerFindingsTo([[maybe_unused]] int fd) noexcept {
#ifdef KETRO_SANITIZED
    // The sanitizer call takes the descriptor number packed into a pointer, so the int goes
    // through intptr_t first.
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
#endif
}

}  // namespace

StandardErrorDiversion::StandardErrorDiversion() noexcept {
    // Anything still buffered in stderr must reach the real standard error now; flushed later, it
    // would land in /dev/null.
    std::fflush(stderr);
    // The copy gets the lowest free number at or above 3, so it can never be 0, 1 or 2, and it
    // closes on exec.
    UniqueFd original(::fcntl(kStandardError, F_DUPFD_CLOEXEC, kStandardError + 1));
    const UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!original || !null) {
        return;
    }
    std::FILE* stream = ::fdopen(original.get(), "w");
    if (stream == nullptr) {
        return;
    }
    (void)original.release();  // the stream owns it now
    // Closing the stream here also closes the copied descriptor it now owns, and descriptor 2 is
    // left untouched.
    if (::dup2(null.get(), kStandardError) < 0) {
        std::fclose(stream);
        return;
    }
    // Unbuffered like stderr, so each message is written out at once.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    original_ = stream;
    reportSanitizerFindingsTo(::fileno(stream));
}

StandardErrorDiversion::~StandardErrorDiversion() {
    if (original_ == nullptr) {
        return;
    }
    std::fflush(stderr);
    (void)::dup2(::fileno(original_), kStandardError);
    reportSanitizerFindingsTo(kStandardError);
    std::fclose(original_);
}

}  // namespace ketro
