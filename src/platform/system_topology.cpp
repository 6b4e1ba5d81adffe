#include "platform/system_topology.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <set>
#include <string>
#include <tuple>

namespace ketro {

namespace {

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

std::vector<std::string> splitControlGroupPath(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            slash = path.size();
        }
        const std::string_view part = path.substr(start, slash - start);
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

/// Reads `file` in the group's folder under `mount` and in each ancestor up to the mount itself;
/// a numeric value lowers `limit`, "max" or a missing file leaves it.
void lowerByHierarchy(const std::filesystem::path& mount, std::string_view groupPath, const char* file,
                      std::optional<std::uint64_t>& limit) {
    const std::vector<std::string> parts = splitControlGroupPath(groupPath);
    for (std::size_t depth = parts.size() + 1; depth-- > 0;) {
        std::filesystem::path folder = mount;
        for (std::size_t i = 0; i < depth; ++i) {
            folder /= parts[i];
        }
        if (const auto value = readInteger<std::uint64_t>(folder / file)) {
            limit = limit ? std::min(*limit, *value) : *value;
        }
    }
}

bool listsMemoryController(std::string_view controllers) {
    std::size_t start = 0;
    while (start <= controllers.size()) {
        std::size_t comma = controllers.find(',', start);
        if (comma == std::string_view::npos) {
            comma = controllers.size();
        }
        if (controllers.substr(start, comma - start) == "memory") {
            return true;
        }
        start = comma + 1;
    }
    return false;
}

}  // namespace

std::optional<std::vector<int>> parseCpuList(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    std::set<int> cpus;
    if (text.empty()) {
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

std::optional<std::int64_t> performanceCoreCount(const SystemRoots& roots) {
    std::optional<std::vector<int>> cpus = readCpuList(cpuFolder(roots) / "online");
    if (!cpus || cpus->empty()) {
        return std::nullopt;
    }
    if (const auto performance = readCpuList(roots.sys / "devices/cpu_core/cpus");
        performance && !performance->empty()) {
        std::vector<int> both;
        std::set_intersection(cpus->begin(), cpus->end(), performance->begin(), performance->end(),
                              std::back_inserter(both));
        if (!both.empty()) {
            cpus = std::move(both);
        }
    }

    std::set<std::tuple<long, long, long>> cores;
    for (const int cpu : *cpus) {
        const std::filesystem::path topology = cpuFolder(roots) / ("cpu" + std::to_string(cpu)) / "topology";
        const auto package = readInteger<long>(topology / "physical_package_id");
        const auto core = readInteger<long>(topology / "core_id");
        if (!package || !core) {
            return std::nullopt;
        }
        // Core numbers repeat across the dies of one package on some multi-die processors.
        const long die = readInteger<long>(topology / "die_id").value_or(0);
        cores.emplace(*package, die, *core);
    }
    return static_cast<std::int64_t>(cores.size());
}

std::int64_t onlineCpuCount(const SystemRoots& roots) {
    if (const auto cpus = readCpuList(cpuFolder(roots) / "online"); cpus && !cpus->empty()) {
        return static_cast<std::int64_t>(cpus->size());
    }
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? count : 0;
}

std::optional<std::uint64_t> cgroupMemoryLimit(const SystemRoots& roots) {
    std::ifstream in(roots.proc / "self/cgroup");
    if (!in) {
        return std::nullopt;
    }
    std::optional<std::uint64_t> limit;
    std::string line;
    while (std::getline(in, line)) {
        // "hierarchy-id:controller-list:group-path"; cgroup v2 is "0::/path".
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        const std::string_view id(line.data(), first);
        const std::string_view controllers(line.data() + first + 1, second - first - 1);
        const std::string_view groupPath(line.data() + second + 1, line.size() - second - 1);
        if (id == "0" && controllers.empty()) {
            lowerByHierarchy(roots.sys / "fs/cgroup", groupPath, "memory.max", limit);
        } else if (listsMemoryController(controllers)) {
            lowerByHierarchy(roots.sys / "fs/cgroup/memory", groupPath, "memory.limit_in_bytes", limit);
        }
    }
    return limit;
}

std::uint64_t physicalMemoryBytes(const SystemRoots& roots) {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    std::uint64_t bytes = 0;
    if (pages > 0 && pageSize > 0) {
        bytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    }
    if (const auto limit = cgroupMemoryLimit(roots); limit && (bytes == 0 || *limit < bytes)) {
        bytes = *limit;
    }
    return bytes;
}

}  // namespace ketro
