#pragma once

// Runs a piece of a test in a child process, for work that may end the process it runs in (a C
// library that aborts or crashes), so that the test can still look at what it left behind.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>

namespace ketro::testing {

/// How a child process ended: by exiting with `code`, or by the signal `signal`.
struct ChildEnd {
    bool exited = false;
    int code = -1;
    int signal = 0;
    /// The child could not be started or waited for.
    bool lost = false;
};

/// The exit code of a child whose `body` threw.
inline constexpr int kChildThrew = 125;

/// Runs `body` in a forked child and waits for it. The child ends with `body`'s value as its
/// exit code (kChildThrew if it throws) and never returns into the caller: no destructor or exit
/// handler of the parent's objects runs there, so scratch folders stay the parent's. `body` runs
/// on the child's only thread and must not wait for the parent's threads; a child that runs for
/// `limitSeconds` is ended by SIGALRM.
[[nodiscard]] inline ChildEnd runInChildProcess(const std::function<int()>& body,
                                                unsigned limitSeconds = 300) {
    // Nothing buffered before the fork may be written twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ChildEnd end;
    if (child < 0) {
        end.lost = true;
        return end;
    }
    if (child == 0) {
        ::alarm(limitSeconds);
        int code = kChildThrew;
        try {
            code = body();
        } catch (...) {
            code = kChildThrew;
        }
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            end.lost = true;
            return end;
        }
    }
    if (WIFEXITED(status)) {
        end.exited = true;
        end.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    }
    return end;
}

}  // namespace ketro::testing
