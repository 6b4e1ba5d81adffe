#include "shortcuts/action_file_run.h"

#include <map>
#include <system_error>

#include "codecs/core/conversion_error.h"
#include "processing/output_location.h"
#include "shortcuts/private_folder.h"

namespace ketro {

namespace fs = std::filesystem;

namespace {

/// A converted file waiting in a private folder for its final name.
struct StagedResult {
    fs::path staged;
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

    std::map<fs::path, PrivateFolder> stagingFolders;
    std::vector<StagedResult> staged;
    staged.reserve(inputs.size());
    for (const fs::path& input : inputs) {
        const fs::path destination = destinationFor(input, outputFolder);
        auto folder = stagingFolders.find(destination);
        if (folder == stagingFolders.end()) {
            std::error_code error;
            std::optional<PrivateFolder> made = PrivateFolder::create(destination, ".ketroconvert-", error);
            if (!made) {
                result.error = IntentRunError{
                    IntentRunError::Kind::failed,
                    "Could not write into the folder \"" + destination.string() + "\": " + error.message()};
                return result;
            }
            folder = stagingFolders.emplace(destination, std::move(*made)).first;
        }
        IntentStepOutcome step =
            convertIntentSource(input, arguments, folder->second.path(), pipeline, shouldStop);
        if (step.error) {
            result.error = std::move(step.error);
            return result;
        }
        // The result keeps the input's name as it is, only its last extension replaced: a file
        // name already holds no "/" or NUL, so nothing needs replacing.
        staged.push_back(
            {std::move(*step.output), destination, intentResultBaseName(input.filename().string())});
    }

    const std::string_view extension = outputFileExtension(arguments.format);
    ClaimedResults claimed;
    for (const StagedResult& item : staged) {
        try {
            claimed.add(claimOutputName(item.staged, item.destination, item.baseName, extension));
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
