#include "settings/file_kind_error.h"

#include <sys/stat.h>

#include <string>

namespace ketro {
namespace {

enum class NotAFile { namedPipe = 1, socket, device, other };

/// The reasons in the words of the system's own messages ("Is a directory").
class FileKindCategory final : public std::error_category {
  public:
    [[nodiscard]] const char* name() const noexcept override { return "file kind"; }
    [[nodiscard]] std::string message(int value) const override {
        switch (static_cast<NotAFile>(value)) {
            case NotAFile::namedPipe:
                return "Is a named pipe";
            case NotAFile::socket:
                return "Is a socket";
            case NotAFile::device:
                return "Is a device";
            case NotAFile::other:
                break;
        }
        return "Is not a regular file";
    }
};

const std::error_category& fileKindCategory() {
    static const FileKindCategory category;
    return category;
}

std::error_code notAFile(NotAFile kind) {
    return {static_cast<int>(kind), fileKindCategory()};
}

}  // namespace

std::error_code fileKindError(mode_t mode) {
    if (S_ISREG(mode)) {
        return {};
    }
    if (S_ISDIR(mode)) {
        return std::make_error_code(std::errc::is_a_directory);
    }
    if (S_ISFIFO(mode)) {
        return notAFile(NotAFile::namedPipe);
    }
    if (S_ISSOCK(mode)) {
        return notAFile(NotAFile::socket);
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return notAFile(NotAFile::device);
    }
    return notAFile(NotAFile::other);
}

}  // namespace ketro
