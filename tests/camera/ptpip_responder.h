#pragma once

// A small PTP/IP camera on the loopback interface, so that the camera code runs through
// libgphoto2's real PTP driver without hardware. It serves the files below one folder as a single
// storage (folders as associations, files as objects) and knows only what a browsing initiator
// asks: the connection handshake, device and storage information, object handles and object
// information, whole objects and thumbnails, and the session. Switches make it misbehave the ways
// a real camera does: a slow catalogue, "device busy" on the first opens, an open that is never
// answered, a transfer that fails, and a connection that drops in the middle of a transfer.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

namespace ketro::testing {

class PtpIpResponder final {
  public:
    struct Options {
        /// Every folder and file below it (sorted by name) is an object of the one storage.
        std::filesystem::path root;
        /// Each object information answer waits this long first: a slow catalogue. Keep it below
        /// the initiator's per-read timeout (2.5 s in libgphoto2).
        std::chrono::milliseconds objectInfoDelay{0};
        /// The first N initiators (connections) that open a session get "device busy" for every
        /// attempt; the ones after them open normally.
        int busyOpens = 0;
        /// The first N initiators never get an answer to opening a session (the connection stays
        /// up, silent). They come before the busy ones.
        int silentOpens = 0;
        /// Asking for the object of this name is answered with a general error and no data.
        std::string failTransferOf;
        /// The object of this name is sent half-way, then both connections are closed.
        std::string dropTransferOf;
        /// Thumbnail bytes (JPEG) by object name; objects not listed have no thumbnail.
        std::map<std::string, std::string> thumbnails;
        /// The responder stops by itself after this long, whatever the test does.
        std::chrono::seconds lifetime{180};
    };

    /// Listens on an ephemeral port of 127.0.0.1 and serves on a thread of its own; throws
    /// std::runtime_error when the socket cannot be set up.
    explicit PtpIpResponder(Options options);
    PtpIpResponder(const PtpIpResponder&) = delete;
    PtpIpResponder& operator=(const PtpIpResponder&) = delete;
    /// Stops serving (closing every connection) and joins the thread.
    ~PtpIpResponder();

    /// libgphoto2's port path of this camera: command and event connections on the same port.
    [[nodiscard]] std::string portPath() const;

    /// Stops serving now: open connections are closed, later connections refused.
    void stop();

    /// How many initiators connected, how many session opens they asked for, and how many
    /// sessions opened.
    [[nodiscard]] int initiators() const noexcept { return initiators_.load(); }
    [[nodiscard]] int openRequests() const noexcept { return openRequests_.load(); }
    [[nodiscard]] int sessionsOpened() const noexcept { return sessionsOpened_.load(); }
    /// How many object transfers (GetObject) were asked for.
    [[nodiscard]] int transferRequests() const noexcept { return transferRequests_.load(); }

  private:
    struct Object {
        std::uint32_t handle = 0;
        std::uint32_t parent = 0;  // 0: at the root of the storage
        bool folder = false;
        std::string name;
        std::filesystem::path path;
        std::uint64_t size = 0;
    };
    struct Packet {
        std::uint32_t type = 0;
        std::string payload;
    };
    class Connection;

    void collect(const std::filesystem::path& folder, std::uint32_t parent, int depth);
    void serve();
    void serveInitiator(UniqueFd command);
    /// Answers one operation; false when the connection is to be closed.
    [[nodiscard]] bool answer(Connection& connection, const Packet& request);
    [[nodiscard]] bool sendObject(Connection& connection, std::uint32_t transaction, const Object& object);
    [[nodiscard]] const Object* find(std::uint32_t handle) const;
    [[nodiscard]] bool stopping() const noexcept;
    /// Waits `delay` unless the responder stops first; false when it stops.
    [[nodiscard]] bool pause(std::chrono::milliseconds delay);

    Options options_;
    std::vector<Object> objects_;
    UniqueFd listener_;
    std::uint16_t port_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    std::atomic<bool> stop_{false};
    std::mutex pauseMutex_;
    std::condition_variable pauseWake_;
    std::atomic<int> initiators_{0};
    std::atomic<int> openRequests_{0};
    std::atomic<int> sessionsOpened_{0};
    std::atomic<int> transferRequests_{0};
    std::thread thread_;
};

}  // namespace ketro::testing
