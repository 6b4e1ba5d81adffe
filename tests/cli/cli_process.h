/*
 * Helpers that start a program or a shell command and collect its exit code and output for the CLI
 * tests. runProgram builds one shell line with every word quoted by shellQuote, sends standard
 * output and error to files in the scratch folder, reads them back with readAll and then deletes
 * them. runShell reads standard output through a pipe instead. Both report -1 as the exit code
 * when the process did not exit normally.
 */
#pragma once

// Runs the built ketroconvert-cli (or any command) and captures what it prints.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ketro::testing {

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            // A quote cannot appear inside single quotes, so it closes the quoted run, adds an
            // escaped quote and reopens it: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

inline std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

/// Runs `program` with `arguments` (each quoted for the shell) and an optional environment prefix
/// such as "LC_ALL=de_DE.UTF-8".
inline ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                                const std::filesystem::path& scratch, const std::string& environment = {}) {
    const auto outPath = scratch / "stdout.txt";
    const auto errPath = scratch / "stderr.txt";
    std::string command = environment.empty() ? "" : environment + " ";
    command += shellQuote(program);
    for (const auto& argument : arguments) {
        command += " " + shellQuote(argument);
    }
    // Input from /dev/null keeps the program from waiting on the test's terminal; the two capture
    // files have fixed names, so each call overwrites them.
    command += " >" + shellQuote(outPath.string()) + " 2>" + shellQuote(errPath.string()) + " </dev/null";
    const int status = std::system(command.c_str());
    ProcessResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readAll(outPath);
    result.err = readAll(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return result;
}

/// Runs a shell command line; returns its exit code and standard output.
inline ProcessResult runShell(const std::string& commandLine) {
    ProcessResult result;
    // Standard error is dropped, so only standard output reaches the pipe.
    FILE* pipe = popen((commandLine + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.out.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace ketro::testing
