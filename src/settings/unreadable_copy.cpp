#include "settings/unreadable_copy.h"

#include <string>
#include <string_view>

#include "platform/atomic_file.h"

namespace ketro {
namespace {

/// Enough for every copy a user keeps; beyond it a copy is refused rather than searched for long.
constexpr int kMaxCopies = 1000;

}  // namespace

UnreadableCopy keepUnreadableCopy(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    const std::filesystem::path first = file.string() + ".unreadable";
    std::error_code error;
    std::optional<AtomicFile> copy = AtomicFile::create(first, error);
    if (!copy) {
        return {std::nullopt, error};
    }
    if (const std::error_code written =
            copy->write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
        return {std::nullopt, written};
    }
    for (int number = 1; number <= kMaxCopies; ++number) {
        const std::filesystem::path name =
            number == 1 ? first : std::filesystem::path(first.string() + "." + std::to_string(number));
        const ClaimResult claimed = copy->commitClaiming(name);
        if (claimed.claimed()) {
            return {name, {}};
        }
        if (!claimed.nameTaken()) {
            return {std::nullopt, claimed.error};
        }
    }
    return {std::nullopt, std::make_error_code(std::errc::file_exists)};
}

}  // namespace ketro
