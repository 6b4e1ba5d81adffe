/*
 * Reads processor and memory facts from the sysfs and procfs trees named in SystemRoots, so tests
 * can point them at a fake tree. Small parsers for a file's first line, whole integers and CPU
 * lists feed the counts of online CPUs and of physical cores. Control-group limits come from
 * walking each line of the process's cgroup file. For each line the limit file is read in the
 * group's folder and in every ancestor up to the mount, and the smallest value is kept.
 * usableCpuCount and physicalMemoryBytes lower the machine's own counts to those limits. An
 * unreadable or malformed file is skipped or yields nothing instead of throwing.
 */
#include "platform/system_topology.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <set>
#include <string>
#include <tuple>

namespace ketro {

namespace {

// The largest CPU number a list may name, so a huge range cannot fill the set without bound.
constexpr int kMaxCpuNumber = 1 << 16;

std::optional<std::string> readFirstLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) {
        return std::nullopt;
    }
    std::string line;
    if (!std::getline(in, line)) {
        return std::nullopt;
    }
    // getline has already dropped the '\n'; this strips a trailing CR and spaces so "100000 "
    // still parses.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

template <typename Integer>
std::optional<Integer> parseWhole(std::string_view text) {
    Integer value{};
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    // The whole text must be a number. "12abc", "max" and "" give nothing, which is how an
    // unlimited "max" value is ignored. For signed types from_chars accepts "-1".
    if (error != std::errc{} || next != end || text.empty()) {
        return std::nullopt;
    }
    return value;
}

template <typename Integer>
std::optional<Integer> readInteger(const std::filesystem::path& path) {
    const std::optional<std::string> line = readFirstLine(path);
    if (!line) {
        return std::nullopt;
    }
    return parseWhole<Integer>(*line);
}

std::filesystem::path cpuFolder(const SystemRoots& roots) {
    return roots.sys / "devices/system/cpu";
}

std::optional<std::vector<int>> readCpuList(const std::filesystem::path& path) {
    const std::optional<std::string> line = readFirstLine(path);
    if (!line) {
        return std::nullopt;
    }
    return parseCpuList(*line);
}

// Example: "/a//b/./c" gives {"a", "b", "c"}. Empty parts from doubled or trailing slashes and "."
// parts are dropped.
std::vector<std::string> splitControlGroupPath(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            slash = path.size();
        }
        const std::string_view part = path.substr(start, slash - start);
        // One ".." anywhere discards the whole path, so only the mount root is visited.
        if (part == "..") {
            // A group outside this namespace's view: only the visible root can be read.
            return {};
        }
        if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        start = slash + 1;
    }
    return parts;
}

/// Calls `visit` with the group's folder under `mount` and with each ancestor's up to the mount
/// itself.
template <typename Visit>
void forEachGroupLevel(const std::filesystem::path& mount, std::string_view groupPath, Visit&& visit) {
    const std::vector<std::string> parts = splitControlGroupPath(groupPath);
    // Counts down from parts.size() to 0 without unsigned wrap. For "/a/b" it visits mount/a/b,
    // then mount/a, then mount.
    for (std::size_t depth = parts.size() + 1; depth-- > 0;) {
        std::filesystem::path folder = mount;
        for (std::size_t i = 0; i < depth; ++i) {
            folder /= parts[i];
        }
        visit(folder);
    }
}

/// Reads `file` in the group's folder under `mount` and in each ancestor up to the mount itself;
/// a numeric value lowers `limit`, "max" or a missing file leaves it.
void lowerByHierarchy(const std::filesystem::path& mount, std::string_view groupPath, const char* file,
                      std::optional<std::uint64_t>& limit) {
    forEachGroupLevel(mount, groupPath, [&](const std::filesystem::path& folder) {
        if (const auto value = readInteger<std::uint64_t>(folder / file)) {
            // The smallest value wins: 2 GiB in the group and 1 GiB in its parent give 1 GiB.
            limit = limit ? std::min(*limit, *value) : *value;
        }
    });
}

/// Lowers `limit` to quota / period CPUs, rounded up, when both are positive.
void lowerCpuLimit(std::optional<std::int64_t> quota, std::optional<std::int64_t> period,
                   std::optional<std::int64_t>& limit) {
    if (!quota || !period || *quota <= 0 || *period <= 0) {
        return;  // no quota ("max", -1) or nothing readable
    }
    // Ceiling division: quota 150000 over period 100000 is 1 plus 1 for the remainder, so 2; quota
    // 50000 gives 0 plus 1, so 1.
    const std::int64_t cpus = std::max<std::int64_t>(1, *quota / *period + (*quota % *period != 0 ? 1 : 0));
    limit = limit ? std::min(*limit, cpus) : cpus;
}

/// The quota and period of a cgroup v2 "cpu.max" line ("max 100000" sets no quota).
void lowerByCpuMax(const std::filesystem::path& file, std::optional<std::int64_t>& limit) {
    const std::optional<std::string> line = readFirstLine(file);
    if (!line) {
        return;
    }
    // "150000 100000" splits at the space. In "max 100000", "max" fails to parse, so no quota is
    // applied.
    const std::size_t space = line->find(' ');
    if (space == std::string::npos) {
        return;
    }
    lowerCpuLimit(parseWhole<std::int64_t>(std::string_view(*line).substr(0, space)),
                  parseWhole<std::int64_t>(std::string_view(*line).substr(space + 1)), limit);
}

/// Whether the comma-separated controller list of a cgroup v1 hierarchy names `controller`.
bool listsController(std::string_view controllers, std::string_view controller) {
    std::size_t start = 0;
    while (start <= controllers.size()) {
        std::size_t comma = controllers.find(',', start);
        if (comma == std::string_view::npos) {
            comma = controllers.size();
        }
        // Only whole items match: "cpu,cpuacct" names "cpu", but "cpuset" alone does not.
        if (controllers.substr(start, comma - start) == controller) {
            return true;
        }
        start = comma + 1;
    }
    return false;
}

/// Calls `visit(version2, controllers, groupPath)` for each line of the process's
/// /proc/self/cgroup ("hierarchy-id:controller-list:group-path"; cgroup v2 is "0::/path").
template <typename Visit>
void forEachControlGroup(const SystemRoots& roots, Visit&& visit) {
    std::ifstream in(roots.proc / "self/cgroup");
    std::string line;
    while (in && std::getline(in, line)) {
        const std::size_t first = line.find(':');
        // A line with fewer than two colons is skipped. The group path is everything after the
        // second colon, so it may contain colons itself.
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        const std::string_view id(line.data(), first);
        const std::string_view controllers(line.data() + first + 1, second - first - 1);
        const std::string_view groupPath(line.data() + second + 1, line.size() - second - 1);
        // A v2 line has hierarchy id "0" and an empty controller list.
        visit(id == "0" && controllers.empty(), controllers, groupPath);
    }
}

/// Narrows the ascending list `cpus` to those also in the ascending list `others`, unless none is.
void narrowTo(std::vector<int>& cpus, const std::vector<int>& others) {
    std::vector<int> both;
    // set_intersection needs both lists ascending; parseCpuList and affinityCpus both produce
    // ascending lists.
    std::set_intersection(cpus.begin(), cpus.end(), others.begin(), others.end(), std::back_inserter(both));
    // An empty intersection leaves `cpus` as it was, so a mask that shares nothing with the list
    // never yields zero CPUs.
    if (!both.empty()) {
        cpus = std::move(both);
    }
}

/// The online CPUs that are in `allowed`; all online CPUs when nothing is given or none of them is
/// allowed (a mask read from another machine's view).
std::optional<std::vector<int>> allowedOnlineCpus(const SystemRoots& roots,
                                                  const std::optional<std::vector<int>>& allowed) {
    std::optional<std::vector<int>> cpus = readCpuList(cpuFolder(roots) / "online");
    // An unreadable online list gives nothing. When no mask is given, every online CPU is
    // returned.
    if (!cpus || !allowed) {
        return cpus;
    }
    narrowTo(*cpus, *allowed);
    return cpus;
}

}  // namespace

std::optional<std::vector<int>> parseCpuList(std::string_view text) {
    // Direct callers may pass text that still ends in newlines or spaces; these are stripped the
    // same way.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    // The set sorts and removes duplicates: "2,0-2" gives {0, 1, 2}.
    std::set<int> cpus;
    if (text.empty()) {
        // Empty text is a valid list of no CPUs, which is different from malformed text.
        return std::vector<int>{};
    }
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            comma = text.size();
        }
        const std::string_view item = text.substr(start, comma - start);
        const std::size_t dash = item.find('-');
        // For "4-7" first is 4 and last is 7. For "5" there is no dash, substr(0, npos) is the
        // whole item and last equals first. An empty item, as in "1,,2" or a trailing comma, fails
        // to parse.
        const auto first = parseWhole<int>(item.substr(0, dash));
        const auto last = dash == std::string_view::npos ? first : parseWhole<int>(item.substr(dash + 1));
        if (!first || !last || *first < 0 || *last < *first || *last > kMaxCpuNumber) {
            return std::nullopt;
        }
        for (int cpu = *first; cpu <= *last; ++cpu) {
            cpus.insert(cpu);
        }
        start = comma + 1;
    }
    return std::vector<int>(cpus.begin(), cpus.end());
}

std::optional<std::vector<int>> affinityCpus() {
    cpu_set_t mask{};
    if (::sched_getaffinity(0, sizeof(mask), &mask) != 0) {
        return std::nullopt;
    }
    std::vector<int> cpus;
    // Every slot of the fixed-size mask is scanned, so CPUs numbered at or above CPU_SETSIZE are
    // never reported.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &mask)) {
            cpus.push_back(cpu);
        }
    }
    // An empty mask is treated as unreadable rather than as zero CPUs.
    if (cpus.empty()) {
        return std::nullopt;
    }
    return cpus;
}

std::optional<std::int64_t> performanceCoreCount(const SystemRoots& roots,
                                                 const std::optional<std::vector<int>>& allowed) {
    std::optional<std::vector<int>> cpus = allowedOnlineCpus(roots, allowed);
    if (!cpus || cpus->empty()) {
        return std::nullopt;
    }
    // Narrowing is done only when the hybrid list exists and is non-empty; narrowTo keeps every
    // CPU when none of them is a performance core.
    if (const auto performance = readCpuList(roots.sys / "devices/cpu_core/cpus");
        performance && !performance->empty()) {
        narrowTo(*cpus, *performance);
    }

    std::set<std::tuple<long, long, long>> cores;
    for (const int cpu : *cpus) {
        // Example: CPU 3 gives <sys>/devices/system/cpu/cpu3/topology.
        const std::filesystem::path topology = cpuFolder(roots) / ("cpu" + std::to_string(cpu)) / "topology";
        const auto package = readInteger<long>(topology / "physical_package_id");
        const auto core = readInteger<long>(topology / "core_id");
        if (!package || !core) {
            // One CPU with an unreadable package or core makes the whole count unknown.
            return std::nullopt;
        }
        // Core numbers repeat across the dies of one package on some multi-die processors.
        const long die = readInteger<long>(topology / "die_id").value_or(0);
        // Hyper-threaded siblings share one triple: CPUs 0 and 1 that are both package 0, die 0,
        // core 0 add one entry.
        cores.emplace(*package, die, *core);
    }
    return static_cast<std::int64_t>(cores.size());
}

std::int64_t onlineCpuCount(const SystemRoots& roots) {
    if (const auto cpus = readCpuList(cpuFolder(roots) / "online"); cpus && !cpus->empty()) {
        return static_cast<std::int64_t>(cpus->size());
    }
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 when it cannot tell; that becomes 0.
    return count > 0 ? count : 0;
}

std::optional<std::uint64_t> cgroupMemoryLimit(const SystemRoots& roots) {
    std::optional<std::uint64_t> limit;
    forEachControlGroup(roots, [&](bool version2, std::string_view controllers, std::string_view groupPath) {
        // A v2 line reads memory.max under the unified mount. A v1 line counts only when its
        // controller list names "memory".
        if (version2) {
            lowerByHierarchy(roots.sys / "fs/cgroup", groupPath, "memory.max", limit);
        } else if (listsController(controllers, "memory")) {
            lowerByHierarchy(roots.sys / "fs/cgroup/memory", groupPath, "memory.limit_in_bytes", limit);
        }
    });
    return limit;
}

std::optional<std::int64_t> cgroupCpuLimit(const SystemRoots& roots) {
    std::optional<std::int64_t> limit;
    forEachControlGroup(roots, [&](bool version2, std::string_view controllers, std::string_view groupPath) {
        if (version2) {
            forEachGroupLevel(roots.sys / "fs/cgroup", groupPath, [&](const std::filesystem::path& folder) {
                lowerByCpuMax(folder / "cpu.max", limit);
            });
        } else if (listsController(controllers, "cpu")) {
            forEachGroupLevel(
                roots.sys / "fs/cgroup/cpu", groupPath, [&](const std::filesystem::path& folder) {
                    lowerCpuLimit(readInteger<std::int64_t>(folder / "cpu.cfs_quota_us"),
                                  readInteger<std::int64_t>(folder / "cpu.cfs_period_us"), limit);
                });
        }
    });
    return limit;
}

std::int64_t usableCpuCount(const SystemRoots& roots, const std::optional<std::vector<int>>& allowed) {
    std::int64_t count = 0;
    if (const auto cpus = allowedOnlineCpus(roots, allowed); cpus && !cpus->empty()) {
        count = static_cast<std::int64_t>(cpus->size());
    } else {
        count = onlineCpuCount(roots);
        // Reached when the online list is unreadable or empty. Example: sysconf reports 16 and 4
        // CPUs are allowed, giving 4.
        if (allowed && !allowed->empty() &&
            (count <= 0 || static_cast<std::int64_t>(allowed->size()) < count)) {
            count = static_cast<std::int64_t>(allowed->size());
        }
    }
    // Example: 8 usable CPUs and a quota of 2.5 CPUs, rounded up to 3, give 3.
    if (const auto limit = cgroupCpuLimit(roots); limit && (count <= 0 || *limit < count)) {
        count = *limit;
    }
    // Never below 1, even when nothing could be read.
    return std::max<std::int64_t>(1, count);
}

std::uint64_t physicalMemoryBytes(const SystemRoots& roots) {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    std::uint64_t bytes = 0;
    if (pages > 0 && pageSize > 0) {
        // Both values must be positive; sysconf returns -1 when it cannot tell, and the byte count
        // stays 0 then.
        bytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    }
    // Example: a 32 GiB machine with a memory.max of 4294967296 gives 4 GiB.
    if (const auto limit = cgroupMemoryLimit(roots); limit && (bytes == 0 || *limit < bytes)) {
        bytes = *limit;
    }
    return bytes;
}

}  // namespace ketro
