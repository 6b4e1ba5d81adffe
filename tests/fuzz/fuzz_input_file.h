#pragma once

// Support for fuzz entries whose reader only takes a path: the input bytes are written to one
// file per process under the temporary folder, removed again when the process ends.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace ketro::fuzz {

class FuzzInputFile final {
  public:
    explicit FuzzInputFile(const std::string& extension) {
        std::error_code error;
        auto folder = std::filesystem::temp_directory_path(error);
        if (error) {
            folder = "/tmp";
        }
        path_ = folder / ("ketro-fuzz-" + std::to_string(::getpid()) + extension);
    }
    ~FuzzInputFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    FuzzInputFile(const FuzzInputFile&) = delete;
    FuzzInputFile& operator=(const FuzzInputFile&) = delete;

    /// Replaces the file's content with `data`; false when it cannot be written.
    [[nodiscard]] bool write(const std::uint8_t* data, std::size_t size) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return static_cast<bool>(out);
    }

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace ketro::fuzz
