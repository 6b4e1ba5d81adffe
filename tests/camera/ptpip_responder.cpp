/*
 * A PTP/IP camera on the loopback interface for tests, serving files under a folder through a real
 * initiator such as libgphoto2. The constructor numbers every file and folder below the root as
 * objects, listens on a kernel-chosen port and starts one thread running serve. serve takes one
 * initiator at a time: serveInitiator performs the command and event handshakes, then reads
 * operation requests through a Connection, keeps the session state and applies the silent, busy,
 * delay, failing and dropping options before answer builds each reply. stop() and the lifetime
 * deadline end every waiting loop, and counters record initiators, opens, sessions and transfers
 * for the tests.
 */
#include "ptpip_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <QFile>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <stdexcept>

namespace ketro::testing {
namespace {

using namespace std::chrono_literals;

// PTP/IP packet types.
constexpr std::uint32_t kInitCommandRequest = 1;
constexpr std::uint32_t kInitCommandAck = 2;
constexpr std::uint32_t kInitEventRequest = 3;
constexpr std::uint32_t kInitEventAck = 4;
constexpr std::uint32_t kOperationRequest = 6;
constexpr std::uint32_t kOperationResponse = 7;
constexpr std::uint32_t kStartData = 9;
constexpr std::uint32_t kData = 10;
constexpr std::uint32_t kEndData = 12;
// Probe packets travel only on the event connection, where serveEvents answers them.
constexpr std::uint32_t kProbeRequest = 13;
constexpr std::uint32_t kProbeResponse = 14;

// PTP operations this camera answers.
constexpr std::uint16_t kGetDeviceInfo = 0x1001;
constexpr std::uint16_t kOpenSession = 0x1002;
constexpr std::uint16_t kCloseSession = 0x1003;
constexpr std::uint16_t kGetStorageIDs = 0x1004;
constexpr std::uint16_t kGetStorageInfo = 0x1005;
constexpr std::uint16_t kGetNumObjects = 0x1006;
constexpr std::uint16_t kGetObjectHandles = 0x1007;
constexpr std::uint16_t kGetObjectInfo = 0x1008;
constexpr std::uint16_t kGetObject = 0x1009;
constexpr std::uint16_t kGetThumb = 0x100A;

// PTP response codes.
constexpr std::uint16_t kOk = 0x2001;
constexpr std::uint16_t kGeneralError = 0x2002;
constexpr std::uint16_t kSessionNotOpen = 0x2003;
constexpr std::uint16_t kOperationNotSupported = 0x2005;
constexpr std::uint16_t kInvalidStorageId = 0x2008;
constexpr std::uint16_t kInvalidObjectHandle = 0x2009;
constexpr std::uint16_t kNoThumbnailPresent = 0x2010;
// Sent for OpenSession while the initiator number is within busyOpens, after any silent ones.
constexpr std::uint16_t kDeviceBusy = 0x2019;
// Sent when the same initiator opens a session that is already open; the session counter is not
// bumped again.
constexpr std::uint16_t kSessionAlreadyOpen = 0x201E;

// Object formats.
constexpr std::uint16_t kFormatUndefined = 0x3000;
constexpr std::uint16_t kFormatAssociation = 0x3001;
constexpr std::uint16_t kFormatExifJpeg = 0x3801;
constexpr std::uint16_t kFormatPng = 0x380B;
constexpr std::uint16_t kFormatTiff = 0x380D;
// Used only as the thumbnail format of objects that have a configured thumbnail, never as an
// object format.
constexpr std::uint16_t kFormatJfif = 0x3808;

// The only storage: every object info names it, and GetStorageInfo rejects any other ID.
constexpr std::uint32_t kStorageId = 0x00010001;
constexpr std::uint32_t kAllStorages = 0xFFFFFFFF;
// An all-ones parent asks for the root, which objects_ records as parent 0.
constexpr std::uint32_t kRootParent = 0xFFFFFFFF;
/// A packet larger than this is a broken initiator, not a request.
constexpr std::uint32_t kMaxPacket = 1U << 20;
// The root's listing is depth 0; a folder whose listing would be deeper than this is still an
// object but has no children.
constexpr int kMaxFolderDepth = 8;
/// How long the handshake may take before the responder gives the initiator up.
constexpr auto kHandshakeLimit = 10s;
constexpr int kPollSlice = 50;  // ms: how often a waiting loop looks at the stop flag

/// Little-endian writer of PTP datasets and PTP/IP packets.
class Bytes final {
  public:
    // Low byte first, so 0x1002 is written as the bytes 02 10.
    Bytes& u16(std::uint16_t value) {
        for (int i = 0; i < 2; ++i) {
            bytes_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
        return *this;
    }
    Bytes& u32(std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
        return *this;
    }
    Bytes& u64(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            bytes_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
        return *this;
    }
    /// A PTP string: a count of UTF-16 units including the terminating zero, then the units.
    Bytes& text(const std::string& utf8) {
        // Cutting to 254 UTF-16 units keeps the count, which includes the terminator, within one
        // byte: at most 255.
        const QString value = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).left(254);
        if (value.isEmpty()) {
            // An empty string is a single zero count with no units and no terminator.
            bytes_.push_back('\0');
            return *this;
        }
        // For "Card" the count is 5, followed by four units and a zero unit: 11 bytes in all.
        bytes_.push_back(static_cast<char>(value.size() + 1));
        for (const QChar unit : value) {
            u16(unit.unicode());
        }
        return u16(0);
    }
    /// A zero-terminated UTF-16 name without a count, as the PTP/IP handshake carries it.
    Bytes& name(const std::string& ascii) {
        // Each byte becomes one UTF-16 unit, so only ASCII text comes through unchanged.
        for (const char c : ascii) {
            u16(static_cast<unsigned char>(c));
        }
        return u16(0);
    }
    Bytes& array16(const std::vector<std::uint16_t>& values) {
        // PTP arrays are a 32-bit element count followed by the elements.
        u32(static_cast<std::uint32_t>(values.size()));
        for (const std::uint16_t value : values) {
            u16(value);
        }
        return *this;
    }
    Bytes& array32(const std::vector<std::uint32_t>& values) {
        u32(static_cast<std::uint32_t>(values.size()));
        for (const std::uint32_t value : values) {
            u32(value);
        }
        return *this;
    }
    Bytes& raw(const std::string& bytes) {
        bytes_ += bytes;
        return *this;
    }
    [[nodiscard]] const std::string& str() const noexcept { return bytes_; }

  private:
    std::string bytes_;
};

std::uint32_t readU32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    // Bytes past the end of the buffer count as zero, so a short buffer yields a partial value
    // rather than a read out of range.
    for (std::size_t i = 0; i < 4 && offset + i < bytes.size(); ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    }
    return value;
}

std::uint16_t readU16(const std::string& bytes, std::size_t offset) {
    // std::string::substr throws std::out_of_range when offset is past the end; the callers read
    // codes only after serveInitiator has checked for a ten-byte payload.
    return static_cast<std::uint16_t>(readU32(bytes.substr(offset, 2), 0));
}

std::uint16_t formatOf(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // The extension is lowered first, so "A.JPG" and "a.jpeg" both map to Exif JPEG; any other
    // extension is undefined.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".jpg" || extension == ".jpeg") {
        return kFormatExifJpeg;
    }
    if (extension == ".png") {
        return kFormatPng;
    }
    if (extension == ".tif" || extension == ".tiff") {
        return kFormatTiff;
    }
    return kFormatUndefined;
}

/// A PTP date-time ("YYYYMMDDThhmmss") of the file's modification time, in UTC.
std::string modificationDate(const std::filesystem::path& path) {
    std::error_code error;
    const auto written = std::filesystem::last_write_time(path, error);
    // Each failure yields an empty string, which text() writes as a zero count: the object simply
    // has no date.
    if (error) {
        return {};
    }
    // file_clock is converted to system_clock and cast to its duration so that to_time_t accepts
    // it.
    const auto system = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(written));
    const std::time_t seconds = std::chrono::system_clock::to_time_t(system);
    std::tm parts{};
    // gmtime_r is the reentrant form, which matters because this runs on the responder's thread
    // while the test runs on its own.
    if (::gmtime_r(&seconds, &parts) == nullptr) {
        return {};
    }
    char text[32] = {};
    // strftime returns 0 when the text does not fit; the fifteen characters plus the terminator
    // fit easily in 32.
    if (std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &parts) == 0) {
        return {};
    }
    return text;
}

std::optional<std::string> readWhole(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    // An unreadable file leads sendObject to answer GeneralError instead of sending data.
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll().toStdString();
}

}  // namespace

/// One initiator's command connection and, once it is set up, its event connection.
class PtpIpResponder::Connection final {
  public:
    // Owns the command socket and, after setEvents, the event socket; both close when the
    // Connection is destroyed.
    Connection(PtpIpResponder& owner, UniqueFd command) : owner_(owner), command_(std::move(command)) {}

    void setEvents(UniqueFd events) { events_ = std::move(events); }
    /// From now on a connection waiting on `listener` ends this one.
    void setListener(int listener) { listener_ = listener; }
    /// Hands the command connection's socket over (used for the event connection's handshake).
    [[nodiscard]] UniqueFd release() { return std::move(command_); }

    /// The next packet on the command connection, or nothing when it closes, breaks, stays silent
    /// past `limit`, or the responder stops. Probe requests on the event connection are answered
    /// meanwhile.
    [[nodiscard]] std::optional<Packet> next(std::chrono::steady_clock::duration limit) {
        // One deadline covers both the header and the payload, so a slow payload uses up the same
        // limit.
        const auto end = std::chrono::steady_clock::now() + limit;
        std::string header;
        if (!readExact(header, 8, end)) {
            return std::nullopt;
        }
        // The header is a 32-bit length that counts its own 8 bytes, then the type; length 8 means
        // an empty payload, and anything below 8 or above kMaxPacket ends the connection.
        const std::uint32_t length = readU32(header, 0);
        if (length < 8 || length > kMaxPacket) {
            return std::nullopt;
        }
        Packet packet{readU32(header, 4), {}};
        if (!readExact(packet.payload, length - 8, end)) {
            return std::nullopt;
        }
        return packet;
    }

    [[nodiscard]] bool send(std::uint32_t type, const std::string& payload) {
        const std::string packet =
            Bytes().u32(static_cast<std::uint32_t>(payload.size() + 8)).u32(type).str() + payload;
        return writeAll(command_.get(), packet);
    }

    [[nodiscard]] bool respond(std::uint16_t code, std::uint32_t transaction,
                               const std::vector<std::uint32_t>& parameters = {}) {
        // The response payload is the code, then the transaction ID, then each parameter as 32
        // bits.
        Bytes payload;
        payload.u16(code).u32(transaction);
        for (const std::uint32_t parameter : parameters) {
            payload.u32(parameter);
        }
        return send(kOperationResponse, payload.str());
    }

    /// A data-in phase in one piece, then the response.
    [[nodiscard]] bool respondWithData(std::uint32_t transaction, const std::string& data) {
        // StartData announces the transaction and the total 64-bit length, the whole data travels
        // in one EndData packet, and the && chain stops at the first failed send.
        return send(kStartData, Bytes().u32(transaction).u64(data.size()).str()) &&
               send(kEndData, Bytes().u32(transaction).raw(data).str()) && respond(kOk, transaction);
    }

    [[nodiscard]] static bool writeAll(int fd, const std::string& bytes) {
        std::size_t written = 0;
        while (written < bytes.size()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a
            // SIGPIPE that would end the test process.
            const ssize_t count = ::send(fd, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            // A zero or negative count other than EINTR ends the write with false.
            if (count <= 0) {
                return false;
            }
            written += static_cast<std::size_t>(count);
        }
        return true;
    }

  private:
    [[nodiscard]] bool readExact(std::string& out, std::size_t count,
                                 std::chrono::steady_clock::time_point end) {
        out.clear();
        while (out.size() < count) {
            // Checked before every poll slice, so stop() or the deadline is noticed within about
            // kPollSlice ms.
            if (owner_.stopping() || std::chrono::steady_clock::now() > end) {
                return false;
            }
            // poll ignores negative descriptors, which is how listener_ stays out until
            // setListener gives it one.
            pollfd fds[3] = {{command_.get(), POLLIN, 0}, {events_.get(), POLLIN, 0}, {listener_, POLLIN, 0}};
            const int ready = ::poll(fds, 3, kPollSlice);
            if (ready < 0 && errno != EINTR) {
                return false;
            }
            // A connection waiting on the listener is a new initiator; returning false ends this
            // one so serve can accept the newcomer. This check comes before any command data is
            // read.
            if ((fds[2].revents & POLLIN) != 0) {
                return false;
            }
            // Probes are answered even while a command packet is awaited, so a long silence on the
            // command side does not leave the initiator's probes unanswered.
            if (events_ && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                serveEvents();
            }
            if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            char buffer[4096];
            // Reading no more than the rest of this packet leaves the next packet's bytes in the
            // socket for the next call.
            const std::size_t wanted = std::min(sizeof buffer, count - out.size());
            const ssize_t got = ::recv(command_.get(), buffer, wanted, 0);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // Zero means the initiator closed the command connection.
            if (got <= 0) {
                return false;
            }
            out.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }

    /// Reads what arrived on the event connection: a probe gets its answer; the end of the
    /// connection only stops the listening to it.
    void serveEvents() {
        char header[8];
        // Only an 8-byte header is read; a probe request is exactly that length, and any other
        // bytes read here are dropped.
        const ssize_t got = ::recv(events_.get(), header, sizeof header, MSG_DONTWAIT);
        // EAGAIN means nothing was waiting; a close or a real error drops only the event socket,
        // and the command connection carries on.
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            events_.reset();
            return;
        }
        // A short read of fewer than 8 bytes is ignored.
        if (got == 8 && readU32(std::string(header, 8), 4) == kProbeRequest) {
            static_cast<void>(writeAll(events_.get(), Bytes().u32(8).u32(kProbeResponse).str()));
        }
    }

    PtpIpResponder& owner_;
    UniqueFd command_;
    UniqueFd events_;
    int listener_ = -1;  // not owned; -1 is left out by poll()
};

// objects_ is filled here before the thread starts, and serve only reads it afterwards.
PtpIpResponder::PtpIpResponder(Options options)
    : options_(std::move(options)), deadline_(std::chrono::steady_clock::now() + options_.lifetime) {
    // Handles start at 1 and follow the sorted depth-first walk of the root.
    collect(options_.root, 0, 0);
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener_) {
        // The thread has not started yet, so throwing here leaves nothing to join.
        throw std::runtime_error("PtpIpResponder: socket failed");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never anything but the loopback interface
    // Port 0 lets the kernel choose a free port, which getsockname reads back below.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // A backlog of 4 lets the event connection wait in the queue while the command handshake is
    // still in progress.
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 4) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("PtpIpResponder: cannot listen on the loopback interface");
    }
    port_ = ntohs(address.sin_port);
    // Started last, so port_ and objects_ are set before serve runs.
    thread_ = std::thread([this] { serve(); });
}

PtpIpResponder::~PtpIpResponder() {
    // serve polls in kPollSlice steps and checks stopping(), so the join returns soon after
    // stop().
    stop();
    thread_.join();
}

std::string PtpIpResponder::portPath() const {
    // libgphoto2 reads "ptpip:ADDRESS[:PORT[:EVENTPORT]]"; without the event port it would use
    // the standard one (15740) for the event connection.
    return "ptpip:127.0.0.1:" + std::to_string(port_) + ":" + std::to_string(port_);
}

void PtpIpResponder::stop() {
    {
        // Setting stop_ under the mutex means a pause that has checked the predicate but not yet
        // started waiting cannot miss the notification.
        const std::lock_guard lock(pauseMutex_);
        stop_ = true;
    }
    pauseWake_.notify_all();
}

bool PtpIpResponder::stopping() const noexcept {
    // Passing the lifetime deadline also counts as stopping, so the responder ends by itself even
    // if stop() is never called.
    return stop_.load() || std::chrono::steady_clock::now() > deadline_;
}

bool PtpIpResponder::pause(std::chrono::milliseconds delay) {
    std::unique_lock lock(pauseMutex_);
    // The predicate looks only at stop_; the deadline is checked on return, so a pause always
    // lasts its full delay unless stop() is called.
    pauseWake_.wait_for(lock, delay, [this] { return stop_.load(); });
    return !stopping();
}

void PtpIpResponder::collect(const std::filesystem::path& folder, std::uint32_t parent, int depth) {
    if (depth > kMaxFolderDepth) {
        return;
    }
    std::vector<std::filesystem::directory_entry> entries(std::filesystem::directory_iterator(folder), {});
    // Sorting by path keeps handles the same from run to run; for DCIM/100TEST/A.JPG and B.JPG,
    // DCIM is 1, 100TEST is 2, A.JPG is 3 and B.JPG is 4.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        Object object;
        // A handle is its index plus one, which find relies on.
        object.handle = static_cast<std::uint32_t>(objects_.size() + 1);
        object.parent = parent;
        object.folder = entry.is_directory();
        object.name = entry.path().filename().string();
        object.path = entry.path();
        object.size = object.folder ? 0 : entry.file_size();
        objects_.push_back(object);
        if (object.folder) {
            // Children are numbered right after their folder, before the folder's later siblings.
            collect(entry.path(), object.handle, depth + 1);
        }
    }
}

const PtpIpResponder::Object* PtpIpResponder::find(std::uint32_t handle) const {
    // Handle 0 and handles past the end give nullptr; any other handle is a direct index.
    if (handle == 0 || handle > objects_.size()) {
        return nullptr;
    }
    return &objects_[handle - 1];
}

void PtpIpResponder::serve() {
    // Initiators are served one after another: the next accept happens only after serveInitiator
    // returns.
    while (!stopping()) {
        pollfd fd{listener_.get(), POLLIN, 0};
        // A timeout or error just loops back to check stopping() again.
        if (::poll(&fd, 1, kPollSlice) <= 0) {
            continue;
        }
        UniqueFd command(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (command) {
            serveInitiator(std::move(command));
        }
    }
    // Closing the listener at the end makes later connection attempts fail instead of waiting.
    listener_.reset();
}

void PtpIpResponder::serveInitiator(UniqueFd command) {
    Connection connection(*this, std::move(command));
    // Handshake: the command connection introduces itself, then the event connection joins.
    const std::optional<Packet> hello = connection.next(kHandshakeLimit);
    // The first packet must be InitCommandRequest within the handshake limit; otherwise the socket
    // is dropped.
    if (!hello || hello->type != kInitCommandRequest) {
        return;
    }
    constexpr std::uint32_t kConnectionNumber = 1;
    // The ack carries the connection number, a 16-byte GUID, a zero-terminated name, then a 32-bit
    // value.
    Bytes ack;
    ack.u32(kConnectionNumber);
    for (int i = 0; i < 16; ++i) {
        ack.raw(std::string(1, static_cast<char>(0xA0 + i)));  // the camera's GUID
    }
    ack.name("Ketro Loopback").u32(0x00010000);
    if (!connection.send(kInitCommandAck, ack.str())) {
        return;
    }
    const auto handshakeEnd = std::chrono::steady_clock::now() + kHandshakeLimit;
    UniqueFd events;
    // The event connection is the second accept on the same listener, allowed until the handshake
    // limit or stop.
    while (!events && !stopping() && std::chrono::steady_clock::now() < handshakeEnd) {
        pollfd fd{listener_.get(), POLLIN, 0};
        if (::poll(&fd, 1, kPollSlice) > 0) {
            events.reset(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        }
    }
    if (!events) {
        return;
    }
    Connection eventSide(*this, std::move(events));
    const std::optional<Packet> eventHello = eventSide.next(kHandshakeLimit);
    // The event side must open with InitEventRequest, which gets an empty InitEventAck.
    if (!eventHello || eventHello->type != kInitEventRequest || !eventSide.send(kInitEventAck, {})) {
        return;
    }
    // The event connection is only listened to from now on (probes), through the command side.
    connection.setEvents(eventSide.release());
    // Like a camera that serves one initiator at a time, a new one takes over: libgphoto2 keeps
    // the connections of an initiator whose session failed to open.
    connection.setListener(listener_.get());
    // Initiators are counted from 1 once both handshakes succeed, and silentOpens and busyOpens
    // compare against this number: with busyOpens 1, initiator 1 is told busy and initiator 2 gets
    // the session.
    const int initiator = ++initiators_;

    bool sessionOpen = false;
    bool silent = false;
    while (!stopping()) {
        // A wait for the next request may last the whole lifetime unless stop, a close or a new
        // initiator ends it sooner.
        const std::optional<Packet> request = connection.next(options_.lifetime);
        if (!request) {
            return;
        }
        // An operation request has four leading bytes, the code at offset 4 and the transaction at
        // offset 6, so ten bytes is the minimum.
        if (request->type != kOperationRequest || request->payload.size() < 10) {
            continue;  // data of an initiator-to-camera phase, which nothing here asks for
        }
        // A silent initiator keeps being read but is never answered, until it closes, the
        // responder stops or another initiator connects.
        if (silent) {
            continue;
        }
        const std::uint16_t code = readU16(request->payload, 4);
        const std::uint32_t transaction = readU32(request->payload, 6);
        if (code == kOpenSession) {
            // Every OpenSession is counted, including the silent and busy ones.
            ++openRequests_;
            if (initiator <= options_.silentOpens) {
                silent = true;
                continue;
            }
            if (initiator <= options_.silentOpens + options_.busyOpens) {
                if (!connection.respond(kDeviceBusy, transaction)) {
                    return;
                }
                continue;
            }
            if (!connection.respond(sessionOpen ? kSessionAlreadyOpen : kOk, transaction)) {
                return;
            }
            if (!sessionOpen) {
                sessionOpen = true;
                ++sessionsOpened_;
            }
            continue;
        }
        if (code == kCloseSession) {
            // std::exchange returns the previous state and clears it, so closing twice gives Ok
            // and then SessionNotOpen.
            const bool wasOpen = std::exchange(sessionOpen, false);
            if (!connection.respond(wasOpen ? kOk : kSessionNotOpen, transaction)) {
                return;
            }
            continue;
        }
        // Apart from opening and closing, GetDeviceInfo is the only operation answered without a
        // session.
        if (code != kGetDeviceInfo && !sessionOpen) {
            if (!connection.respond(kSessionNotOpen, transaction)) {
                return;
            }
            continue;
        }
        // A false result, whether from a failed send, a dropped transfer or a pause cut short by
        // stop, ends this initiator.
        if (!answer(connection, *request)) {
            return;
        }
    }
}

bool PtpIpResponder::answer(Connection& connection, const Packet& request) {
    const std::uint16_t code = readU16(request.payload, 4);
    const std::uint32_t transaction = readU32(request.payload, 6);
    // Parameters start at offset 10, four bytes each; a parameter the request left out reads as 0.
    const auto parameter = [&](int index) {
        return readU32(request.payload, 10 + 4 * static_cast<std::size_t>(index));
    };
    switch (code) {
        case kGetDeviceInfo: {
            Bytes info;
            info.u16(100).u32(0).u16(0).text({}).u16(0);
            // Each operation listed here is handled either in serveInitiator or in this switch;
            // anything else gets OperationNotSupported.
            info.array16({kGetDeviceInfo, kOpenSession, kCloseSession, kGetStorageIDs, kGetStorageInfo,
                          kGetNumObjects, kGetObjectHandles, kGetObjectInfo, kGetObject, kGetThumb});
            // The event, property and capture-format lists are empty.
            info.array16({}).array16({}).array16({});
            info.array16({kFormatAssociation, kFormatExifJpeg, kFormatPng, kFormatTiff, kFormatUndefined});
            info.text("Ketro").text("Loopback Camera").text("1.0").text("0001");
            return connection.respondWithData(transaction, info.str());
        }
        case kGetStorageIDs:
            return connection.respondWithData(transaction, Bytes().array32({kStorageId}).str());
        case kGetStorageInfo: {
            if (parameter(0) != kStorageId) {
                return connection.respond(kInvalidStorageId, transaction);
            }
            Bytes info;
            info.u16(0x0004).u16(0x0002).u16(0x0000);  // removable RAM, hierarchical, read-write
            info.u64(1ULL << 30).u64(1ULL << 29).u32(0xFFFFFFFF).text("Card").text("CARD");
            return connection.respondWithData(transaction, info.str());
        }
        case kGetNumObjects:
        case kGetObjectHandles: {
            const std::uint32_t storage = parameter(0);
            // Both the one storage ID and the all-storages value are accepted; any other ID is
            // rejected.
            if (storage != kStorageId && storage != kAllStorages) {
                return connection.respond(kInvalidStorageId, transaction);
            }
            // Both "root" (all ones) and "all" (zero) are answered with the root's objects: the
            // initiator walks folders one at a time anyway.
            const std::uint32_t parent = parameter(2) == kRootParent ? 0 : parameter(2);
            std::vector<std::uint32_t> handles;
            for (const Object& object : objects_) {
                if (object.parent == parent) {
                    handles.push_back(object.handle);
                }
            }
            if (code == kGetNumObjects) {
                // GetNumObjects has no data phase: the count travels as a response parameter.
                return connection.respond(kOk, transaction, {static_cast<std::uint32_t>(handles.size())});
            }
            return connection.respondWithData(transaction, Bytes().array32(handles).str());
        }
        case kGetObjectInfo: {
            // The delay comes before each object info; if stop arrives during it, the initiator
            // ends without an answer.
            if (options_.objectInfoDelay.count() > 0 && !pause(options_.objectInfoDelay)) {
                return false;
            }
            const Object* object = find(parameter(0));
            if (object == nullptr) {
                return connection.respond(kInvalidObjectHandle, transaction);
            }
            const auto thumbnail = options_.thumbnails.find(object->name);
            // Thumbnails are looked up by bare file name, so files with the same name in different
            // folders share one, and folders never have one.
            const bool hasThumbnail = !object->folder && thumbnail != options_.thumbnails.end();
            Bytes info;
            info.u32(kStorageId).u16(object->folder ? kFormatAssociation : formatOf(object->path)).u16(0);
            // Sizes above 32 bits are reported as 0xFFFFFFFF.
            info.u32(static_cast<std::uint32_t>(std::min<std::uint64_t>(object->size, 0xFFFFFFFF)));
            info.u16(hasThumbnail ? kFormatJfif : 0);
            info.u32(hasThumbnail ? static_cast<std::uint32_t>(thumbnail->second.size()) : 0);
            // The thumbnail's width and height are reported as 160 by 120 whatever the configured
            // bytes hold.
            info.u32(hasThumbnail ? 160 : 0).u32(hasThumbnail ? 120 : 0);
            info.u32(0).u32(0).u32(0);  // image width, height and depth: not told
            // The parent handle, the association type (1 for a folder, 0 otherwise), then two zero
            // fields.
            info.u32(object->parent).u16(object->folder ? 0x0001 : 0x0000).u32(0).u32(0);
            // Four strings: the file name, an empty one, the modification date (empty for folders)
            // and another empty one.
            info.text(object->name)
                .text({})
                .text(object->folder ? std::string() : modificationDate(object->path))
                .text({});
            return connection.respondWithData(transaction, info.str());
        }
        case kGetThumb: {
            const Object* object = find(parameter(0));
            if (object == nullptr) {
                return connection.respond(kInvalidObjectHandle, transaction);
            }
            const auto thumbnail = options_.thumbnails.find(object->name);
            // Folders and names without a configured thumbnail get NoThumbnailPresent.
            if (object->folder || thumbnail == options_.thumbnails.end()) {
                return connection.respond(kNoThumbnailPresent, transaction);
            }
            return connection.respondWithData(transaction, thumbnail->second);
        }
        case kGetObject: {
            // Counted before the handle is checked, so failed, dropped and invalid requests count
            // too: a dropped B.JPG after A.JPG gives 2, because the initiator ends there.
            ++transferRequests_;
            const Object* object = find(parameter(0));
            // Folders have no data to send, so they are treated like unknown handles.
            if (object == nullptr || object->folder) {
                return connection.respond(kInvalidObjectHandle, transaction);
            }
            return sendObject(connection, transaction, *object);
        }
        default:
            return connection.respond(kOperationNotSupported, transaction);
    }
}

bool PtpIpResponder::sendObject(Connection& connection, std::uint32_t transaction, const Object& object) {
    // A failed transfer answers GeneralError but keeps the initiator, so later files still
    // transfer.
    if (object.name == options_.failTransferOf) {
        return connection.respond(kGeneralError, transaction);
    }
    const std::optional<std::string> bytes = readWhole(object.path);
    if (!bytes) {
        return connection.respond(kGeneralError, transaction);
    }
    // For a 1000-byte file, StartData announces 1000 bytes, one Data packet carries 500, and
    // returning false ends the initiator, whose sockets then close mid-transfer.
    if (object.name == options_.dropTransferOf) {
        // Half of the object arrives, then the camera is gone.
        static_cast<void>(
            connection.send(kStartData, Bytes().u32(transaction).u64(bytes->size()).str()) &&
            connection.send(kData, Bytes().u32(transaction).raw(bytes->substr(0, bytes->size() / 2)).str()));
        return false;
    }
    return connection.respondWithData(transaction, *bytes);
}

}  // namespace ketro::testing
