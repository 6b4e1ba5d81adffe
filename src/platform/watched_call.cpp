#include "platform/watched_call.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/memory_budget.h"
#include "platform/thread_budget.h"
#include "platform/unique_fd.h"

namespace ketro {

namespace {

/// How often the waiting thread looks at the work.
constexpr std::chrono::milliseconds kTick{100};

/// One thread of the process: its id, and its start time, which tells a reused id apart.
struct ThreadMark {
    long id = 0;
    std::uint64_t start = 0;
    auto operator<=>(const ThreadMark&) const = default;
};

struct ThreadStat {
    ThreadMark mark;
    /// Processor time used so far, user and system, in clock ticks.
    std::uint64_t cpu = 0;
};

/// The thread `name` of the folder /proc/self/task open as `tasks`, or nothing when it has ended
/// or cannot be read. Allocates nothing.
std::optional<ThreadStat> readThreadStat(int tasks, const char* name) {
    std::array<char, 64> path{};
    const std::size_t length = std::strlen(name);
    constexpr std::string_view kStat = "/stat";
    if (length + kStat.size() >= path.size()) {
        return std::nullopt;
    }
    std::memcpy(path.data(), name, length);
    std::memcpy(path.data() + length, kStat.data(), kStat.size());
    const UniqueFd file(::openat(tasks, path.data(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        return std::nullopt;
    }
    std::array<char, 1024> text{};
    const ssize_t got = ::read(file.get(), text.data(), text.size());
    if (got <= 0) {
        return std::nullopt;
    }
    // "id (name) state ppid ...": the name may hold spaces and parentheses, so the fields are
    // counted from the last ')'. From there (the state first, counted from 0), utime and stime
    // are fields 11 and 12, and starttime field 19.
    const std::string_view line(text.data(), static_cast<std::size_t>(got));
    const std::size_t close = line.rfind(')');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    ThreadStat stat;
    if (std::from_chars(line.data(), line.data() + close, stat.mark.id).ec != std::errc{}) {
        return std::nullopt;
    }
    std::uint64_t user = 0;
    std::uint64_t system = 0;
    bool complete = false;
    std::size_t at = close + 1;
    for (int field = 0; at < line.size() && !complete; ++field) {
        while (at < line.size() && line[at] == ' ') {
            ++at;
        }
        const std::size_t end = std::min(line.find(' ', at), line.size());
        const auto number = [&](std::uint64_t& value) {
            return std::from_chars(line.data() + at, line.data() + end, value).ec == std::errc{};
        };
        if ((field == 11 && !number(user)) || (field == 12 && !number(system))) {
            return std::nullopt;
        }
        if (field == 19) {
            if (!number(stat.mark.start)) {
                return std::nullopt;
            }
            complete = true;
        }
        at = end;
    }
    if (!complete) {
        return std::nullopt;
    }
    stat.cpu = user + system;
    return stat;
}

/// Calls `visit` with each thread of the process; false when they cannot be listed. Allocates
/// nothing itself.
template <typename Visit>
bool forEachThread(Visit&& visit) {
    const UniqueFd tasks(::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!tasks) {
        return false;
    }
    alignas(dirent64) std::array<char, 4096> entries{};
    for (;;) {
        const ssize_t got = ::getdents64(tasks.get(), entries.data(), entries.size());
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries.data() + at);
            at += entry->d_reclen;
            if (entry->d_name[0] == '.') {
                continue;
            }
            if (const auto stat = readThreadStat(tasks.get(), entry->d_name)) {
                visit(*stat);
            }
        }
    }
}

/// What the threads begun since a call began have done: their number and the processor time
/// they have used. Any change is progress.
struct Work {
    std::size_t threads = 0;
    std::uint64_t cpu = 0;
    bool operator==(const Work&) const = default;
};

/// The work of the threads not in `before` (sorted), or nothing when it cannot be read.
std::optional<Work> workSince(const std::vector<ThreadMark>& before) {
    Work work;
    const bool listed = forEachThread([&](const ThreadStat& stat) {
        if (!std::binary_search(before.begin(), before.end(), stat.mark)) {
            ++work.threads;
            work.cpu += stat.cpu;
        }
    });
    if (!listed) {
        return std::nullopt;
    }
    return work;
}

/// The state a watched call shares with its thread, which owns it as long as the caller does.
struct WatchedJob {
    WatchedJob(std::function<void()> work, unsigned threadsGiven, std::uint64_t memoryGiven)
        : body(std::move(work)), threads(threadsGiven), memory(memoryGiven) {}

    std::function<void()> body;
    unsigned threads;
    std::uint64_t memory;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    /// What the body threw, for the caller.
    std::exception_ptr error;
};

extern "C" void* runWatchedJob(void* argument) noexcept {
    const std::unique_ptr<std::shared_ptr<WatchedJob>> owner(
        static_cast<std::shared_ptr<WatchedJob>*>(argument));
    WatchedJob& job = **owner;
    try {
        const ScopedThreadBudget threads(job.threads);
        const ScopedMemoryBudget memory(job.memory);
        job.body();
    } catch (...) {
        job.error = std::current_exception();
    }
    const std::lock_guard lock(job.mutex);
    job.done = true;
    job.finished.notify_all();
    return nullptr;
}

}  // namespace

WatchedCallEnd runWatchedCall(std::function<void()> body, std::chrono::milliseconds stallLimit) {
    const auto job = std::make_shared<WatchedJob>(std::move(body), threadBudget(), memoryBudget());
    auto threadShare = std::make_unique<std::shared_ptr<WatchedJob>>(job);
    std::vector<ThreadMark> before;
    const bool observable = forEachThread([&before](const ThreadStat& stat) { before.push_back(stat.mark); });
    std::sort(before.begin(), before.end());

    pthread_t thread{};
    if (::pthread_create(&thread, nullptr, &runWatchedJob, threadShare.get()) != 0) {
        return WatchedCallEnd::notStarted;
    }
    static_cast<void>(threadShare.release());

    const std::int64_t quietTicksAllowed = std::max<std::int64_t>(1, stallLimit / kTick);
    std::int64_t quietTicks = 0;
    // The first look is a tick in: a call that returns sooner (most encodes) costs no look.
    std::optional<Work> last;
    std::unique_lock lock(job->mutex);
    const auto returned = [&job] { return job->done; };
    while (!job->done) {
        if (!observable) {
            job->finished.wait(lock, returned);
            break;
        }
        if (job->finished.wait_for(lock, kTick, returned)) {
            break;
        }
        lock.unlock();
        const std::optional<Work> now = workSince(before);
        lock.lock();
        // A look that fails proves nothing: only unchanged work seen twice counts as quiet.
        if (!now || !last || *now != *last) {
            quietTicks = 0;
            last = now;
        } else if (++quietTicks >= quietTicksAllowed && !job->done) {
            lock.unlock();
            ::pthread_detach(thread);
            return WatchedCallEnd::stalled;
        }
    }
    lock.unlock();
    ::pthread_join(thread, nullptr);
    if (job->error) {
        std::rethrow_exception(job->error);
    }
    return WatchedCallEnd::returned;
}

}  // namespace ketro
