#include "app/display_connection.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <xcb/xcb.h>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

namespace ketro {
namespace {

constexpr std::string_view kNothingNamed =
    "ketroconvert: no display could be opened (neither DISPLAY nor WAYLAND_DISPLAY is set)\n";

/// The variable's value; none when it is not set (an empty value counts as set, as the toolkit
/// counts it).
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

bool named(const char* name) {
    const std::optional<std::string> value = variable(name);
    return value && !value->empty();
}

/// The value after the first `option` in `argv` (also spelt with two dashes); none when absent.
std::optional<std::string> argumentValue(int argc, char** argv, std::string_view option) {
    for (int i = 1; i + 1 < argc; ++i) {
        std::string_view argument(argv[i]);
        if (argument.starts_with("--")) {
            argument.remove_prefix(1);
        }
        if (argument == option) {
            return std::string(argv[i + 1]);
        }
    }
    return std::nullopt;
}

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

/// The plugin name of a list entry ("xcb" of "xcb:option=value"), in lower case.
std::string pluginName(std::string_view entry) {
    return lowerCase(entry.substr(0, entry.find(':')));
}

/// Whether a platform plugin answering to `key` is installed where the toolkit looks for it.
bool platformPluginInstalled(const std::string& key) {
    QStringList folders;
    for (const char* name : {"QT_QPA_PLATFORM_PLUGIN_PATH"}) {
        if (const std::optional<std::string> value = variable(name); value && !value->empty()) {
            folders << QString::fromLocal8Bit(value->c_str());
        }
    }
    if (const std::optional<std::string> paths = variable("QT_PLUGIN_PATH")) {
        for (const QString& path :
             QString::fromLocal8Bit(paths->c_str()).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
            folders << path + QStringLiteral("/platforms");
        }
    }
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    const QString wanted = QString::fromStdString(key);
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& file : dir.entryList({QStringLiteral("*.so")}, QDir::Files)) {
            // Reads the plugin's metadata without loading it.
            const QPluginLoader plugin(dir.filePath(file));
            const QJsonArray keys = plugin.metaData()
                                        .value(QStringLiteral("MetaData"))
                                        .toObject()
                                        .value(QStringLiteral("Keys"))
                                        .toArray();
            for (const QJsonValue& pluginKey : keys) {
                if (pluginKey.toString().compare(wanted, Qt::CaseInsensitive) == 0) {
                    return true;
                }
            }
        }
    }
    return false;
}

/// Tries the Wayland compositor's socket as the client library finds it: WAYLAND_DISPLAY (else
/// "wayland-0"), an absolute path or a name in XDG_RUNTIME_DIR. Empty when it answers, else why not.
std::string waylandFailure() {
    if (named("WAYLAND_SOCKET")) {
        return {};  // a connection handed over by the compositor; taking it is the toolkit's
    }
    // Set but empty names no socket (the client library does not fall back to "wayland-0" then).
    const std::string name = variable("WAYLAND_DISPLAY").value_or("wayland-0");
    if (name.empty()) {
        return "cannot connect to the Wayland display (WAYLAND_DISPLAY is empty)";
    }
    std::string path = name;
    if (name.front() != '/') {
        if (!named("XDG_RUNTIME_DIR")) {
            return "cannot connect to the Wayland display " + name + " (XDG_RUNTIME_DIR is not set)";
        }
        path = *variable("XDG_RUNTIME_DIR") + "/" + name;
    }
    const std::string failure = "cannot connect to the Wayland display " + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        return failure;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return failure;
    }
    const bool connected =
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(socket);
    return connected ? std::string() : failure;
}

}  // namespace

std::vector<std::string> toolkitPlatformList(int argc, char** argv) {
    std::string list;
    if (const std::optional<std::string> chosen = argumentValue(argc, argv, "-platform")) {
        list = *chosen;
    } else if (named("QT_QPA_PLATFORM")) {
        list = *variable("QT_QPA_PLATFORM");
    } else {
        // The toolkit's own order: Wayland first where the session is one, X11 where a display is
        // named, X11 (its default) last otherwise.
        const std::optional<std::string> session = variable("XDG_SESSION_TYPE");
        if (variable("WAYLAND_DISPLAY") || (session && *session == "wayland")) {
            list = "wayland;";
        }
        list += "xcb";
    }
    std::vector<std::string> entries;
    for (std::size_t begin = 0; begin <= list.size();) {
        std::size_t end = list.find(';', begin);
        if (end == std::string::npos) {
            end = list.size();
        }
        if (end > begin) {
            entries.push_back(list.substr(begin, end - begin));
        }
        begin = end + 1;
    }
    return entries;
}

void DisplayChoice::Disconnect::operator()(xcb_connection_t* connection) const noexcept {
    xcb_disconnect(connection);
}

DisplayChoice::DisplayChoice(int argc, char** argv, int xAttempts, std::chrono::milliseconds pause) {
    std::vector<std::string> reasons;
    bool pluginMissing = false;
    const auto note = [&reasons](std::string reason) {
        if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) {
            reasons.push_back(std::move(reason));
        }
    };
    for (const std::string& entry : toolkitPlatformList(argc, argv)) {
        const std::string plugin = pluginName(entry);
        if (plugin == "xcb") {
            const std::optional<std::string> display = argumentValue(argc, argv, "-display");
            const std::string name = display ? *display : variable("DISPLAY").value_or("");
            if (name.empty()) {
                note("DISPLAY is not set");
                continue;
            }
            for (int attempt = 0; attempt < xAttempts && !connection_; ++attempt) {
                if (attempt > 0) {
                    std::this_thread::sleep_for(pause);
                }
                // A failed connect still returns an object, in an error state, to be freed too.
                connection_.reset(xcb_connect(name.c_str(), nullptr));
                if (xcb_connection_has_error(connection_.get()) != 0) {
                    connection_.reset();
                }
            }
            if (!connection_) {
                note("cannot connect to the X display " + name);
                continue;
            }
        } else if (plugin.starts_with("wayland")) {
            if (std::string failure = waylandFailure(); !failure.empty()) {
                note(std::move(failure));
                continue;
            }
            if (!platformPluginInstalled(plugin)) {
                pluginMissing = true;
                note("the toolkit's Wayland platform plugin is not installed (package qt6-wayland)");
                continue;
            }
        }
        platform_ = entry;
        return;
    }
    if (!pluginMissing && !named("DISPLAY") && !named("WAYLAND_DISPLAY") &&
        !argumentValue(argc, argv, "-display")) {
        failureLine_ = kNothingNamed;
        return;
    }
    failureLine_ = "ketroconvert: no display could be opened: ";
    for (std::size_t i = 0; i < reasons.size(); ++i) {
        failureLine_ += (i > 0 ? "; " : "") + reasons[i];
    }
    if (reasons.empty()) {
        failureLine_ += "no platform is named";  // "-platform ''" or QT_QPA_PLATFORM=";"
    }
    failureLine_ += "\n";
}

DisplayChoice::~DisplayChoice() = default;

std::vector<char*> DisplayChoice::toolkitArguments(int argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc);
    bool replaced = false;
    for (int i = 1; i + 1 < argc && !replaced; ++i) {
        std::string_view argument(argv[i]);
        if (argument.starts_with("--")) {
            argument.remove_prefix(1);
        }
        if (argument == "-platform") {
            arguments[static_cast<std::size_t>(i) + 1] = platform_.data();
            replaced = true;
        }
    }
    if (!replaced) {
        arguments.insert(arguments.begin() + (argc > 0 ? 1 : 0), {platformOption_.data(), platform_.data()});
    }
    arguments.push_back(nullptr);
    return arguments;
}

}  // namespace ketro
