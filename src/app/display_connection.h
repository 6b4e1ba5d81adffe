#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace ketro {

/// The window system the toolkit is to start on, chosen and opened before the toolkit starts.
///
/// The toolkit ends the process with SIGABRT, after lines of its own on standard error, when no
/// platform on its list can be started: an X display or a Wayland compositor that does not answer,
/// a Wayland session without the toolkit's Wayland plugin. This takes the same list the toolkit
/// would (a "-platform" argument, else QT_QPA_PLATFORM, else Wayland first when WAYLAND_DISPLAY is
/// set or XDG_SESSION_TYPE is "wayland", then X11), tries its entries in order and keeps the first
/// that opens, which the toolkit is then told to use (toolkitArguments()), so that it neither fails
/// nor warns about an entry it would skip. When none opens, the program says so in one line
/// (failureLine()) and ends with a status.
///
/// An X display that opens stays connected for as long as this lives. A virtual X server resets
/// when its last client leaves and refuses connections while it resets, so a start that comes just
/// as another program ends can meet that: the X entry is tried `xAttempts` times, `pause` apart,
/// and the connection held until the toolkit has its own (the server then has a client and does
/// not reset). Platforms that need no display (offscreen, minimal, …) are taken as they come.
class DisplayChoice final {
  public:
    /// `argv` as main() got it; nothing in it is changed.
    DisplayChoice(int argc, char** argv, int xAttempts, std::chrono::milliseconds pause);
    ~DisplayChoice();
    DisplayChoice(const DisplayChoice&) = delete;
    DisplayChoice& operator=(const DisplayChoice&) = delete;

    /// Whether an entry can be used.
    [[nodiscard]] bool opened() const noexcept { return failureLine_.empty(); }
    /// When nothing opened: one line, ending in a newline, naming each display tried and why it
    /// failed ("ketroconvert: no display could be opened …"); empty otherwise.
    [[nodiscard]] const std::string& failureLine() const noexcept { return failureLine_; }
    /// The entry of the platform list chosen (as it was written there, options included); empty
    /// when nothing opened.
    [[nodiscard]] const std::string& platform() const noexcept { return platform_; }

    /// `argv` with the chosen platform put in: the value of the first "-platform" replaced, or
    /// "-platform <entry>" added after the program's name. The pointers stay valid while this
    /// lives; the vector ends in a null pointer, which the count leaves out.
    [[nodiscard]] std::vector<char*> toolkitArguments(int argc, char** argv);

    /// Ends the held X connection (once the toolkit has its own).
    void release() noexcept { connection_.reset(); }

  private:
    struct Disconnect {
        void operator()(xcb_connection_t* connection) const noexcept;
    };
    std::unique_ptr<xcb_connection_t, Disconnect> connection_;
    std::string platform_;
    std::string failureLine_;
    std::string platformOption_ = "-platform";
};

/// The toolkit's platform list for the environment and `argv`, in the order it tries them.
[[nodiscard]] std::vector<std::string> toolkitPlatformList(int argc, char** argv);

}  // namespace ketro
