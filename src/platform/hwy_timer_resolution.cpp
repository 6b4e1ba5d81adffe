// The programs' answer to libhwy's timer calibration. libhwy 1.0 (pulled in by libjxl) measures the
// resolution of its cycle counter in a static constructor of its benchmarking module, at every
// load: 65,536 back-to-back serialised counter reads, about 3 ms of each program start on a virtual
// machine and a tenth of a small file's whole conversion. Only libhwy's own benchmarking functions
// (hwy::Measure) use the value; neither the programs nor the codec libraries call them. libhwy
// calls the function through its procedure linkage table, so this definition, exported from the
// executable (the object library's link option), takes the place of the measurement. Linked into
// each executable, not into the platform library, so that no test suite takes it in unasked.

#include <hwy/nanobenchmark.h>

#include <cstdint>

namespace hwy::platform {

// A counter read pair's typical cost on current x86 processors, in ticks: any value in the range a
// measurement gives keeps hwy::Measure's arithmetic sound.
uint64_t TimerResolution() {
    constexpr std::uint64_t kTypicalTicks = 32;
    return kTypicalTicks;
}

}  // namespace hwy::platform
