#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace ketro {

/// A folder of this process's own (mode 0700, made with mkdtemp as "<prefix>XXXXXX" inside a
/// parent), removed with everything in it when the object goes away, on every path. A failure to
/// remove it is ignored. Move-only; one object belongs to one thread at a time.
class PrivateFolder final {
  public:
    /// Creates the folder in `parent`; nothing, with `error` set, on failure.
    [[nodiscard]] static std::optional<PrivateFolder> create(const std::filesystem::path& parent,
                                                             std::string_view prefix, std::error_code& error);

    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    PrivateFolder(PrivateFolder&& other) noexcept;
    PrivateFolder& operator=(PrivateFolder&& other) noexcept;
    ~PrivateFolder();

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

  private:
    explicit PrivateFolder(std::filesystem::path path) noexcept : path_(std::move(path)) {}
    void remove() noexcept;

    std::filesystem::path path_;
};

}  // namespace ketro
