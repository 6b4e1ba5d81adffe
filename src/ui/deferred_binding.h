#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>
#include <utility>

namespace ketro {

/// Runs `write` on a later turn of the event loop of `context`'s thread, once, unless `context` is
/// destroyed first. Every call makes its own queued call, and queued calls run in the order they were
/// made, so several quick writes all land, in order, and the last one stays. Nothing is merged,
/// filtered or cached. GUI thread.
inline void applyBindingLater(QObject* context, std::function<void()> write) {
    QMetaObject::invokeMethod(context, std::move(write), Qt::QueuedConnection);
}

/// A binding that reads its source at once and hands every write to the source one event-loop turn
/// later (applyBindingLater with the source's owner as context). Used by pickers whose choice must
/// reach the view model only after the event that made it has been handled. Until the write lands,
/// get() still returns the old value.
template <typename T>
class DeferredBinding {
  public:
    DeferredBinding(QObject* context, std::function<T()> get, std::function<void(const T&)> set)
        : context_(context), get_(std::move(get)), set_(std::move(set)) {}

    [[nodiscard]] T get() const { return get_(); }

    /// Schedules `value` for the source; returns at once without touching it. A value equal to the
    /// current one is scheduled like any other.
    void set(const T& value) const {
        applyBindingLater(context_, [set = set_, value] { set(value); });
    }

  private:
    QObject* context_;
    std::function<T()> get_;
    std::function<void(const T&)> set_;
};

}  // namespace ketro
