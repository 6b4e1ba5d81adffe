#pragma once

// Child processes for tests: a built program started as a user would start it, or a piece of a
// test run apart, for work that may end the process it runs in (a C library that aborts or
// crashes), so that the test can still look at what it left behind.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace ketro::testing {

/// How a child process ended: by exiting with `code`, or by the signal `signal`.
struct ChildEnd {
    bool exited = false;
    int code = -1;
    int signal = 0;
    /// The child could not be started or waited for.
    bool lost = false;
};

/// Waits for the child `pid` to end and says how.
[[nodiscard]] inline ChildEnd waitForChild(pid_t pid) {
    ChildEnd end;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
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

/// Where a started program's standard output and error go: each to a file, created or emptied
/// ("/dev/null" drops it), or, where the path is empty, to the test's own stream.
struct ProgramOutput {
    std::filesystem::path out = {};
    std::filesystem::path err = {};
};

/// Starts `program` with `arguments` (its first argument is `program` itself), its output going
/// where `output` says and its environment `environment` ("NAME=value" entries; the test's own
/// when absent). Returns its process id for `waitForChild`, or -1 when it could not be started.
[[nodiscard]] inline pid_t startProgram(
    const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const ProgramOutput& output, const std::optional<std::vector<std::string>>& environment = std::nullopt) {
    std::vector<std::string> argumentTexts{program.string()};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argumentTexts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environmentTexts;
    if (environment) {
        environmentTexts = *environment;
    } else {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            environmentTexts.emplace_back(*entry);
        }
    }
    std::vector<char*> envp;
    for (std::string& text : environmentTexts) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    struct FileActions {
        FileActions() { ::posix_spawn_file_actions_init(&actions); }
        ~FileActions() { ::posix_spawn_file_actions_destroy(&actions); }
        FileActions(const FileActions&) = delete;
        FileActions& operator=(const FileActions&) = delete;
        posix_spawn_file_actions_t actions{};
    } files;
    constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC;
    if (!output.out.empty()) {
        ::posix_spawn_file_actions_addopen(&files.actions, STDOUT_FILENO, output.out.c_str(), kFlags, 0644);
    }
    if (!output.err.empty()) {
        ::posix_spawn_file_actions_addopen(&files.actions, STDERR_FILENO, output.err.c_str(), kFlags, 0644);
    }
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), &files.actions, nullptr, argv.data(), envp.data()) != 0) {
        return -1;
    }
    return pid;
}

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
    return waitForChild(child);
}

}  // namespace ketro::testing
