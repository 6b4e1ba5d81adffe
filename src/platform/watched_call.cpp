#include "platform/watched_call.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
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
    /// The scheduler's state letter: 'S' sleeping, 'R' running or runnable, 'D' waiting on the
    /// disk or for memory, 'T' stopped, 'Z' ended ...
    char state = '?';
};

/// What reading one thread's state gave.
enum class StatRead {
    read,
    /// The thread has ended since it was listed.
    ended,
    /// Its state could not be read (no descriptor left, no memory ...): the look tells nothing.
    unreadable,
};

/// Reads the thread `name` of the folder /proc/self/task open as `tasks` into `stat`. Allocates
/// nothing.
StatRead readThreadStat(int tasks, const char* name, ThreadStat& stat) {
    std::array<char, 64> path{};
    const std::size_t length = std::strlen(name);
    constexpr std::string_view kStat = "/stat";
    if (length + kStat.size() >= path.size()) {
        return StatRead::unreadable;
    }
    std::memcpy(path.data(), name, length);
    std::memcpy(path.data() + length, kStat.data(), kStat.size());
    const UniqueFd file(::openat(tasks, path.data(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        return errno == ENOENT || errno == ESRCH ? StatRead::ended : StatRead::unreadable;
    }
    std::array<char, 1024> text{};
    const ssize_t got = ::read(file.get(), text.data(), text.size());
    if (got == 0 || (got < 0 && errno == ESRCH)) {
        return StatRead::ended;
    }
    if (got < 0) {
        return StatRead::unreadable;
    }
    // "id (name) state ppid ...": the name may hold spaces and parentheses, so the fields are
    // counted from the last ')'. From there (the state first, counted from 0), utime and stime
    // are fields 11 and 12, and starttime field 19.
    const std::string_view line(text.data(), static_cast<std::size_t>(got));
    const std::size_t close = line.rfind(')');
    if (close == std::string_view::npos) {
        return StatRead::unreadable;
    }
    stat = ThreadStat{};
    if (std::from_chars(line.data(), line.data() + close, stat.mark.id).ec != std::errc{}) {
        return StatRead::unreadable;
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
        if (field == 0 && end > at) {
            stat.state = line[at];
        }
        const auto number = [&](std::uint64_t& value) {
            return std::from_chars(line.data() + at, line.data() + end, value).ec == std::errc{};
        };
        if ((field == 11 && !number(user)) || (field == 12 && !number(system))) {
            return StatRead::unreadable;
        }
        if (field == 19) {
            if (!number(stat.mark.start)) {
                return StatRead::unreadable;
            }
            complete = true;
        }
        at = end;
    }
    if (!complete) {
        return StatRead::unreadable;
    }
    stat.cpu = user + system;
    return StatRead::read;
}

/// Calls `visit` with each thread of the process listed in `tasks` (/proc/self/task, open); false
/// when they cannot be listed or the state of one of them cannot be read. Allocates nothing itself.
template <typename Visit>
bool forEachThread(int tasks, Visit&& visit) {
    if (tasks < 0 || ::lseek(tasks, 0, SEEK_SET) != 0) {
        return false;
    }
    alignas(dirent64) std::array<char, 4096> entries{};
    for (;;) {
        const ssize_t got = ::getdents64(tasks, entries.data(), entries.size());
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
            ThreadStat stat;
            switch (readThreadStat(tasks, entry->d_name, stat)) {
                case StatRead::read:
                    visit(stat);
                    break;
                case StatRead::ended:
                    break;
                case StatRead::unreadable:
                    return false;
            }
        }
    }
}

/// A look at the threads begun since the call began (those not in `before`, sorted), through
/// `tasks`; none when they cannot all be read. Ended threads ('Z', 'X') are left out.
std::optional<WatchedThreads> lookSince(int tasks, const std::vector<ThreadMark>& before) {
    WatchedThreads look;
    const bool listed = forEachThread(tasks, [&](const ThreadStat& stat) {
        if (stat.state == 'Z' || stat.state == 'X' ||
            std::binary_search(before.begin(), before.end(), stat.mark)) {
            return;
        }
        ++look.threads;
        look.cpu += stat.cpu;
        look.allSleeping = look.allSleeping && stat.state == 'S';
    });
    if (!listed) {
        return std::nullopt;
    }
    return look;
}

/// The look at the whole process that stands in where its threads cannot be read (no descriptor
/// left, no /proc): the processor time all its threads have used, counted in clock ticks, which
/// needs no descriptor. It shows work while any thread works on a processor, so a working call is
/// never given up; threads waiting on the disk cannot be told from sleeping ones here.
std::optional<WatchedThreads> lookAtProcess() noexcept {
    timespec used{};
    if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) {
        return std::nullopt;
    }
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const std::uint64_t nanosecondsPerTick =
        1'000'000'000ULL / static_cast<std::uint64_t>(ticksPerSecond > 0 ? ticksPerSecond : 100);
    const std::uint64_t nanoseconds =
        static_cast<std::uint64_t>(used.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(used.tv_nsec);
    WatchedThreads look;
    look.cpu = nanoseconds / nanosecondsPerTick;
    look.wholeProcess = true;
    return look;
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

bool quietLook(const std::optional<WatchedThreads>& last, const std::optional<WatchedThreads>& now) noexcept {
    // A look that failed tells nothing, and what it cannot see may be working.
    return now && now->allSleeping && last && *last == *now;
}

WatchedCallEnd runWatchedCall(std::function<void()> body, std::chrono::milliseconds stallLimit) {
    // The folder stays open for the whole call, so later looks need no new descriptor for it.
    const UniqueFd tasks(::open("/proc/self/task", O_RDONLY | O_CLOEXEC | O_DIRECTORY));
    std::vector<ThreadMark> before;
    // Without the threads that ran before the call, those begun since cannot be told apart: the
    // looks are then the whole process's.
    const bool threadsKnown =
        forEachThread(tasks.get(), [&before](const ThreadStat& stat) { before.push_back(stat.mark); });
    std::sort(before.begin(), before.end());
    const int folder = tasks.get();
    return runWatchedCall(std::move(body), stallLimit, [folder, threadsKnown, &before] {
        std::optional<WatchedThreads> look;
        if (threadsKnown) {
            look = lookSince(folder, before);
        }
        return look ? look : lookAtProcess();
    });
}

WatchedCallEnd runWatchedCall(std::function<void()> body, std::chrono::milliseconds stallLimit,
                              const ThreadLook& look) {
    const auto job = std::make_shared<WatchedJob>(std::move(body), threadBudget(), memoryBudget());
    auto threadShare = std::make_unique<std::shared_ptr<WatchedJob>>(job);

    pthread_t thread{};
    if (::pthread_create(&thread, nullptr, &runWatchedJob, threadShare.get()) != 0) {
        return WatchedCallEnd::notStarted;
    }
    static_cast<void>(threadShare.release());

    const std::int64_t quietTicksAllowed = std::max<std::int64_t>(1, stallLimit / kTick);
    std::int64_t quietTicks = 0;
    // The first look is a tick in: a call that returns sooner (most encodes) costs no look.
    std::optional<WatchedThreads> last;
    std::unique_lock lock(job->mutex);
    const auto returned = [&job] { return job->done; };
    while (!job->done) {
        if (job->finished.wait_for(lock, kTick, returned)) {
            break;
        }
        lock.unlock();
        const std::optional<WatchedThreads> now = look();
        lock.lock();
        if (!quietLook(last, now)) {
            quietTicks = 0;
        } else if (++quietTicks >= quietTicksAllowed && !job->done) {
            lock.unlock();
            ::pthread_detach(thread);
            return WatchedCallEnd::stalled;
        }
        last = now;
    }
    lock.unlock();
    ::pthread_join(thread, nullptr);
    if (job->error) {
        std::rethrow_exception(job->error);
    }
    return WatchedCallEnd::returned;
}

}  // namespace ketro
