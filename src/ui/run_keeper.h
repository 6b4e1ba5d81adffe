#pragma once

#include <QObject>

namespace ketro {

class ConversionViewModel;

/// Keeps the view models of closed windows alive while a run of theirs has files in flight, so
/// closing a window never drops the rest of its batch and a stopped run's last files are waited for;
/// then deletes them. The application quits only once no window is open and activeRuns() is 0.
/// GUI thread.
class RunKeeper final : public QObject {
    Q_OBJECT

  public:
    explicit RunKeeper(QObject* parent = nullptr);

    /// Takes over `vm` (its parent becomes this keeper). A model with no file in flight is deleted at
    /// once (later, on the event loop); any other once its runs have reported every file, whether
    /// they end by themselves or are stopped.
    void adopt(ConversionViewModel* vm);
    /// Stops the run of every kept model as Stop does (Quit): no further file starts and nothing
    /// more is named. The models stay until their files in flight are done.
    void stopAll();
    /// Models kept for a run whose files are not all done yet.
    [[nodiscard]] int activeRuns() const { return active_; }

  signals:
    /// The last kept run has ended.
    void allRunsEnded();

  private:
    int active_ = 0;
};

}  // namespace ketro
