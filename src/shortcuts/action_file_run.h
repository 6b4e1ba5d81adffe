#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "processing/file_conversion.h"
#include "shortcuts/conversion_action.h"
#include "shortcuts/intent_conversion_runner.h"

namespace ketro {

class ConversionPipeline;
class DescriptorBudget;

/// An input that failed to convert, with the reason in the words of the step that failed.
struct ActionFailedFile {
    std::filesystem::path input;
    std::string reason;
};

/// The outcome of an action run on files named by path: every written file and the dialog, or
/// the first error and nothing written.
struct ActionFileRunResult {
    /// The final paths, in input order.
    std::vector<std::filesystem::path> written;
    std::string dialog;
    std::optional<IntentRunError> error;
    /// With a failed run, each input whose conversion failed (not those stopped because of it), in
    /// input order: the first failure and those converting beside it that failed too.
    std::vector<ActionFailedFile> failedFiles;
};

/// Runs an action on files named by path, for the command line and D-Bus: converts the inputs side
/// by side on OrderedRun (within the reach the spare descriptors allow) with the action's runner
/// arguments, each into its destination (`outputFolder`, created when missing, or else the input's
/// own folder), so that no result is held in memory. Each result waits there as an unnamed file where the
/// file system allows (a killed run leaves nothing), else in a locked private staging folder inside the
/// destination (kStagingFolderPrefix, marked by kPrivateFolderMarkerName); before its first file into a
/// destination the run removes the staging folders there whose process is gone. Once every file
/// has converted, the results take their final names in input order under the no-replace rule
/// ("name.ext", "name_2.ext" ...; an existing file is never replaced), "name" being the input's
/// file name without its last extension, every other character kept (`intentResultBaseName`).
/// Waiting results hold open files: the run leases its part of the process's descriptor budget
/// (`descriptors`, shared by every run of the process; null: a budget of the run's own over the
/// spare descriptors at its start) and when the waiting results would use more than the lease
/// leaves them beside the conversions, the waiting ones take their final names then, still in input
/// order, and each later result as soon as it is converted; only a run killed after that point
/// leaves named results behind. The first failure, or a stop asked for through
/// `shouldStop` before the run ends, ends the run and nothing is left behind: no result (names
/// already claimed are removed again), no staging folder. No inputs is no failure: the dialog
/// counts 0 and nothing is created. `beforeFile` (for tests) is called on the worker with an input's
/// position before it converts. Blocks the calling thread; any thread.
[[nodiscard]] ActionFileRunResult performActionOnFiles(
    ConversionAction action, const ActionParameterValues& values,
    const std::vector<std::filesystem::path>& inputs,
    const std::optional<std::filesystem::path>& outputFolder, ConversionPipeline& pipeline,
    const StopCheck& shouldStop = {}, const std::function<void(std::int64_t)>& beforeFile = {},
    DescriptorBudget* descriptors = nullptr);

}  // namespace ketro
