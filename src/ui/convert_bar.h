#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <unordered_set>
#include <vector>

#include "model/uuid.h"
#include "ui/announcement_label.h"

namespace ketro {

class ConversionItem;
class ConversionViewModel;
class ElidedLabel;

/// The bottom of the settings column: the batch's progress while a run is active, otherwise the
/// "Done — …" line after a run that ended by itself and the recipe line; then "Clear All" and either
/// "Stop" or "Convert N files". It keeps no state: refresh() rebuilds everything from the view
/// model, and each button calls one view-model operation through `runOnViewModel`.
///
/// For keyboard and screen-reader users: the focus follows the button it was on (Convert to Stop
/// when a run starts, Stop to Convert when it ends or is stopped), so it never drops out of the
/// bar. A run is heard from start to end: its start ("Converting N files") and the files that fail
/// during it through a label only assistive technology meets (a failure is said kFailureGroupMs
/// after it came, together with those that came meanwhile), and a run that ends by
/// itself through the "Done — …" line (with the number of failed files, when any, in what a screen
/// reader says), announced after the focus has moved, so that the focus change does not cut it.
class ConvertBar final : public QWidget {
    Q_OBJECT

  public:
    using Operation = void (ConversionViewModel::*)();

    ConvertBar(ConversionViewModel& vm, std::function<void(Operation)> runOnViewModel,
               QWidget* parent = nullptr);

    /// Re-reads the view model; idempotent, writes nothing.
    void refresh();

    [[nodiscard]] QLabel* progressLabel() const { return progressLabel_; }
    [[nodiscard]] QProgressBar* progressBar() const { return progressBar_; }
    [[nodiscard]] AnnouncementLabel* doneLabel() const { return doneLabel_; }
    /// Says a run's start and its failed files; zero-sized, so shown only to assistive technology.
    [[nodiscard]] AnnouncementLabel* runAnnouncer() const { return runAnnouncer_; }

    /// How long failures wait for more before they are said together.
    static constexpr int kFailureGroupMs = 1000;
    [[nodiscard]] QWidget* recipeRow() const { return recipeRow_; }
    [[nodiscard]] ElidedLabel* recipeText() const { return recipeText_; }
    [[nodiscard]] QPushButton* clearAllButton() const { return clearAll_; }
    [[nodiscard]] QPushButton* stopButton() const { return stop_; }
    [[nodiscard]] QPushButton* convertButton() const { return convert_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void applyStyles();
    /// Notes the failed files of a new list and, during a run, makes new ones due to be said.
    void noteFailures(const std::vector<ConversionItem>& items);
    /// The same for one item that changed.
    void noteFailure(const ConversionItem& item);
    void sayFailureSoon(const ConversionItem& item);
    void announceFailures();

    ConversionViewModel& vm_;
    std::function<void(Operation)> runOnViewModel_;
    QLabel* progressLabel_;
    QProgressBar* progressBar_;
    AnnouncementLabel* doneLabel_;
    AnnouncementLabel* runAnnouncer_;
    QTimer* failureGroup_;
    /// The failed files known so far, and the names of those not yet said, in order.
    std::unordered_set<Uuid> failedSeen_;
    QStringList failuresToSay_;
    QWidget* recipeRow_;
    ElidedLabel* recipeText_;
    QLabel* recipeCaption_;
    QPushButton* clearAll_;
    QPushButton* stop_;
    QPushButton* convert_;
    qint64 shownItemCount_ = -1;
    bool shownConverting_ = false;  ///< the layout last shown was the running one
};

/// The progress text "Converting <done> of <total>…" with "  <average>" appended when the average is
/// not empty.
[[nodiscard]] QString convertingText(qint64 completed, qint64 total, const QString& averageTimePerFile);
/// The line after a run that ended by itself, "Done — <summary>"; with failed files counted (as a
/// screen reader hears it), ", <n> failed" follows.
[[nodiscard]] QString doneText(const QString& summary, qint64 failedCount);
/// What a screen reader hears when a run of `fileCount` files starts: "Converting 1 file" or
/// "Converting <n> files".
[[nodiscard]] QString runStartText(qint64 fileCount);
/// What a screen reader hears of files that failed close together: "Failed: <name>" for one,
/// "<n> files failed: <name>, <name>, …" for several (the first three names, then "and <k> more").
[[nodiscard]] QString failuresText(const QStringList& names);
/// "Convert 1 file" or "Convert <n> files".
[[nodiscard]] QString convertButtonText(qint64 itemCount);

}  // namespace ketro
