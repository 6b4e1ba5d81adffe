#pragma once

// Small fixture files made by the tests with ImageMagick and exiftool.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "support/scratch_folder.h"

namespace ketro::test {

/// Runs a program with arguments (no shell parsing of the arguments); true when it exits with 0.
inline bool run(std::initializer_list<std::string> arguments) {
    std::string command;
    for (const std::string& argument : arguments) {
        std::string quoted = "'";
        for (char c : argument) {
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        command += quoted + "' ";
    }
    command += ">/dev/null 2>&1";
    return std::system(command.c_str()) == 0;  // NOLINT: test helper
}

using ketro::testing::ScratchFolder;

/// Writes a small JPEG (grey gradient) of the given size.
inline bool makeJPEG(const std::filesystem::path& path, int width = 16, int height = 8) {
    return run({"convert", "-size", std::to_string(width) + "x" + std::to_string(height),
                "gradient:white-black", "-quality", "90", path.string()});
}

/// Runs exiftool on `path` with the given tag assignments, in place.
inline bool exiftool(const std::filesystem::path& path, std::initializer_list<std::string> assignments) {
    std::string command = "exiftool -q -q -overwrite_original";
    for (const std::string& assignment : assignments) {
        std::string quoted = "'";
        for (char c : assignment) {
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        command += " " + quoted + "'";
    }
    command += " '" + path.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;  // NOLINT: test helper
}

/// What a shell command line prints on its standard output ("" when it cannot be started).
inline std::string commandOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, n);
        }
        ::pclose(pipe);
    }
    return output;
}

/// The output of exiftool for one file: "-s -s -s -TAG" style queries, one value per line.
inline std::string exiftoolRead(const std::filesystem::path& path, const std::string& tag) {
    const std::string command = "exiftool -s -s -s -n '" + tag + "' '" + path.string() + "' 2>/dev/null";
    std::string output = commandOutput(command);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
        output.pop_back();
    }
    return output;
}

/// What exiftool reads of each of `tags` ("-TAG", "-n": numbers as stored) in one run, one value
/// each: "-" for a tag the file does not have.
inline std::vector<std::string> exiftoolReadAll(const std::filesystem::path& path,
                                                std::initializer_list<std::string> tags) {
    std::string command = "exiftool -s -s -s -n -f";
    for (const std::string& tag : tags) {
        command += " '" + tag + "'";
    }
    command += " '" + path.string() + "' 2>/dev/null";
    const std::string output = commandOutput(command);
    std::vector<std::string> values;
    for (std::size_t start = 0; start < output.size();) {
        const std::size_t end = output.find('\n', start);
        values.push_back(output.substr(start, end - start));
        start = end == std::string::npos ? output.size() : end + 1;
    }
    return values;
}

inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));  // NOLINT
}

}  // namespace ketro::test
