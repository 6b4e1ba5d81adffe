#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace ketro {

namespace source_bytes_detail {
/// Frees a heap buffer or unmaps a mapping.
struct Release {
    bool mapped = false;
    std::size_t size = 0;
    void operator()(std::uint8_t* data) const noexcept;
};
}  // namespace source_bytes_detail

/// The bytes of a source file in memory: either an ordinary heap buffer, or an anonymous private
/// mapping of the file's size in which only the parts that were read occupy memory (pages never
/// written read as zeros and cost no resident memory). Move-only; frees what it owns.
class SourceBytes final {
  public:
    SourceBytes() noexcept = default;
    SourceBytes(SourceBytes&& other) noexcept
        : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}
    SourceBytes& operator=(SourceBytes&& other) noexcept {
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
        return *this;
    }
    SourceBytes(const SourceBytes&) = delete;
    SourceBytes& operator=(const SourceBytes&) = delete;
    ~SourceBytes() = default;

    /// `size` bytes on the heap, not zero-filled (the caller writes every byte). A large buffer sits
    /// on huge pages where the program's malloc puts it there (platform/huge_page_advice.h).
    /// Throws std::bad_alloc.
    [[nodiscard]] static SourceBytes allocate(std::size_t size);

    /// `size` bytes of an anonymous private mapping that reserves no memory up front: only pages
    /// written to are backed, the rest read as zeros. Huge pages are refused for it, so writing one
    /// page never backs its 2 MiB neighbourhood. None when the mapping fails or `size` is 0.
    [[nodiscard]] static std::optional<SourceBytes> mapSparse(std::size_t size);

    [[nodiscard]] std::uint8_t* data() noexcept { return data_.get(); }
    [[nodiscard]] const std::uint8_t* data() const noexcept { return data_.get(); }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    [[nodiscard]] const std::uint8_t* begin() const noexcept { return data_.get(); }
    [[nodiscard]] const std::uint8_t* end() const noexcept { return data_.get() + size_; }

    /// Makes a mapping read-only once it is filled, so no reader can back a page by writing to
    /// it; a heap buffer stays as it is.
    void seal() noexcept;

  private:
    using Release = source_bytes_detail::Release;

    SourceBytes(std::uint8_t* data, std::size_t size, bool mapped) noexcept
        : data_(data, Release{mapped, size}), size_(size) {}

    std::unique_ptr<std::uint8_t, Release> data_;
    std::size_t size_ = 0;
};

}  // namespace ketro
