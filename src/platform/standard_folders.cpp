/*
 * Finds per-user folders through a lookup passed in, so tests can supply their own environment.
 * Each XDG folder uses its variable when it is absolute. Otherwise it uses a fixed path under an
 * absolute HOME, and the program's folders add kAppFolderName to that. processEnvironment wraps
 * getenv, and for HOME it asks the password database when the variable is unset, empty or
 * relative. Nothing is created or checked on disk.
 */
#include "platform/standard_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace ketro {

namespace {

std::optional<std::filesystem::path> absoluteVariable(const EnvironmentLookup& env, const std::string& name) {
    std::optional<std::string> value = env(name);
    // Only absolute values count: "" and "rel/dir" both give nothing, so the caller's fallback
    // applies.
    if (!value || value->empty() || value->front() != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(*value);
}

std::optional<std::filesystem::path> baseFolder(const EnvironmentLookup& env, const std::string& variable,
                                                const char* fallbackBelowHome) {
    // Example: XDG_CONFIG_HOME unset and HOME=/home/a gives /home/a/.config; a relative HOME as
    // well gives nothing.
    if (auto folder = absoluteVariable(env, variable)) {
        return folder;
    }
    if (auto home = homeFolder(env)) {
        return *home / fallbackBelowHome;
    }
    return std::nullopt;
}

// An unknown base stays unknown rather than becoming a relative app folder.
std::optional<std::filesystem::path> withAppFolder(std::optional<std::filesystem::path> base) {
    if (!base) {
        return std::nullopt;
    }
    return *base / kAppFolderName;
}

std::optional<std::string> passwdHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it suggests no size; 16384 bytes are used then. An entry larger than
    // the buffer makes getpwuid_r return an error, and that gives nothing.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384U);
    passwd entry{};
    passwd* found = nullptr;
    // A call error, no entry for this user id or a null home field all give nothing.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr) {
        return std::nullopt;
    }
    return std::string(found->pw_dir);
}

}  // namespace

EnvironmentLookup processEnvironment() {
    return [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        // A HOME that is unset, empty or relative names no folder of this user: the password
        // database does. Never a relative path, which would put the user's files wherever the
        // program happens to be started (a shared folder such as /tmp included).
        if (name == "HOME" && (value == nullptr || value[0] != '/')) {
            // This answer is returned even when empty or relative; homeFolder still rejects it
            // through absoluteVariable.
            return passwdHome();
        }
        if (value != nullptr) {
            return std::string(value);
        }
        return std::nullopt;
    };
}

std::optional<std::filesystem::path> homeFolder(const EnvironmentLookup& env) {
    return absoluteVariable(env, "HOME");
}

std::optional<std::filesystem::path> xdgDataHome(const EnvironmentLookup& env) {
    return baseFolder(env, "XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> xdgConfigHome(const EnvironmentLookup& env) {
    return baseFolder(env, "XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> xdgCacheHome(const EnvironmentLookup& env) {
    return baseFolder(env, "XDG_CACHE_HOME", ".cache");
}

std::optional<std::filesystem::path> dataHome(const EnvironmentLookup& env) {
    return withAppFolder(xdgDataHome(env));
}

std::optional<std::filesystem::path> configHome(const EnvironmentLookup& env) {
    return withAppFolder(xdgConfigHome(env));
}

std::optional<std::filesystem::path> cacheHome(const EnvironmentLookup& env) {
    return withAppFolder(xdgCacheHome(env));
}

std::filesystem::path temporaryFolder(const EnvironmentLookup& env) {
    if (auto folder = absoluteVariable(env, "TMPDIR")) {
        return *folder;
    }
    // Reached when TMPDIR is unset, empty or relative.
    return "/tmp";
}

std::vector<std::filesystem::path> iccProfileFolders(const EnvironmentLookup& env) {
    // System folders come first, then the user's. The user's are added only when an absolute base
    // is known, and duplicates are kept.
    std::vector<std::filesystem::path> folders{"/usr/share/color/icc", "/usr/local/share/color/icc"};
    if (auto data = xdgDataHome(env)) {
        folders.push_back(*data / "icc");
    }
    if (auto home = homeFolder(env)) {
        folders.push_back(*home / ".color/icc");
    }
    return folders;
}

}  // namespace ketro
