#pragma once

// The entries of a user's that a write of the program's own file must never replace with a plain
// file: what a link in the file's place (a set of dotfiles) may lead to, or what stands there itself.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ketro::testing {

/// One kind of entry: `make` puts it at a path whose folder exists, or answers false where it cannot
/// be made without risk to the machine (then the case is left out).
struct SpecialEntry {
    const char* name;
    std::function<bool(const std::filesystem::path& place)> make;
    /// The system's reason when a file is written there: "Is a named pipe", "Too many levels of ...".
    std::string reason;
};

/// A named pipe, a socket, a device (as a user links a program's file to /dev/null to stop its
/// saving) and a link that leads back to itself through another.
inline std::vector<SpecialEntry> specialEntries() {
    return {
        {"a named pipe",
         [](const std::filesystem::path& place) {
             if (::mkfifo(place.c_str(), 0600) != 0) {
                 throw std::runtime_error("mkfifo failed");
             }
             return true;
         },
         "Is a named pipe"},
        {"a socket",
         [](const std::filesystem::path& place) {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             if (place.string().size() >= sizeof(address.sun_path)) {
                 throw std::runtime_error("socket path too long");
             }
             std::strcpy(address.sun_path, place.c_str());
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             const bool bound =
                 fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
             if (fd >= 0) {
                 ::close(fd);  // the socket's entry stays
             }
             if (!bound) {
                 throw std::runtime_error("bind failed");
             }
             return true;
         },
         "Is a socket"},
        {"a device",
         [](const std::filesystem::path& place) {
             // A node of the test's own (the null device's numbers) where the test may make one:
             // there a write that replaced the device would reach nothing of the machine's. Elsewhere
             // a link to /dev/null, which only the system's administrator could replace.
             if (::mknod(place.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
                 return true;
             }
             if (::geteuid() == 0) {
                 return false;  // the administrator's write could replace /dev/null itself
             }
             std::filesystem::create_symlink("/dev/null", place);
             return true;
         },
         "Is a device"},
        {"a link loop",
         [](const std::filesystem::path& place) {
             const std::filesystem::path other = place.string() + ".loop";
             std::filesystem::create_symlink(other.filename(), place);
             std::filesystem::create_symlink(place.filename(), other);
             return true;
         },
         std::make_error_code(std::errc::too_many_symbolic_link_levels).message()},
    };
}

/// What the system says of an entry and of what it leads to, to compare before and after a write.
struct EntryState {
    struct stat own {};
    struct stat reached {};
    bool reaches = false;
    std::string linkTarget;

    [[nodiscard]] static EntryState of(const std::filesystem::path& path) {
        EntryState state;
        if (::lstat(path.c_str(), &state.own) != 0) {
            throw std::runtime_error("lstat failed: " + path.string());
        }
        state.reaches = ::stat(path.c_str(), &state.reached) == 0;
        std::error_code error;
        state.linkTarget = std::filesystem::read_symlink(path, error).string();
        return state;
    }

    /// The same entry, leading to the same thing of the same kind and size, last written at the same
    /// time (a device shared with every other process, such as /dev/null, aside).
    [[nodiscard]] bool operator==(const EntryState& other) const {
        const auto same = [](const struct stat& a, const struct stat& b) {
            const bool sameTime = S_ISCHR(a.st_mode) || (a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
                                                         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec);
            return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode &&
                   a.st_rdev == b.st_rdev && a.st_size == b.st_size && sameTime;
        };
        return same(own, other.own) && reaches == other.reaches &&
               (!reaches || same(reached, other.reached)) && linkTarget == other.linkTarget;
    }
};

}  // namespace ketro::testing
