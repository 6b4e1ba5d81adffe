#pragma once

#include <filesystem>
#include <span>

#include "engine/conversion_view_model.h"
#include "support/event_loop_wait.h"

namespace ketro {

/// Calls `model.addFiles(locations)` and runs the event loop until that call (and every earlier
/// one) has been applied to the queue, for at most `timeoutMs`; returns whether it was.
inline bool addFilesAndWait(ConversionViewModel& model, std::span<const std::filesystem::path> locations,
                            int timeoutMs = 10000) {
    model.addFiles(locations);
    return testing::waitUntil([&model] { return !model.isAddingFiles(); }, {.timeoutMs = timeoutMs});
}

}  // namespace ketro
