#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "codecs/core/image.h"
#include "codecs/encoding/format_encoder.h"
#include "model/output_format.hpp"

namespace ketro {

/// The place where conversions run. Work handed to `runIsolated` runs on the caller's thread, one
/// piece at a time in the order it arrived (first come, first served), so a thumbnail or pixel-size
/// request waits behind a running conversion and the other way round.
///
/// One pipeline serves a whole program: the application and the command-line program each create
/// one and pass it to whatever converts. Any thread.
class ConversionPipeline final {
  public:
    /// `concurrentConversions` pieces of work may run at once (at least 1); more wait in order.
    explicit ConversionPipeline(int concurrentConversions = 1);
    ConversionPipeline(const ConversionPipeline&) = delete;
    ConversionPipeline& operator=(const ConversionPipeline&) = delete;

    /// Runs `work` on the calling thread once every earlier call has started and a place is free
    /// (with one place: once every earlier call has finished), and returns what it returns;
    /// exceptions pass through unchanged and still let the next call in. Never call it, nor
    /// `makeThumbnail` or `pixelSize`, from inside `work`: that would wait for itself.
    template <typename Work>
    decltype(auto) runIsolated(Work&& work) {
        const Turn turn(*this);
        return std::forward<Work>(work)();
    }

    /// A new stateless encoder for the format; never fails.
    [[nodiscard]] static std::unique_ptr<FormatEncoder> encoderForFormat(OutputFormat format);

    /// A small upright picture of the file whose longer side is at most `maxPixelSize` (8-bit
    /// sRGB RGBA), from an embedded preview where the file has one; none when the file cannot be
    /// read. Runs isolated.
    [[nodiscard]] std::optional<Image> makeThumbnail(const std::filesystem::path& file, double maxPixelSize);

    /// Width and height as the picture is meant to be shown (a quarter-turn orientation swaps
    /// them), from the header where it gives them, else from decoding the file. Throws
    /// ConversionError::readFailed when neither works. Runs isolated.
    [[nodiscard]] std::pair<std::int64_t, std::int64_t> pixelSize(const std::filesystem::path& file);

  private:
    class Turn final {
      public:
        explicit Turn(ConversionPipeline& pipeline);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

      private:
        ConversionPipeline& pipeline_;
    };

    std::mutex mutex_;
    std::condition_variable turnChanged_;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t admitted_ = 0;
    int active_ = 0;
    int capacity_ = 1;
};

}  // namespace ketro
