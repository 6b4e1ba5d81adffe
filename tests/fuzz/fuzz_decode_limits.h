#pragma once

// The limits the fuzz entries that decode run under.
//
// Memory: the machine's own budget (half of its memory) lies far above the fuzzer's cap
// (-rss_limit_mb=2048, also its limit on one allocation), so a header claiming a few gigabytes
// would pass the decoders' checks and only the fuzzer would stop it. Under this budget the
// decoders refuse such a claim before their libraries allocate, as the program does on any
// machine; what a decode may hold beside its checked bytes (the file, a colour conversion's second
// image, a library's small buffers) stays well below the cap. It also bounds the time one input
// may take: a few bytes may validly code a picture as large as the budget allows (54 bytes of
// lossless WebP code 32 megapixels, 80 bytes of JPEG XL 22), which the libraries then really
// decode, at a second or two each under the sanitizers and several times that when the targets
// share the cores with other work. 64 MiB keeps every such input well inside the timeout.
//
// Threads: the targets run side by side, one per core, so each decodes on its own thread only
// (codec pools and LibRaw's OpenMP regions size themselves by the thread budget); pools of every
// core's size in each target would slow every input several times over.

#include <cstdint>

#include "platform/memory_budget.h"
#include "platform/thread_budget.h"

namespace ketro::fuzz {

inline constexpr std::uint64_t kDecodeMemoryBudget = std::uint64_t{64} << 20U;

/// Puts the calling thread under kDecodeMemoryBudget and a budget of one thread while it lives.
class DecodeLimits final {
  public:
    DecodeLimits() noexcept : memory_(kDecodeMemoryBudget), threads_(1) {}

  private:
    ScopedMemoryBudget memory_;
    ScopedThreadBudget threads_;
};

}  // namespace ketro::fuzz
