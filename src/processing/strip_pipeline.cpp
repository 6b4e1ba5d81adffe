#include "processing/strip_pipeline.h"

#include <algorithm>
#include <system_error>

#include "codecs/decoding/row_reader.h"
#include "platform/thread_budget.h"

namespace ketro {

StripPipeline::StripPipeline(RowReader& reader, ConvertRows convert, std::size_t outputRowBytes,
                             ThreadBudget threads, std::uint32_t stripRows, StopCheck shouldStop)
    : reader_(reader),
      convert_(std::move(convert)),
      threads_(std::move(threads)),
      shouldStop_(std::move(shouldStop)),
      width_(reader.layout().width),
      height_(reader.layout().height),
      stripRows_(std::max<std::uint32_t>(stripRows, 1)),
      strips_((height_ + stripRows_ - 1) / stripRows_),
      inRowBytes_(reader.layout().rowBytes()),
      outRowBytes_(outputRowBytes),
      maxHelpers_(machineThreads() - 1) {
    // Room for every thread's strip, the caller's and the one being read, and one ahead.
    slots_.resize(maxHelpers_ + 3);
}

StripPipeline::~StripPipeline() {
    {
        const std::lock_guard lock(mutex_);
        failed_ = true;
    }
    helperWake_.notify_all();
    callerWake_.notify_all();
    helpers_.clear();  // joins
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
    helperWake_.notify_all();
    callerWake_.notify_all();
}

void StripPipeline::wakeHelper() noexcept {
    if (idleHelpers_ > 0) {
        helperWake_.notify_one();
    }
}

void StripPipeline::wakeCaller() noexcept {
    if (callerWaits_) {
        callerWake_.notify_one();
    }
}

bool StripPipeline::mayRead() const noexcept {
    if (failed_ || reading_ || readNext_ >= strips_) {
        return false;
    }
    // Strips read ahead of the caller: enough for every thread to convert one and the caller to
    // hold one, never more than the ring has slots.
    const std::size_t ahead = std::size_t{helperCount_} + 2;
    return readNext_ - released_ < std::min(ahead, slots_.size()) &&
           slots_[readNext_ % slots_.size()].state == SlotState::free;
}

StripPipeline::Slot* StripPipeline::oldestRead() noexcept {
    Slot* oldest = nullptr;
    for (Slot& slot : slots_) {
        if (slot.state == SlotState::read && (oldest == nullptr || slot.strip < oldest->strip)) {
            oldest = &slot;
        }
    }
    return oldest;
}

void StripPipeline::readNext(std::unique_lock<std::mutex>& lock) noexcept {
    const std::uint32_t strip = readNext_++;
    Slot& slot = slotOf(strip);
    slot.strip = strip;
    slot.state = SlotState::reading;
    reading_ = true;
    lock.unlock();
    bool ok = true;
    try {
        if (!slot.input) {
            slot.input.reset(new std::uint8_t[inRowBytes_ * stripRows_]);
        }
        reader_.readRows(slot.input.get(), inRowBytes_, rowsOfStrip(strip));
    } catch (...) {
        ok = false;
        fail(std::current_exception());
    }
    lock.lock();
    reading_ = false;
    if (ok) {
        slot.state = SlotState::read;
        // Two things to do now, the strip's conversion and the next read: this thread takes one.
        wakeHelper();
        wakeCaller();
    }
}

void StripPipeline::convertSlot(std::unique_lock<std::mutex>& lock, Slot& slot) noexcept {
    slot.state = SlotState::converting;
    lock.unlock();
    bool ok = true;
    try {
        if (!slot.output) {
            slot.output.reset(new std::uint8_t[outRowBytes_ * stripRows_]);
        }
        convert_(slot.input.get(), slot.output.get(), rowsOfStrip(slot.strip));
    } catch (...) {
        ok = false;
        fail(std::current_exception());
    }
    lock.lock();
    if (ok) {
        slot.state = SlotState::converted;
        wakeCaller();
    }
}

void StripPipeline::helperLoop() noexcept {
    std::unique_lock lock(mutex_);
    while (true) {
        while (!(failed_ || readNext_ >= strips_ || mayRead() || oldestRead() != nullptr)) {
            ++idleHelpers_;
            helperWake_.wait(lock);
            --idleHelpers_;
        }
        if (failed_) {
            return;
        }
        if (Slot* slot = oldestRead()) {
            convertSlot(lock, *slot);
        } else if (mayRead()) {
            readNext(lock);
        } else if (readNext_ >= strips_) {
            return;  // every strip is read and the ones left are being converted
        }
    }
}

void StripPipeline::addHelpers() noexcept {
    // A thread costs more to start than a strip or two takes to convert: each helper is given a
    // few strips' work at least, so small images run on the caller's thread alone.
    constexpr std::uint32_t kStripsPerHelper = 4;
    const unsigned budget = threads_ ? std::max(1u, threads_()) : 1u;
    const unsigned wanted = std::min(budget - 1, maxHelpers_);
    while (helpers_.size() < wanted) {
        {
            const std::lock_guard lock(mutex_);
            if (failed_ || strips_ - std::min(readNext_, strips_) < kStripsPerHelper * (helperCount_ + 1)) {
                return;  // too little left to read for one more helper
            }
            ++helperCount_;
        }
        try {
            helpers_.emplace_back([this] { helperLoop(); });
        } catch (...) {
            // No thread to spare (std::system_error, std::bad_alloc): the threads there are do the work.
            const std::lock_guard lock(mutex_);
            --helperCount_;
            return;
        }
    }
}

bool StripPipeline::takeStrip(std::uint32_t strip) noexcept {
    if (shouldStop_ && shouldStop_()) {
        stopped_ = true;
        fail(nullptr);
        return false;
    }
    addHelpers();
    std::unique_lock lock(mutex_);
    if (current_ != UINT32_MAX) {
        slotOf(current_).state = SlotState::free;
        released_ = current_ + 1;
        wakeHelper();  // the slot may take the next read
    }
    current_ = UINT32_MAX;
    Slot& wanted = slotOf(strip);
    // The caller works too while its strip is not ready: its own strip first, then the next read,
    // then any other strip waiting for conversion.
    while (!failed_ && !(wanted.state == SlotState::converted && wanted.strip == strip)) {
        if (wanted.state == SlotState::read && wanted.strip == strip) {
            convertSlot(lock, wanted);
        } else if (mayRead()) {
            readNext(lock);
        } else if (Slot* other = oldestRead()) {
            convertSlot(lock, *other);
        } else {
            callerWaits_ = true;
            callerWake_.wait(lock);
            callerWaits_ = false;
        }
    }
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
    Slot& slot = slotOf(strip);
    for (std::uint32_t i = 0; i < count; ++i) {
        rows[i] = slot.output.get() + outRowBytes_ * (first + i - strip * stripRows_);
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
