#include "engine/conversion_backend.h"

namespace ketro {

void ConversionBackend::convertInTurn(std::int64_t index, const std::filesystem::path& source,
                                      const std::optional<std::string>& relativePath,
                                      const ConversionSnapshot& snapshot,
                                      const std::shared_ptr<const CancelFlag>& cancelFlag,
                                      ClaimSequencer& claimOrder, WorkerHooks hooks) {
    WorkerResult result;
    try {
        result = convert(index, source, relativePath, snapshot, *cancelFlag, claimOrder.turnFor(index));
    } catch (const std::exception& error) {
        result = WorkerResult::failed(index, error.what());
    } catch (...) {
        result = WorkerResult::failed(index, "Unknown error");
    }
    claimOrder.finish(index);  // also when the conversion failed before its own hook ran
    if (hooks.done) {
        hooks.done(std::move(result));
    }
}

}  // namespace ketro
