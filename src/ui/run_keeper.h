#pragma once

#include <QObject>

namespace ketro {

class ConversionViewModel;

/// Keeps the view models of closed windows alive until their batch run ends, so closing a window
/// never drops the rest of its batch; then deletes them. The application quits only once no window
/// is open and activeRuns() is 0. GUI thread.
class RunKeeper final : public QObject {
    Q_OBJECT

  public:
    explicit RunKeeper(QObject* parent = nullptr);

    /// Takes over `vm` (its parent becomes this keeper). A model that is not converting is deleted at
    /// once (later, on the event loop); a converting one when its run ends by itself or is stopped.
    void adopt(ConversionViewModel* vm);
    /// Models kept for a run that has not ended yet.
    [[nodiscard]] int activeRuns() const { return active_; }

  signals:
    /// The last kept run has ended.
    void allRunsEnded();

  private:
    int active_ = 0;
};

}  // namespace ketro
