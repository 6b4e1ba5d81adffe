#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace ketro {

/// A read-only memory mapping of a whole regular file. Opening refuses anything that is not a
/// regular file (FIFOs, devices, directories) without blocking, and empty files. Move-only; the
/// mapping is released on destruction. Never throws except std::bad_alloc. One owner at a time.
class MappedFile final {
  public:
    [[nodiscard]] static std::optional<MappedFile> open(const std::filesystem::path& path) noexcept;

    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    ~MappedFile();

    [[nodiscard]] const std::uint8_t* data() const noexcept { return data_; }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    /// The permission bits of the file when it was opened.
    [[nodiscard]] unsigned mode() const noexcept { return mode_; }

  private:
    MappedFile(const std::uint8_t* data, std::size_t size, unsigned mode) noexcept
        : data_(data), size_(size), mode_(mode) {}
    void release() noexcept;

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    unsigned mode_ = 0;
};

}  // namespace ketro
