/*
 * Builds the bar's widgets once and wires each button to one view-model operation through
 * runOnViewModel_. Every view-model signal that affects what the bar shows ends in refresh(),
 * which derives visibility, texts and focus from the view model each time. Failures arrive through
 * itemsChanged and itemChanged. They are recorded by id in failedSeen_, queued by file name in
 * failuresToSay_ while a run is shown, and said together when the single-shot failureGroup_ timer
 * fires. shownConverting_ and shownItemCount_ hold what refresh() last showed, so it can detect a
 * run's start and end, and the itemsChanged handler can skip refreshes when only single items
 * changed.
 */
#include "ui/convert_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_set>

#include "engine/conversion_view_model.h"
#include "ui/announcement_label.h"
#include "ui/elided_label.h"
#include "ui/theme.h"

namespace ketro {

// The average gets its two leading spaces only when present, so an empty average leaves nothing
// after the ellipsis: (3, 10, "2.1 s") gives "Converting 3 of 10…  2.1 s", and (3, 10, "") gives
// "Converting 3 of 10…".
QString convertingText(qint64 completed, qint64 total, const QString& averageTimePerFile) {
    const QString suffix =
        averageTimePerFile.isEmpty() ? QString() : QStringLiteral("  ") + averageTimePerFile;
    return ConvertBar::tr("Converting %1 of %2…%3").arg(completed).arg(total).arg(suffix);
}

// A count of zero or less adds nothing. refresh() passes 0 for the visible line and the real count
// only to the announcement, so summary S with 2 failures is announced as "Done — S, 2 failed".
QString doneText(const QString& summary, qint64 failedCount) {
    QString text = ConvertBar::tr("Done — %1").arg(summary);
    if (failedCount > 0) {
        text += ConvertBar::tr(", %1 failed").arg(failedCount);
    }
    return text;
}

// Only exactly 1 takes the singular; 0 and every other count take the plural.
QString runStartText(qint64 fileCount) {
    if (fileCount == 1) {
        return ConvertBar::tr("Converting 1 file");
    }
    return ConvertBar::tr("Converting %1 files").arg(fileCount);
}

// Exactly one name takes the short form; otherwise at most kNamed names are listed. With five
// names a to e, listed is "a, b, c" plus " and 2 more", giving "5 files failed: a, b, c and 2
// more". An empty list would give "0 files failed: ", but announceFailures returns before calling
// this with an empty queue.
QString failuresText(const QStringList& names) {
    if (names.size() == 1) {
        return ConvertBar::tr("Failed: %1").arg(names.front());
    }
    constexpr qsizetype kNamed = 3;
    QString listed = names.mid(0, kNamed).join(QStringLiteral(", "));
    if (names.size() > kNamed) {
        listed += ConvertBar::tr(" and %1 more").arg(names.size() - kNamed);
    }
    return ConvertBar::tr("%1 files failed: %2").arg(names.size()).arg(listed);
}

// Same singular rule as runStartText. An empty list reads "Convert 0 files" on a button that
// refresh() disables.
QString convertButtonText(qint64 itemCount) {
    if (itemCount == 1) {
        return ConvertBar::tr("Convert 1 file");
    }
    return ConvertBar::tr("Convert %1 files").arg(itemCount);
}

// Every child is parented to the bar or to recipeRow_, so Qt deletes them with the bar and the
// stored pointers stay valid for its lifetime.
ConvertBar::ConvertBar(ConversionViewModel& vm, std::function<void(Operation)> runOnViewModel,
                       QWidget* parent)
    : QWidget(parent),
      vm_(vm),
      runOnViewModel_(std::move(runOnViewModel)),
      progressLabel_(new QLabel(this)),
      progressBar_(new QProgressBar(this)),
      doneLabel_(new AnnouncementLabel(this)),
      runAnnouncer_(new AnnouncementLabel(this)),
      failureGroup_(new QTimer(this)),
      recipeRow_(new QWidget(this)),
      recipeText_(new ElidedLabel(Qt::ElideRight, recipeRow_)),
      recipeCaption_(new QLabel(tr("Recipe:"), recipeRow_)),
      clearAll_(new QPushButton(tr("Clear All"), this)),
      stop_(new QPushButton(tr("Stop"), this)),
      convert_(new QPushButton(this)) {
    setObjectName(QStringLiteral("convertBar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);

    progressLabel_->setFont(theme::fontPx(12));
    layout->addWidget(progressLabel_);
    progressBar_->setTextVisible(false);
    progressBar_->setMaximumHeight(6);
    progressBar_->setAccessibleName(tr("Conversion progress"));
    layout->addWidget(progressBar_);
    doneLabel_->setFont(theme::fontPx(12));
    layout->addWidget(doneLabel_);
    // Outside the layout and of no size: what it says is for assistive technology, which meets it
    // each time it is shown.
    runAnnouncer_->setObjectName(QStringLiteral("runAnnouncer"));
    runAnnouncer_->setGeometry(0, 0, 0, 0);
    // It stays hidden until its first announcement. refresh() and announceFailures hide it again
    // before each announce() call, so every message is a fresh show.
    runAnnouncer_->hide();
    // Single-shot, and sayFailureSoon starts it only when it is idle. A steady stream of failures
    // is therefore said once per kFailureGroupMs, instead of each new failure pushing the moment
    // back.
    failureGroup_->setSingleShot(true);
    failureGroup_->setInterval(kFailureGroupMs);
    connect(failureGroup_, &QTimer::timeout, this, &ConvertBar::announceFailures);

    auto* recipeLayout = new QHBoxLayout(recipeRow_);
    recipeLayout->setContentsMargins(0, 0, 0, 0);
    recipeLayout->setSpacing(4);
    recipeCaption_->setFont(theme::captionFont());
    recipeText_->setFont(theme::captionFont());
    recipeLayout->addWidget(recipeCaption_);
    recipeLayout->addWidget(recipeText_, 1);
    layout->addWidget(recipeRow_);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    clearAll_->setObjectName(QStringLiteral("clearAllButton"));
    stop_->setObjectName(QStringLiteral("stopButton"));
    convert_->setObjectName(QStringLiteral("convertButton"));
    for (QPushButton* button : {clearAll_, stop_, convert_}) {
        button->setCursor(Qt::PointingHandCursor);
        // Without auto-default, none of the bar's buttons is pressed by Return when it has the
        // focus inside a dialog.
        button->setAutoDefault(false);
    }
    // Stop and Convert take the same stretch and only one of them is visible at a time, so
    // swapping them in refresh() keeps the row's layout unchanged.
    stop_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    convert_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    buttons->addWidget(clearAll_);
    buttons->addWidget(stop_, 1);
    buttons->addWidget(convert_, 1);
    layout->addLayout(buttons);

    // Clicks never call the view model directly: each hands a member-function pointer to
    // runOnViewModel_, which performs the call.
    connect(clearAll_, &QPushButton::clicked, this,
            [this] { runOnViewModel_(&ConversionViewModel::clearAll); });
    connect(stop_, &QPushButton::clicked, this,
            [this] { runOnViewModel_(&ConversionViewModel::cancelConversion); });
    connect(convert_, &QPushButton::clicked, this,
            [this] { runOnViewModel_(&ConversionViewModel::startConversion); });

    // Everything the bar shows, including each piece of the recipe.
    const auto refreshOnChange = [this](auto signal) { connect(&vm_, signal, this, &ConvertBar::refresh); };
    // Of the items the bar shows only their number (and, in the recipe, their kind, which changes
    // only with the number): changes of single items need no refresh.
    connect(&vm_, &ConversionViewModel::itemsChanged, this, [this](const std::vector<ConversionItem>& items) {
        // Failures are noted on every list change, even when the count is the same, because a list
        // of the same size can hold different items.
        noteFailures(items);
        if (static_cast<qint64>(items.size()) != shownItemCount_) {
            refresh();
        }
    });
    // A file's end changes its item in place.
    connect(&vm_, &ConversionViewModel::itemChanged, this, [this](std::size_t index) {
        // The index is checked against the current list; any index past its end is ignored.
        if (index < vm_.items().size()) {
            noteFailure(vm_.items()[index]);
        }
    });
    refreshOnChange(&ConversionViewModel::isConvertingChanged);
    refreshOnChange(&ConversionViewModel::completedCountChanged);
    refreshOnChange(&ConversionViewModel::totalElapsedChanged);
    refreshOnChange(&ConversionViewModel::conversionStartTimeChanged);
    refreshOnChange(&ConversionViewModel::selectedFormatChanged);
    refreshOnChange(&ConversionViewModel::jpegQualityChanged);
    refreshOnChange(&ConversionViewModel::losslessChanged);
    refreshOnChange(&ConversionViewModel::jpegChroma444Changed);
    refreshOnChange(&ConversionViewModel::colorProfileChanged);
    refreshOnChange(&ConversionViewModel::resizeEnabledChanged);
    refreshOnChange(&ConversionViewModel::resizeLongEdgeChanged);
    refreshOnChange(&ConversionViewModel::resizeShortEdgeChanged);
    refreshOnChange(&ConversionViewModel::targetSizeEnabledChanged);
    refreshOnChange(&ConversionViewModel::targetSizeValueChanged);
    refreshOnChange(&ConversionViewModel::targetSizeUnitChanged);
    refreshOnChange(&ConversionViewModel::dpiEnabledChanged);
    refreshOnChange(&ConversionViewModel::dpiValueChanged);
    refreshOnChange(&ConversionViewModel::matchCameraLookChanged);
    refreshOnChange(&ConversionViewModel::watermarkSettingsChanged);
    refreshOnChange(&ConversionViewModel::metadataSettingsChanged);

    applyStyles();
    refresh();
}

// The order matters. Run edges are found from shownConverting_ before it is updated, then
// visibility and focus are settled, and announcements come last.
void ConvertBar::refresh() {
    const bool converting = vm_.isConverting();
    const auto n = static_cast<qint64>(vm_.items().size());
    // Recorded so the itemsChanged handler can skip refresh() when the number of items is
    // unchanged.
    shownItemCount_ = n;
    const qint64 completed = vm_.completedCount();

    if (converting) {
        // The line has its words before it shows: a reader meets it once, with the right ones.
        progressLabel_->setText(
            convertingText(completed, n, QString::fromStdString(vm_.averageTimePerFile())));
        // A run with no items would give the range 0..0, which QProgressBar shows as a busy
        // indicator. Clamping to 1 keeps the bar determinate: 0 items and 0 completed give range
        // 0..1 at value 0.
        const qint64 total = std::max<qint64>(n, 1);
        // QProgressBar holds ints; lists beyond that range cannot be queued in practice.
        progressBar_->setRange(0, static_cast<int>(std::min<qint64>(total, INT32_MAX)));
        // Completed is also clamped to total, so a count past the list's size shows a full bar,
        // never an out-of-range value.
        progressBar_->setValue(
            static_cast<int>(std::min({completed, total, static_cast<qint64>(INT32_MAX)})));
    }
    progressLabel_->setVisible(converting);
    progressBar_->setVisible(converting);

    const QString summary = QString::fromStdString(vm_.completionSummary());
    // Compared with the previous refresh: false to true is a start, and true to false an end
    // (stopped or finished alike). Repeated refreshes in the same state find neither.
    const bool runStarted = !shownConverting_ && converting;
    const bool runEnded = shownConverting_ && !converting;
    shownConverting_ = converting;
    if (runStarted) {
        // A new run drops any pending group and forgets every known failure. It then notes the
        // current list with shownConverting_ false, so earlier failures go into failedSeen_
        // without being queued.
        failureGroup_->stop();
        failuresToSay_.clear();
        failedSeen_.clear();
        shownConverting_ = false;  // the files that failed before the run are not this run's news
        noteFailures(vm_.items());
        shownConverting_ = true;
    }
    // When the end is announced, this code leaves the done label's visibility to announce().
    // Otherwise the label shows whenever no run is active and there is a summary.
    const bool announceEnd = runEnded && !summary.isEmpty();
    if (!announceEnd) {
        doneLabel_->setVisible(!converting && !summary.isEmpty());
    }

    // The recipe and Clear All appear only when no run is active and the list has at least one
    // item.
    recipeRow_->setVisible(!converting && n > 0);
    recipeText_->setText(QString::fromStdString(vm_.settingsSummary()));

    clearAll_->setVisible(!converting && n > 0);
    convert_->setText(convertButtonText(n));
    convert_->setEnabled(n > 0);
    // The button that comes takes the focus from the one that goes before that one hides, so the
    // focus never passes to whatever follows the bar.
    QPushButton* coming = converting ? stop_ : convert_;
    QPushButton* going = converting ? convert_ : stop_;
    // window()->focusWidget() is also checked, so a button that is the window's focus widget is
    // followed even when hasFocus() is false.
    const bool focusFollows = going->isVisible() && (going->hasFocus() || window()->focusWidget() == going);
    coming->setVisible(true);
    // Only an enabled button takes the focus. With no items Convert is disabled and is not given
    // it.
    if (focusFollows && coming->isEnabled()) {
        coming->setFocus(Qt::OtherFocusReason);
    }
    going->setVisible(false);

    // Said after the focus has moved: a reader speaks a focus change over what it was saying. The
    // line's text is not told on its own: the announcement says it.
    doneLabel_->setText(doneText(summary, 0));
    if (runStarted) {
        // Hidden first, so the announce() below shows it again even if the previous message is
        // still up.
        runAnnouncer_->hide();
        runAnnouncer_->announce(runStartText(n));
    }
    if (runEnded) {
        // The end's line counts every failure: those still waiting to be said are in it.
        failureGroup_->stop();
        failuresToSay_.clear();
    }
    if (announceEnd) {
        // Failures are counted over the whole list at the end, not from failedSeen_. Ten items
        // with two in the failed state give ", 2 failed".
        const auto failed = std::count_if(
            vm_.items().begin(), vm_.items().end(),
            [](const ConversionItem& item) { return item.status.kind() == ConversionStatus::Kind::failed; });
        doneLabel_->announce(doneText(summary, failed));
    }
}

// Rebuilds failedSeen_ from this list alone. With known {a} and a list in which a and b have
// failed, only b is queued, and failedSeen_ becomes {a, b}.
void ConvertBar::noteFailures(const std::vector<ConversionItem>& items) {
    // A new list: the failures known are those in it; the others are gone with their items.
    const std::unordered_set<Uuid> known = std::move(failedSeen_);
    // clear() puts the moved-from set into a known empty state before the inserts.
    failedSeen_.clear();
    for (const ConversionItem& item : items) {
        if (item.status.kind() == ConversionStatus::Kind::failed) {
            failedSeen_.insert(item.id());
            if (!known.contains(item.id())) {
                sayFailureSoon(item);
            }
        }
    }
}

void ConvertBar::noteFailure(const ConversionItem& item) {
    // insert().second is true only for an id not yet known, so repeated itemChanged signals for
    // one failed item queue it once.
    if (item.status.kind() == ConversionStatus::Kind::failed && failedSeen_.insert(item.id()).second) {
        sayFailureSoon(item);
    }
}

void ConvertBar::sayFailureSoon(const ConversionItem& item) {
    // Outside a run nothing is queued. The caller has already recorded the id, so this failure is
    // not said later either.
    if (!shownConverting_) {
        return;
    }
    // Only the file name is spoken, not the full path.
    failuresToSay_.push_back(QString::fromStdString(item.sourceURL().filename().string()));
    // The first failure of a group starts its wait; those that come during it join it.
    if (!failureGroup_->isActive()) {
        failureGroup_->start();
    }
}

void ConvertBar::announceFailures() {
    // Nothing is said when the queue is empty or the bar no longer shows a run.
    if (failuresToSay_.isEmpty() || !shownConverting_) {
        return;
    }
    runAnnouncer_->hide();
    runAnnouncer_->announce(failuresText(failuresToSay_));
    failuresToSay_.clear();
}

// Colours are derived from the palette, so a palette change (for example, light to dark) restyles
// everything.
void ConvertBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyStyles();
    }
}

// Colours are read from the bar's palette at call time and written into palettes and style sheets.
// They stay as they are until the next PaletteChange runs this again.
void ConvertBar::applyStyles() {
    const QPalette& p = palette();
    const QColor secondary = theme::secondaryText(p);
    // The progress, done and recipe labels all take the secondary text colour through their
    // WindowText role.
    for (QWidget* label : {static_cast<QWidget*>(progressLabel_), static_cast<QWidget*>(doneLabel_),
                           static_cast<QWidget*>(recipeCaption_), static_cast<QWidget*>(recipeText_)}) {
        QPalette labelPalette = label->palette();
        labelPalette.setColor(QPalette::WindowText, secondary);
        label->setPalette(labelPalette);
    }
    const QColor red = theme::systemRed(p);
    const QColor accent = theme::accent(p);
    const QColor onAccent = p.color(QPalette::HighlightedText);
    clearAll_->setFont(theme::fontPx(13, QFont::Medium));
    // Clear All is red text on a faint red fill with a stronger red border: opacities 0.85 text,
    // 0.08 fill, 0.35 border, and 0.14 fill on hover.
    clearAll_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 8px;"
                       " padding: 7px 14px; }"
                       "QPushButton:hover { background: %4; }")
            .arg(theme::cssColor(theme::withOpacity(red, 0.85)),
                 theme::cssColor(theme::withOpacity(red, 0.08)),
                 theme::cssColor(theme::withOpacity(red, 0.35)),
                 theme::cssColor(theme::withOpacity(red, 0.14))) +
        theme::focusFrameRule(2, accent, 1, QSize(14, 7)));
    // A shared template for Stop and Convert: %1 text, %2 fill, %3 hover fill, %4 and %5 the
    // disabled text and fill.
    const QString prominent = QStringLiteral(
        "QPushButton { color: %1; background: %2; border: none; border-radius: 7px; padding: 8px 16px;"
        " min-height: 18px; }"
        "QPushButton:hover { background: %3; }"
        "QPushButton:disabled { color: %4; background: %5; }");
    const auto prominentFrame = [](const QColor& color) {
        return theme::focusFrameRule(2, color, 0, QSize(16, 8));
    };
    stop_->setFont(theme::fontPx(13, QFont::DemiBold));
    convert_->setFont(theme::fontPx(13, QFont::DemiBold));
    // Stop's hover is red made 12% lighter (lighter(112)), and its focus frame is red darkened by
    // a factor of 1.4 (darker(140)), so the frame stands out against the red fill.
    stop_->setStyleSheet(prominent.arg(theme::cssColor(Qt::white), theme::cssColor(red),
                                       theme::cssColor(red.lighter(112)),
                                       theme::cssColor(theme::tertiaryText(p)),
                                       theme::cssColor(theme::withOpacity(theme::separator(p), 0.6))) +
                         prominentFrame(red.darker(140)));
    // Convert's focus frame is white on a dark palette and darkened accent otherwise, so it stays
    // visible against the accent fill.
    convert_->setStyleSheet(prominent.arg(theme::cssColor(onAccent), theme::cssColor(accent),
                                          theme::cssColor(accent.lighter(112)),
                                          theme::cssColor(theme::tertiaryText(p)),
                                          theme::cssColor(theme::withOpacity(theme::separator(p), 0.6))) +
                            prominentFrame(theme::isDark(p) ? QColor(Qt::white) : accent.darker(150)));
}

}  // namespace ketro
