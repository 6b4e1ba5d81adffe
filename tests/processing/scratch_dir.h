/*
 * Gives each test a private temporary folder that exists from construction to destruction, plus
 * helpers that write bytes, text or an ImageMagick picture into it. ScratchDir creates the folder
 * with mkdtemp and removes it with all its contents in its destructor; copying is deleted, so one
 * object alone removes a given folder.
 */
#pragma once

// A fresh folder for one test, removed with its contents afterwards, and small helpers to fill it.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ketro::testing {

class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ketro-proc-XXXXXX").string();
        // mkdtemp replaces the XXXXXX inside the string's own buffer, so pattern then holds the
        // created folder's name.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() {
        std::error_code ignored;
        // Owner permissions are added back first so that a folder a test made unwritable can still
        // be removed; errors go to the error_code and are never thrown from the destructor.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

inline void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // Parent folders are created first; the stream is a temporary, closed at the end of the
    // statement.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

/// Makes a small picture with ImageMagick; `extra` goes before the output name.
inline bool makePicture(const std::filesystem::path& path, const std::string& size = "64x48",
                        const std::string& extra = "") {
    std::filesystem::create_directories(path.parent_path());
    const std::string command =
        "convert -size " + size + " gradient:orange-navy " + extra + " '" + path.string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

}  // namespace ketro::testing
