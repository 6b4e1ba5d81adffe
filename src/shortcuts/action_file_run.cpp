#include "shortcuts/action_file_run.h"

#include <map>
#include <system_error>

#include "codecs/core/conversion_error.h"
#include "platform/atomic_file.h"
#include "platform/private_temporary_name.h"
#include "processing/output_location.h"
#include "shortcuts/private_folder.h"

namespace ketro {

namespace fs = std::filesystem;

namespace {

/// A converted file waiting for its final name.
struct StagedResult {
    UnclaimedOutput output;
    fs::path destination;
    std::string baseName;
};

fs::path destinationFor(const fs::path& input, const std::optional<fs::path>& outputFolder) {
    if (outputFolder) {
        return *outputFolder;
    }
    fs::path parent = input.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

/// Whether the file system of `folder` holds files without a name (so results can wait there
/// unnamed and a killed run leaves nothing).
bool holdsUnnamedFiles(const fs::path& folder) {
    std::error_code error;
    return AtomicFile::create(folder / "probe", error, TemporaryKind::unnamedOnly).has_value();
}

/// Where the results of one destination wait: unnamed in the destination itself where its file
/// system allows, else in a private staging folder inside it (locked while the run lives, so that
/// a later run can tell it from a live one and remove it once its process is gone).
struct Staging {
    fs::path folder;
    std::optional<PrivateFolder> privateFolder;
};

/// Final names claimed so far; removed again unless the whole run succeeds.
class ClaimedResults final {
  public:
    ClaimedResults() = default;
    ClaimedResults(const ClaimedResults&) = delete;
    ClaimedResults& operator=(const ClaimedResults&) = delete;
    ~ClaimedResults() {
        for (const fs::path& path : paths_) {
            removeTemporaryFile(path);
        }
    }
    void add(fs::path path) { paths_.push_back(std::move(path)); }
    /// Keeps the files and hands their paths over.
    [[nodiscard]] std::vector<fs::path> commit() noexcept { return std::exchange(paths_, {}); }

  private:
    std::vector<fs::path> paths_;
};

}  // namespace

ActionFileRunResult performActionOnFiles(ConversionAction action, const ActionParameterValues& values,
                                         const std::vector<fs::path>& inputs,
                                         const std::optional<fs::path>& outputFolder,
                                         ConversionPipeline& pipeline, const StopCheck& shouldStop) {
    ActionFileRunResult result;
    if (inputs.empty()) {
        result.dialog = actionDialog(action, values, 0);
        return result;
    }
    const IntentRunnerArguments arguments = runnerArguments(action, values);
    if (auto refused = checkIntentWidth(arguments)) {
        result.error = std::move(refused);
        return result;
    }
    if (outputFolder) {
        std::error_code error;
        fs::create_directories(*outputFolder, error);
        if (error) {
            result.error = IntentRunError{
                IntentRunError::Kind::failed,
                "Could not create the output folder \"" + outputFolder->string() + "\": " + error.message()};
            return result;
        }
    }

    // Declared before the results, so that the results are dropped before their folders go.
    std::map<fs::path, Staging> stagings;
    std::vector<StagedResult> staged;
    staged.reserve(inputs.size());
    for (const fs::path& input : inputs) {
        const fs::path destination = destinationFor(input, outputFolder);
        auto staging = stagings.find(destination);
        if (staging == stagings.end()) {
            // What an earlier run left when it was killed goes first.
            PrivateFolder::removeAbandoned(destination);
            Staging made{destination, std::nullopt};
            if (!holdsUnnamedFiles(destination)) {
                std::error_code error;
                made.privateFolder = PrivateFolder::create(destination, kStagingFolderPrefix, error);
                if (!made.privateFolder) {
                    result.error = IntentRunError{IntentRunError::Kind::failed,
                                                  "Could not write into the folder \"" +
                                                      destination.string() + "\": " + error.message()};
                    return result;
                }
                made.folder = made.privateFolder->path();
            }
            staging = stagings.emplace(destination, std::move(made)).first;
        }
        IntentStepOutcome step =
            convertIntentSource(input, arguments, staging->second.folder, pipeline, shouldStop);
        if (step.error) {
            result.error = std::move(step.error);
            return result;
        }
        // The result keeps the input's name as it is, only its last extension replaced: a file
        // name already holds no "/" or NUL, so nothing needs replacing.
        staged.push_back(
            {std::move(*step.output), destination, intentResultBaseName(input.filename().string())});
    }
    // A stop asked for after the last file still ends the run without results.
    if (shouldStop && shouldStop()) {
        result.error = IntentRunError{IntentRunError::Kind::cancelled, std::string(kIntentCancelledMessage)};
        return result;
    }

    ClaimedResults claimed;
    for (StagedResult& item : staged) {
        try {
            claimed.add(item.output.claim(item.destination, item.baseName));
        } catch (const ConversionError& error) {
            result.error = IntentRunError{IntentRunError::Kind::failed, error.description()};
            return result;
        }
    }
    result.written = claimed.commit();
    result.dialog = actionDialog(action, values, static_cast<std::int64_t>(inputs.size()));
    return result;
}

}  // namespace ketro
