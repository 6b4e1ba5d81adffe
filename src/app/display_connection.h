#pragma once

#include <chrono>
#include <memory>

struct xcb_connection_t;

namespace ketro {

/// A connection to the X display that the toolkit is about to open, held for as long as this lives.
///
/// The toolkit ends the process with SIGABRT when its first connection to the display fails. A
/// virtual X server resets when its last client leaves and refuses connections while it resets, so
/// a start that comes just as another program ends can meet that. Connecting here first, with a few
/// retries, and staying connected until the toolkit has its own connection (the server then has a
/// client and does not reset) gets past it; a display that never answers can be reported, and the
/// program ends with a status instead of an abort.
class DisplayConnection final {
  public:
    enum class Status {
        /// The toolkit will not use X11 (another platform is chosen, or no display is named).
        notNeeded,
        connected,
        /// Every attempt failed.
        unreachable,
    };

    /// Tries up to `attempts` times, `pause` apart, when the environment (QT_QPA_PLATFORM, DISPLAY,
    /// XDG_SESSION_TYPE) means the toolkit will connect to an X display.
    DisplayConnection(int attempts, std::chrono::milliseconds pause);
    ~DisplayConnection();
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;

    [[nodiscard]] Status status() const noexcept { return status_; }

  private:
    struct Disconnect {
        void operator()(xcb_connection_t* connection) const noexcept;
    };
    std::unique_ptr<xcb_connection_t, Disconnect> connection_;
    Status status_ = Status::notNeeded;
};

}  // namespace ketro
