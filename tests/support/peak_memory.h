#pragma once

// The process's peak resident memory, for tests showing that reading a damaged file takes no more
// memory than the file holds, whatever its headers claim.

#include <cstdint>
#include <fstream>
#include <string>

namespace ketro::testing {

/// Restarts the kernel's high-water mark of the process's resident memory from its current size;
/// false when the kernel refuses.
inline bool restartPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

/// The high-water mark of the process's resident memory in bytes (0 when unknown).
inline std::uint64_t peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoull(line.substr(6)) * 1024;  // "VmHWM:  12345 kB"
        }
    }
    return 0;
}

}  // namespace ketro::testing
