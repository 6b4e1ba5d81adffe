/*
 * Default convertForNaming. It converts at once on the calling thread, turns any exception into a
 * failed result for `index`, and returns a step that gives back that result, or a cancelled result
 * for the same index when the step is told the run stopped.
 */
#include "engine/conversion_backend.h"

namespace ketro {

ConversionBackend::ResultNaming ConversionBackend::convertForNaming(
    std::int64_t index, const std::filesystem::path& source, const std::optional<std::string>& relativePath,
    const ConversionSnapshot& snapshot, const std::shared_ptr<const CancelFlag>& cancelFlag) {
    WorkerResult result;
    try {
        result = convert(index, source, relativePath, snapshot, *cancelFlag);
    } catch (const std::exception& error) {
        result = WorkerResult::failed(index, error.what());
    } catch (...) {
        result = WorkerResult::failed(index, "Unknown error");
    }
    return [index, result = std::move(result)](bool stopped) {
        return stopped ? WorkerResult::cancelled(index) : result;
    };
}

}  // namespace ketro
