/*
 * Builds and refreshes the preset bar's widgets from the conversion view model and the preset
 * store. The constructor creates the fixed widgets once, connects the view model's and the store's
 * change signals, and ends with a full rebuild(). A full rebuild restyles from the palette and
 * recreates both chip sections. A queue change only recomputes the active marker and the
 * suggestion row. The suggestion row is skipped when a text signature of its inputs is unchanged.
 * Chips are recreated on every rebuild, re-placed in the Tab chain and re-marked against
 * activePreset_, which is the only state that survives rebuilds.
 */
#include "ui/presets_view.h"

#include <QEvent>
#include <QStyle>

#include "engine/conversion_view_model.h"
#include "presets/preset_store.h"
#include "presets/suggestion_preset.h"
#include "ui/format_counts_row.h"
#include "ui/preset_chip.h"
#include "ui/symbol_icon.h"
#include "ui/tab_chain.h"
#include "ui/theme.h"

namespace ketro {
namespace {

// Builds an opaque QColor from the float channels; no alpha is carried over.
QColor toQColor(const SrgbColor& color) {
    return QColor::fromRgbF(color.red, color.green, color.blue);
}

// Each suggestion carries its own light and dark variants, except the fill, which is the same in
// both. The title reuses the symbol colour.
ChipColors suggestionColors(const Preset& preset, bool dark) {
    ChipColors colors;
    colors.fill = toQColor(preset.fillColor);
    colors.background = toQColor(dark ? preset.darkBg : preset.lightBg);
    colors.border = toQColor(dark ? preset.darkBorder : preset.lightBorder);
    colors.symbol = toQColor(dark ? preset.darkText : preset.lightText);
    colors.title = colors.symbol;
    colors.subtitle = toQColor(dark ? preset.darkSubtext : preset.lightSubtext);
    return colors;
}

// Every pinned chip shares one accent-derived set; the tinted background is stronger in dark mode
// (0.18 against 0.10 opacity).
ChipColors pinnedColors(const QPalette& palette, bool dark) {
    const QColor accent = theme::accent(palette);
    ChipColors colors;
    colors.fill = accent;
    colors.background = theme::withOpacity(accent, dark ? 0.18 : 0.10);
    colors.border = theme::withOpacity(accent, 0.4);
    colors.symbol = accent;
    colors.title = palette.color(QPalette::WindowText);
    colors.subtitle = theme::secondaryText(palette);
    return colors;
}

// Upper-cases the text and spaces letters by an absolute pixel amount, e.g. 0.8 px for the 11 px
// header.
QLabel* trackedLabel(const QString& text, int pixelSize, double tracking, QWidget* parent) {
    auto* label = new QLabel(text.toUpper(), parent);
    QFont font = theme::fontPx(pixelSize);
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    label->setFont(font);
    return label;
}

// Colours through the palette rather than a style sheet, so rebuild() can simply set it again
// after a palette change.
void setTextColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace

// lastMode_ starts from the view model's current mode, so the first queue change is compared
// against the real starting mode.
PresetsView::PresetsView(ConversionViewModel& vm, PresetStore& store,
                         std::function<void(QWidget* anchor)> openLibrary, QWidget* parent)
    : QWidget(parent), vm_(vm), store_(store), lastMode_(vm.sourceMode()) {
    setObjectName(QStringLiteral("presetsView"));
    auto* layout = new QVBoxLayout(this);
    const int margin = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(8);

    auto* headerRow = new QHBoxLayout;
    header_ = trackedLabel(tr("Presets"), 11, 0.8, this);
    headerRow->addWidget(header_);
    headerRow->addStretch(1);
    libraryButton_ = new QToolButton(this);
    libraryButton_->setObjectName(QStringLiteral("myPresetsButton"));
    libraryButton_->setText(tr("My Presets"));
    libraryButton_->setToolTip(tr("My presets"));
    libraryButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    libraryButton_->setAutoRaise(true);
    libraryButton_->setIconSize(QSize(10, 10));
    libraryButton_->setFont(theme::fontPx(11, QFont::Medium));
    libraryButton_->setCursor(Qt::PointingHandCursor);
    headerRow->addWidget(libraryButton_);
    // The callback is moved into the lambda and given the button as its anchor; without a callback
    // the button stays hidden and has no connection.
    if (openLibrary) {
        connect(libraryButton_, &QToolButton::clicked, this,
                [this, open = std::move(openLibrary)] { open(libraryButton_); });
    } else {
        libraryButton_->hide();
    }
    layout->addLayout(headerRow);

    suggestionRow_ = new QWidget(this);
    suggestionRow_->setObjectName(QStringLiteral("suggestionRow"));
    suggestionLayout_ = new QHBoxLayout(suggestionRow_);
    suggestionLayout_->setContentsMargins(0, 0, 0, 0);
    suggestionLayout_->setSpacing(8);
    layout->addWidget(suggestionRow_);

    mixedBox_ = new QFrame(this);
    mixedBox_->setObjectName(QStringLiteral("mixedFormatsBox"));
    auto* mixedLayout = new QVBoxLayout(mixedBox_);
    mixedLayout->setContentsMargins(10, 10, 10, 10);
    mixedLayout->setSpacing(6);
    counts_ = new FormatCountsRow(mixedBox_);
    counts_->setObjectName(QStringLiteral("formatCounts"));
    counts_->setFont(theme::fontPx(12, QFont::Medium));
    mixedLayout->addWidget(counts_);
    mixedCaption_ = new QLabel(tr("Mixed formats — select output manually"), mixedBox_);
    mixedCaption_->setFont(theme::fontPx(11));
    mixedLayout->addWidget(mixedCaption_);
    layout->addWidget(mixedBox_);

    pinnedCaption_ = trackedLabel(tr("My Presets"), 10, 0.6, this);
    pinnedCaption_->setObjectName(QStringLiteral("pinnedCaption"));
    pinnedCaption_->setContentsMargins(0, 2, 0, 0);
    layout->addWidget(pinnedCaption_);
    pinnedGrid_ = new QWidget(this);
    pinnedGrid_->setObjectName(QStringLiteral("pinnedGrid"));
    pinnedLayout_ = new QGridLayout(pinnedGrid_);
    pinnedLayout_->setContentsMargins(0, 0, 0, 0);
    pinnedLayout_->setHorizontalSpacing(8);
    pinnedLayout_->setVerticalSpacing(8);
    // Three equal-stretch columns keep pinned chips the same width. rebuildPinned() fills them row
    // by row.
    for (int column = 0; column < 3; ++column) {
        pinnedLayout_->setColumnStretch(column, 1);
        pinnedLayout_->setColumnMinimumWidth(column, 10);
    }
    layout->addWidget(pinnedGrid_);

    connect(&vm_, &ConversionViewModel::itemsChanged, this, &PresetsView::queueChanged);
    connect(&store_, &PresetStore::presetsChanged, this, &PresetsView::rebuild);
    connect(&store_, &PresetStore::pinnedIDsChanged, this, &PresetsView::rebuild);
    connect(&store_, &PresetStore::showSuggestionsChanged, this, &PresetsView::rebuild);
    // Fills the bar once; the connections above keep it current afterwards.
    rebuild();
}

// Returns early on an unchanged marker, so no redundant signal or repaint. Marks are updated
// before the signal is emitted.
void PresetsView::setActivePreset(std::optional<std::string> marker) {
    if (activePreset_ == marker) {
        return;
    }
    activePreset_ = std::move(marker);
    updateMarks();
    emit activePresetChanged(activePreset_);
}

// isHidden() reflects only the box's own explicit hiding, so the result does not depend on whether
// the bar itself is on screen.
QStringList PresetsView::formatCountTexts() const {
    return mixedBox_->isHidden() ? QStringList() : counts_->entries();
}

// Colours are baked into labels, style sheets and chips, so a palette or style change needs a full
// rebuild.
void PresetsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        rebuild();
    }
}

// The old mode must still be in lastMode_ when the marker rule runs; it is updated only
// afterwards. Pinned chips depend only on the store and the palette, so only the suggestions are
// rebuilt here.
void PresetsView::queueChanged() {
    const SourceMode mode = vm_.sourceMode();
    setActivePreset(markerAfterQueueChange(activePreset_, lastMode_, mode));
    lastMode_ = mode;
    const bool dark = theme::isDark(palette());
    rebuildSuggestions(dark);
}

void PresetsView::rebuild() {
    const bool dark = theme::isDark(palette());
    setTextColor(header_, theme::secondaryText(palette()));
    setTextColor(mixedCaption_, theme::secondaryText(palette()));
    setTextColor(pinnedCaption_, theme::withOpacity(theme::secondaryText(palette()), 0.8));
    const QColor accent = theme::accent(palette());
    libraryButton_->setIcon(symbolIcon(QStringLiteral("slider.horizontal.3"), accent, 10));
    libraryButton_->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; border: none; }").arg(theme::cssColor(accent)));
    const QColor separator = theme::separator(palette());
    mixedBox_->setStyleSheet(
        QStringLiteral("QFrame#mixedFormatsBox { background: %1; border: 1px solid %2; "
                       "border-radius: 10px; } QLabel { background: transparent; border: none; }")
            .arg(theme::cssColor(theme::withOpacity(separator, 0.15)), theme::cssColor(separator)));
    // Clearing the signature forces the suggestion row to be rebuilt with the new colours, even
    // when its inputs are unchanged.
    suggestionSignature_.reset();
    rebuildSuggestions(dark);
    rebuildPinned(dark);
}

void PresetsView::rebuildSuggestions(bool dark) {
    const SourceMode mode = vm_.sourceMode();
    const bool show = store_.showSuggestions();
    const bool mixed = mode == SourceMode::mixed;
    std::vector<FormatCount> counts;
    // The signature is the mode number, "+" or "-" for shown, then one line per format count
    // (mixed) or the source label. While suggestions are hidden it stays at, e.g., "2-", so queue
    // edits cause no rebuild.
    std::string signature = std::to_string(static_cast<int>(mode)) + (show ? "+" : "-");
    if (show && mixed) {
        // The counts are computed once and reused below for the box's entries.
        counts = formatCounts(vm_.items());
        for (const FormatCount& entry : counts) {
            signature += '\n' + formatCountText(entry);
        }
    } else if (show) {
        signature += '\n' + sourceLabel(vm_.items());
    }
    if (suggestionSignature_ == signature) {
        return;
    }
    suggestionSignature_ = signature;

    clearLayout(suggestionLayout_);
    suggestionChips_.clear();
    // At most one of the row and the box is visible; both are hidden while suggestions are off.
    suggestionRow_->setVisible(show && !mixed);
    mixedBox_->setVisible(show && mixed);
    if (!show) {
        return;
    }
    // A mixed queue shows only the counts box: no chips are created, so both the chip list and the
    // marks stay empty.
    if (mixed) {
        QStringList entries;
        for (const FormatCount& entry : counts) {
            entries << QString::fromStdString(formatCountText(entry));
        }
        counts_->setEntries(entries);
        return;
    }
    // Chips are still built when the mode does not react; they are only dimmed.
    const bool reacts = suggestionsReact(mode);
    for (Preset& preset : suggestionPresets(vm_)) {
        auto* chip = new PresetChip(QString::fromStdString(preset.id), QString::fromStdString(preset.icon),
                                    QString::fromStdString(preset.title),
                                    QString::fromStdString(preset.subtitle), suggestionRow_);
        chip->setColors(suggestionColors(preset, dark));
        chip->setDimmed(!reacts);
        // id is copied before apply is moved out; the preset is not read after this capture.
        connect(chip, &PresetChip::clicked, this, [this, id = preset.id, apply = std::move(preset.apply)] {
            // A click on a dimmed chip never arrives (it is disabled); the queue may have emptied
            // since the chip was drawn, so the rule is checked again.
            if (!suggestionsReact(vm_.sourceMode())) {
                return;
            }
            setActivePreset(id);
            apply(vm_);
        });
        // Stretch 1 gives each suggestion chip an equal share of the row.
        suggestionLayout_->addWidget(chip, 1);
        suggestionChips_.push_back(chip);
    }
    placeChipsInTabChain();
    updateMarks();
}

void PresetsView::rebuildPinned(bool dark) {
    clearLayout(pinnedLayout_);
    pinnedChips_.clear();
    // The caption is shown only alongside suggestions; with suggestions off the pinned grid stands
    // alone.
    const std::vector<UserPreset> shown =
        shownPinnedPresets(store_.pinnedPresets(), store_.showSuggestions());
    pinnedCaption_->setVisible(!shown.empty() && store_.showSuggestions());
    pinnedGrid_->setVisible(!shown.empty());
    const ChipColors colors = pinnedColors(palette(), dark);
    int index = 0;
    for (const UserPreset& preset : shown) {
        // The chip id is the UUID text, the same form the click passes to setActivePreset(), so
        // updateMarks() can match them.
        auto* chip = new PresetChip(QString::fromStdString(preset.id.uuidString()),
                                    QString::fromStdString(preset.icon), QString::fromStdString(preset.name),
                                    QString::fromStdString(preset.summaryText()), pinnedGrid_);
        chip->setColors(colors);
        // The preset is captured by value, so the lambda keeps its own copy after the local vector
        // is gone.
        connect(chip, &PresetChip::clicked, this, [this, preset] {
            setActivePreset(preset.id.uuidString());
            store_.apply(preset, vm_);
        });
        // Fills three columns row by row: index 4 goes to row 1, column 1.
        pinnedLayout_->addWidget(chip, index / 3, index % 3, Qt::AlignVCenter);
        pinnedChips_.push_back(chip);
        ++index;
    }
    placeChipsInTabChain();
    updateMarks();
}

void PresetsView::placeChipsInTabChain() {
    // Chips are made after the window: they would come last in its Tab chain, after the inspector.
    std::vector<QWidget*> chips(suggestionChips_.begin(), suggestionChips_.end());
    chips.insert(chips.end(), pinnedChips_.begin(), pinnedChips_.end());
    placeInTabChainAfter(libraryButton_, chips);
}

// With no marker, every chip is inactive; the has_value() check keeps the empty QString from
// matching any chip.
void PresetsView::updateMarks() {
    const QString marker = activePreset_ ? QString::fromStdString(*activePreset_) : QString();
    for (PresetChip* chip : suggestionChips_) {
        chip->setActive(activePreset_.has_value() && chip->chipID() == marker);
    }
    for (PresetChip* chip : pinnedChips_) {
        chip->setActive(activePreset_.has_value() && chip->chipID() == marker);
    }
}

// Takes items from the front until the layout is empty. Widgets are hidden at once so they stop
// showing, and deleted later so a chip whose click led to this rebuild is not destroyed while its
// signal is running. delete item frees only the layout item.
void PresetsView::clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

}  // namespace ketro
