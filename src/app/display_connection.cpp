#include "app/display_connection.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>
#include <thread>

namespace ketro {
namespace {

/// Whether the toolkit's platform will be X11: QT_QPA_PLATFORM names xcb (alone), or is unset in a
/// session that is not a Wayland one; and a display is named.
bool usesX11() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') {
        return false;
    }
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && platform[0] != '\0') {
        const std::string_view chosen(platform);
        return chosen == "xcb" || chosen.starts_with("xcb:");
    }
    const char* session = std::getenv("XDG_SESSION_TYPE");
    return session == nullptr || std::string_view(session) != "wayland";
}

}  // namespace

void DisplayConnection::Disconnect::operator()(xcb_connection_t* connection) const noexcept {
    xcb_disconnect(connection);
}

DisplayConnection::DisplayConnection(int attempts, std::chrono::milliseconds pause) {
    if (!usesX11()) {
        return;
    }
    status_ = Status::unreachable;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) {
            std::this_thread::sleep_for(pause);
        }
        // A failed connect still returns an object, in an error state, to be freed like any other.
        connection_.reset(xcb_connect(nullptr, nullptr));
        if (xcb_connection_has_error(connection_.get()) == 0) {
            status_ = Status::connected;
            return;
        }
        connection_.reset();
    }
}

DisplayConnection::~DisplayConnection() = default;

}  // namespace ketro
