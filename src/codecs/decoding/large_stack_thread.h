#pragma once

#include <cstddef>
#include <functional>

namespace ketro::decoding {

/// The stack given to threads that run LibRaw: some of its format parsers keep large buffers on
/// the stack.
inline constexpr std::size_t kLibRawStackBytes = std::size_t{8} << 20;

/// Runs `body` on a new thread with a stack of `stackBytes` and waits for it. An exception thrown
/// by `body` is rethrown in the caller. Throws `ConversionError::readFailed` when the thread
/// cannot be created. The body runs with the caller's thread and memory budgets. Any thread.
void runOnThreadWithStack(std::size_t stackBytes, const std::function<void()>& body);

}  // namespace ketro::decoding
