#include "processing/strip_pipeline.h"

#include <algorithm>
#include <system_error>

#include "codecs/core/row_color_transform.h"
#include "codecs/decoding/row_reader.h"

namespace ketro {

StripPipeline::StripPipeline(RowReader& reader, const RowColorTransform& transform, unsigned threads,
                             std::uint32_t stripRows, StopCheck shouldStop)
    : reader_(reader),
      transform_(transform),
      shouldStop_(std::move(shouldStop)),
      width_(reader.layout().width),
      height_(reader.layout().height),
      stripRows_(std::max<std::uint32_t>(stripRows, 1)),
      strips_((height_ + stripRows_ - 1) / stripRows_),
      inRowBytes_(reader.layout().rowBytes()),
      outRowBytes_(transform.outputRowBytes(reader.layout().width)) {
    // One reader thread, the rest converting; the caller encodes. A ring of three strips more than
    // there are converters keeps the reader a strip ahead of them and the caller a strip behind.
    const unsigned converters = threads >= 2 ? std::max(1u, threads - 2) : 0;
    slots_.resize(converters + 3);
    for (Slot& slot : slots_) {
        // Every byte of a strip is written before it is read.
        slot.input.reserve(inRowBytes_ * stripRows_);
        slot.output.reserve(outRowBytes_ * stripRows_);
        slot.input.resize(inRowBytes_ * stripRows_);
        slot.output.resize(outRowBytes_ * stripRows_);
    }
    if (converters == 0) {
        slots_.resize(1);
        return;
    }
    try {
        threads_.emplace_back([this] { readLoop(); });
        for (unsigned c = 0; c < converters; ++c) {
            threads_.emplace_back([this] { convertLoop(); });
        }
    } catch (const std::system_error&) {
        // No thread to spare: what started stops, and the caller does all the work itself.
        {
            const std::lock_guard lock(mutex_);
            failed_ = true;
        }
        changed_.notify_all();
        threads_.clear();
        failed_ = false;
        slots_.resize(1);
        slots_.front().state = SlotState::free;
        readCount_ = 0;
        convertNext_ = 0;
    }
}

StripPipeline::~StripPipeline() {
    {
        const std::lock_guard lock(mutex_);
        failed_ = true;
    }
    changed_.notify_all();
    threads_.clear();  // joins
}

std::uint32_t StripPipeline::rowsOfStrip(std::uint32_t strip) const noexcept {
    return std::min(stripRows_, height_ - strip * stripRows_);
}

void StripPipeline::fail(std::exception_ptr error) noexcept {
    {
        const std::lock_guard lock(mutex_);
        if (!error_) {
            error_ = std::move(error);
        }
        failed_ = true;
    }
    changed_.notify_all();
}

void StripPipeline::convert(Slot& slot) const noexcept {
    transform_.convert(slot.input.data(), inRowBytes_, slot.output.data(), outRowBytes_, width_,
                       rowsOfStrip(slot.strip));
}

void StripPipeline::readLoop() noexcept {
    for (std::uint32_t strip = 0; strip < strips_; ++strip) {
        Slot& slot = slots_[strip % slots_.size()];
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return failed_ || slot.state == SlotState::free; });
            if (failed_) {
                return;
            }
        }
        try {
            reader_.readRows(slot.input.data(), inRowBytes_, rowsOfStrip(strip));
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            slot.strip = strip;
            slot.state = SlotState::read;
            ++readCount_;
        }
        changed_.notify_all();
    }
}

void StripPipeline::convertLoop() noexcept {
    while (true) {
        Slot* slot = nullptr;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock,
                          [&] { return failed_ || convertNext_ >= strips_ || readCount_ > convertNext_; });
            if (failed_ || convertNext_ >= strips_) {
                return;
            }
            slot = &slots_[convertNext_ % slots_.size()];
            slot->state = SlotState::converting;
            ++convertNext_;
        }
        convert(*slot);
        {
            const std::lock_guard lock(mutex_);
            slot->state = SlotState::converted;
        }
        changed_.notify_all();
    }
}

bool StripPipeline::runInline(std::uint32_t strip) noexcept {
    Slot& slot = slots_.front();
    try {
        reader_.readRows(slot.input.data(), inRowBytes_, rowsOfStrip(strip));
    } catch (...) {
        error_ = std::current_exception();
        failed_ = true;
        return false;
    }
    slot.strip = strip;
    convert(slot);
    return true;
}

bool StripPipeline::takeStrip(std::uint32_t strip) noexcept {
    if (threads_.empty() && failed_) {
        return false;
    }
    if (shouldStop_ && shouldStop_()) {
        stopped_ = true;
        fail(nullptr);
        return false;
    }
    if (threads_.empty()) {
        current_ = strip;
        return runInline(strip);
    }
    std::unique_lock lock(mutex_);
    if (current_ != UINT32_MAX) {
        slots_[current_ % slots_.size()].state = SlotState::free;
        changed_.notify_all();
    }
    Slot& slot = slots_[strip % slots_.size()];
    changed_.wait(lock,
                  [&] { return failed_ || (slot.state == SlotState::converted && slot.strip == strip); });
    if (failed_) {
        return false;
    }
    current_ = strip;
    return true;
}

bool StripPipeline::rows(std::uint32_t first, std::uint32_t count, std::uint8_t** rows) noexcept {
    const std::uint32_t strip = first / stripRows_;
    if (count == 0 || first + count > height_ || (first + count - 1) / stripRows_ != strip) {
        return false;
    }
    if (strip != current_ && !takeStrip(strip)) {
        return false;
    }
    Slot& slot = threads_.empty() ? slots_.front() : slots_[strip % slots_.size()];
    for (std::uint32_t i = 0; i < count; ++i) {
        rows[i] = slot.output.data() + outRowBytes_ * (first + i - strip * stripRows_);
    }
    return true;
}

void StripPipeline::rethrowReadError() const {
    std::exception_ptr error;
    {
        const std::lock_guard lock(mutex_);
        error = error_;
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

}  // namespace ketro
