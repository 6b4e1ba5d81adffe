/*
 * Builds the Size & Resolution card: a resolution row with a dpi field and quick-value buttons, a
 * resize section with linked long and short edge fields and a unit box, and a target-size section,
 * all bound to the view model. Edits go into the model only through the commit methods and the
 * toggle and activation handlers. Every model change signal, and each commit, calls refresh, which
 * rewrites every control from the model and then runs applyColors. showNumber keeps refresh from
 * overwriting text the user is still typing, or text being set right now.
 */
#include "ui/size_resolution_card.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "engine/conversion_view_model.h"
#include "model/enum_table.h"
#include "ui/accessible_labels.h"
#include "ui/busy_spinner.h"
#include "ui/card_box.h"
#include "ui/check_row.h"
#include "ui/deferred_binding.h"
#include "ui/size_card_rules.h"
#include "ui/theme.h"

namespace ketro {
namespace {

// Each number field has a fixed width and carries only an accessible name; any visible caption is
// a separate label.
QLineEdit* numberField(int width, const QString& name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setFixedWidth(width);
    field->setAccessibleName(name);
    return field;
}

/// A bordered button at the small control size: as wide as its label plus a little padding, not the
/// style's minimum push-button width, so the four quick values fit the row's trailing end.
QPushButton* smallButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFont(theme::fontPx(11));
    button->setAutoDefault(false);
    const QFontMetrics metrics(button->font());
    // The fixed size adds 7 px of padding on each side of the text and 4 px above and below it.
    button->setFixedSize(metrics.horizontalAdvance(text) + 14, metrics.height() + 8);
    return button;
}

QHBoxLayout* row(QWidget* widget, int spacing) {
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

/// Shows `value` unless the user is typing in the field, or the field's text is being set from
/// outside right now (`beingSet`): a field is never rewritten from inside its own text change.
void showNumber(QLineEdit* field, std::int64_t value, const QLineEdit* beingSet) {
    const QString text = QString::number(value);
    // The field being set is skipped, equal text is left alone, and a focused field holding
    // uncommitted typing is not touched.
    if (field != beingSet && field->text() != text && !(field->hasFocus() && field->isModified())) {
        // Without the blocker, setText would emit textChanged with the field unmodified, which
        // watchNumberField takes as an outside set and commits, so refresh would loop into a
        // commit.
        const QSignalBlocker blocker(field);
        field->setText(text);
    }
}

}  // namespace

SizeResolutionCard::SizeResolutionCard(ConversionViewModel& vm, QWidget* parent) : QWidget(parent), vm_(vm) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new CardBox(QStringLiteral("Size & Resolution"), this);
    outer->addWidget(card);
    QVBoxLayout* layout = card->contentLayout();
    layout->setSpacing(16);

    // Resolution row.
    auto* dpiRowWidget = new QWidget(card);
    QHBoxLayout* dpiRow = row(dpiRowWidget, 8);
    // The check box says what it switches on, as "Enable resize" does below it.
    dpiCheck_ = new CheckRow(tr("Resolution"), dpiRowWidget);
    dpiRow->addWidget(dpiCheck_);
    dpiField_ = numberField(50, tr("Resolution in dpi"), dpiRowWidget);
    dpiField_->setAlignment(Qt::AlignCenter);
    dpiRow->addWidget(dpiField_);
    dpiLabel_ = new QLabel(tr("dpi"), dpiRowWidget);
    dpiRow->addWidget(dpiLabel_);
    dpiRow->addStretch(1);
    quickRow_ = new QWidget(dpiRowWidget);
    QHBoxLayout* quickLayout = row(quickRow_, 4);
    for (std::size_t i = 0; i < kQuickResolutions.size(); ++i) {
        const int value = kQuickResolutions[i];
        auto* button = smallButton(QString::number(value), quickRow_);
        button->setAccessibleName(tr("%1 dpi").arg(value));
        // Each quick button writes its value straight to the model; dpiValueChanged then refreshes
        // the field and the highlight.
        connect(button, &QPushButton::clicked, this, [this, value] { vm_.setDpiValue(value); });
        quickLayout->addWidget(button);
        quick_[i] = button;
    }
    dpiRow->addWidget(quickRow_);
    layout->addWidget(dpiRowWidget);

    // Resize section.
    auto* resizeSection = new QWidget(card);
    auto* resizeLayout = new QVBoxLayout(resizeSection);
    resizeLayout->setContentsMargins(0, 0, 0, 0);
    resizeLayout->setSpacing(8);
    resizeCheck_ = new CheckRow(tr("Enable resize"), resizeSection);
    resizeLayout->addWidget(resizeCheck_, 0, Qt::AlignLeft);
    loadingRow_ = new QWidget(resizeSection);
    QHBoxLayout* loadingLayout = row(loadingRow_, 8);
    loadingLayout->addWidget(new BusySpinner(16, loadingRow_));
    loadingText_ = new QLabel(tr("Reading image size..."), loadingRow_);
    loadingLayout->addWidget(loadingText_);
    loadingLayout->addStretch(1);
    resizeLayout->addWidget(loadingRow_);
    edgeRow_ = new QWidget(resizeSection);
    QHBoxLayout* edgeLayout = row(edgeRow_, 8);
    auto* longLabel = new QLabel(tr("Long edge:"), edgeRow_);
    longLabel->setFixedWidth(70);
    edgeLayout->addWidget(longLabel);
    longEdge_ = numberField(60, tr("Long edge"), edgeRow_);
    edgeLayout->addWidget(longEdge_);
    edgeLayout->addWidget(new QLabel(QStringLiteral("\u00D7"), edgeRow_));
    shortEdge_ = numberField(60, tr("Short edge"), edgeRow_);
    edgeLayout->addWidget(shortEdge_);
    resizeUnit_ = new QComboBox(edgeRow_);
    resizeUnit_->setFixedWidth(80);
    nameComboBox(resizeUnit_, tr("Resize unit"));
    for (const auto& unit : EnumTable<ResizeUnit>::cases) {
        // The item data holds the enum's integer so that refresh can find the model's unit with
        // findData.
        resizeUnit_->addItem(QString::fromUtf8(unit.raw), static_cast<int>(unit.value));
    }
    edgeLayout->addWidget(resizeUnit_);
    edgeLayout->addStretch(1);
    resizeLayout->addWidget(edgeRow_);
    layout->addWidget(resizeSection);

    // Target-size section.
    auto* targetSection = new QWidget(card);
    auto* targetLayout = new QVBoxLayout(targetSection);
    targetLayout->setContentsMargins(0, 0, 0, 0);
    targetLayout->setSpacing(8);
    targetCheck_ = new CheckRow(tr("Enable target size"), targetSection);
    targetLayout->addWidget(targetCheck_, 0, Qt::AlignLeft);
    targetRow_ = new QWidget(targetSection);
    QHBoxLayout* targetRowLayout = row(targetRow_, 8);
    targetField_ = numberField(60, tr("Target size"), targetRow_);
    targetRowLayout->addWidget(targetField_);
    targetUnit_ = new QComboBox(targetRow_);
    targetUnit_->setFixedWidth(70);
    nameComboBox(targetUnit_, tr("Target size unit"));
    for (const auto& unit : EnumTable<TargetSizeUnit>::cases) {
        targetUnit_->addItem(QString::fromUtf8(unit.raw), static_cast<int>(unit.value));
    }
    targetRowLayout->addWidget(targetUnit_);
    jpegOnly_ = new QLabel(tr("(JPEG only)"), targetRow_);
    jpegOnly_->setFont(theme::captionFont());
    targetRowLayout->addWidget(jpegOnly_);
    targetRowLayout->addStretch(1);
    targetLayout->addWidget(targetRow_);
    layout->addWidget(targetSection);

    // User edits.
    connect(dpiCheck_, &CheckRow::toggledByUser, this, [this](bool on) { vm_.setDpiEnabled(on); });
    watchNumberField(dpiField_, &SizeResolutionCard::dpiCommitted);
    // Turning resize on switches target size off, and the target handler does the reverse, so a
    // user turning one on clears the other; turning either off leaves the other as it is.
    connect(resizeCheck_, &CheckRow::toggledByUser, this, [this](bool on) {
        vm_.setResizeEnabled(on);
        if (on) {
            vm_.setTargetSizeEnabled(false);
        }
    });
    watchNumberField(longEdge_, &SizeResolutionCard::longEdgeCommitted);
    watchNumberField(shortEdge_, &SizeResolutionCard::shortEdgeCommitted);
    // activated fires only on a user choice, not on refresh's setCurrentIndex, so refreshing never
    // writes the unit back.
    connect(resizeUnit_, &QComboBox::activated, this, [this](int index) {
        vm_.setResizeUnit(static_cast<ResizeUnit>(resizeUnit_->itemData(index).toInt()));
    });
    connect(targetCheck_, &CheckRow::toggledByUser, this, [this](bool on) {
        vm_.setTargetSizeEnabled(on);
        if (on) {
            vm_.setResizeEnabled(false);
        }
    });
    watchNumberField(targetField_, &SizeResolutionCard::targetCommitted);
    connect(targetUnit_, &QComboBox::activated, this, [this](int index) {
        vm_.setTargetSizeUnit(static_cast<TargetSizeUnit>(targetUnit_->itemData(index).toInt()));
    });

    // Model changes refresh only.
    connect(&vm_, &ConversionViewModel::dpiEnabledChanged, this, &SizeResolutionCard::refresh);
    connect(&vm_, &ConversionViewModel::dpiValueChanged, this, &SizeResolutionCard::refresh);
    connect(&vm_, &ConversionViewModel::resizeEnabledChanged, this, &SizeResolutionCard::refresh);
    connect(&vm_, &ConversionViewModel::resizeLongEdgeChanged, this, &SizeResolutionCard::refresh);
    connect(&vm_, &ConversionViewModel::resizeShortEdgeChanged, this, &SizeResolutionCard::refresh);
    connect(&vm_, &ConversionViewModel::resizeUnitChanged, this, &SizeResolutionCard::refresh);
    connect(&vm_, &ConversionViewModel::isLoadingImageSizeChanged, this, &SizeResolutionCard::refresh);
    connect(&vm_, &ConversionViewModel::targetSizeEnabledChanged, this, &SizeResolutionCard::refresh);
    connect(&vm_, &ConversionViewModel::targetSizeValueChanged, this, &SizeResolutionCard::refresh);
    connect(&vm_, &ConversionViewModel::targetSizeUnitChanged, this, &SizeResolutionCard::refresh);
    // Fills every control from the model once at construction.
    refresh();
}

void SizeResolutionCard::watchNumberField(QLineEdit* field, void (SizeResolutionCard::*commit)()) {
    connect(field, &QLineEdit::editingFinished, this, commit);
    // Typed text marks the field modified and waits for Return or leaving the field. Text set from
    // outside (through the accessibility interface; the card's own refreshes are signal-blocked)
    // leaves it unmodified and is an edit and its commit at once. The field then shows the stored
    // value again one turn later, after the set has returned, as it does after a typed commit.
    connect(field, &QLineEdit::textChanged, this, [this, field, commit] {
        // Typed text waits for editingFinished to commit.
        if (field->isModified()) {
            return;
        }
        // While beingSet_ points at this field, the commit's own refresh leaves its text alone, so
        // the field is never rewritten from inside its own textChanged.
        beingSet_ = field;
        (this->*commit)();
        beingSet_ = nullptr;
        applyBindingLater(this, [this] { refresh(); });
    });
}

void SizeResolutionCard::dpiCommitted() {
    const auto value = parseWholeNumber(dpiField_->text());
    // Clearing the modified flag lets the refresh below replace the text even while the field has
    // focus. For example, typed "abc" parses to none and is replaced by the stored dpi, and "072"
    // parses to 72.
    dpiField_->setModified(false);
    // An unparsable value or an unchanged one writes nothing.
    if (value && *value != vm_.dpiValue()) {
        vm_.setDpiValue(*value);
    }
    refresh();
}

void SizeResolutionCard::longEdgeCommitted() {
    const auto value = parseWholeNumber(longEdge_->text());
    longEdge_->setModified(false);
    if (value && *value != vm_.resizeLongEdge()) {
        vm_.setResizeLongEdge(*value);
        // The short edge follows the long edge through the aspect ratio: with a ratio of 1.5, a
        // long edge of 3000 sets 2000. With no ratio known, the short edge is left as it was.
        if (const auto linked = shortEdgeFor(*value, vm_.resizeAspectRatio())) {
            vm_.setResizeShortEdge(*linked);
        }
    }
    refresh();
}

void SizeResolutionCard::shortEdgeCommitted() {
    const auto value = parseWholeNumber(shortEdge_->text());
    shortEdge_->setModified(false);
    if (value && *value != vm_.resizeShortEdge()) {
        vm_.setResizeShortEdge(*value);
        // Likewise, the long edge is short × ratio, so 2000 × 1.5 sets 3000.
        if (const auto linked = longEdgeFor(*value, vm_.resizeAspectRatio())) {
            vm_.setResizeLongEdge(*linked);
        }
    }
    refresh();
}

void SizeResolutionCard::targetCommitted() {
    const auto value = parseWholeNumber(targetField_->text());
    targetField_->setModified(false);
    if (value && *value != vm_.targetSizeValue()) {
        vm_.setTargetSizeValue(*value);
    }
    refresh();
}

void SizeResolutionCard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

void SizeResolutionCard::applyColors() {
    const QPalette base = palette();
    const QColor secondary = theme::secondaryText(base);
    // The loading text and the "(JPEG only)" note always use the secondary text colour.
    for (QLabel* label : {loadingText_, jpegOnly_}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, secondary);
        label->setPalette(p);
    }
    if (vm_.dpiEnabled()) {
        dpiLabel_->setPalette(QPalette());  // follow the window's own text colour
    } else {
        QPalette dpi = dpiLabel_->palette();
        dpi.setColor(QPalette::WindowText, secondary);
        dpiLabel_->setPalette(dpi);
    }
    for (std::size_t i = 0; i < quick_.size(); ++i) {
        QPalette p = quick_[i]->palette();
        // The quick button equal to the current dpi gets the accent colour and its "highlighted"
        // property set to true; the others are set back.
        const bool current = vm_.dpiValue() == kQuickResolutions[i];
        p.setColor(QPalette::ButtonText, current ? theme::accent(base) : secondary);
        quick_[i]->setPalette(p);
        quick_[i]->setProperty("highlighted", current);
    }
}

void SizeResolutionCard::refresh() {
    dpiCheck_->setChecked(vm_.dpiEnabled());
    dpiField_->setEnabled(vm_.dpiEnabled());
    showNumber(dpiField_, vm_.dpiValue(), beingSet_);
    quickRow_->setVisible(vm_.dpiEnabled());

    resizeCheck_->setChecked(vm_.resizeEnabled());
    // While resize is on, exactly one of the loading row and the edge row shows, depending on
    // whether the image size is still being read; both are hidden while resize is off.
    loadingRow_->setVisible(vm_.resizeEnabled() && vm_.isLoadingImageSize());
    edgeRow_->setVisible(vm_.resizeEnabled() && !vm_.isLoadingImageSize());
    showNumber(longEdge_, vm_.resizeLongEdge(), beingSet_);
    showNumber(shortEdge_, vm_.resizeShortEdge(), beingSet_);
    // findData gives -1 for a unit that has no item, which leaves the box with no selection.
    resizeUnit_->setCurrentIndex(resizeUnit_->findData(static_cast<int>(vm_.resizeUnit())));

    targetCheck_->setChecked(vm_.targetSizeEnabled());
    targetRow_->setVisible(vm_.targetSizeEnabled());
    showNumber(targetField_, vm_.targetSizeValue(), beingSet_);
    targetUnit_->setCurrentIndex(targetUnit_->findData(static_cast<int>(vm_.targetSizeUnit())));
    // applyColors runs last because the dpi label colour and the quick-button highlight depend on
    // the values just shown.
    applyColors();
}

}  // namespace ketro
