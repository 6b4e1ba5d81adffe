/*
 * Builds the preset editor dialog and keeps its controls in step with a PresetEditorModel that
 * holds the working copy. Each control's user signal calls one model setter. The model then emits
 * changed, and refresh() rewrites every control from the preset under signal blockers, so showing
 * a value never calls a setter back. Row visibility, the DPI step buttons, the problem note and
 * the confirm button's state are all derived from the model in refresh(). Palette colours for the
 * captions and the problem note are applied in applyColors(), which runs at construction and on
 * each palette change.
 */
#include "ui/preset_editor_sheet.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>
#include <array>

#include "model/enum_table.h"
#include "presets/preset_text_limits.h"
#include "ui/accessible_labels.h"
#include "ui/divider.h"
#include "ui/preset_icon_grid.h"
#include "ui/segmented_control.h"
#include "ui/theme.h"

namespace ketro {
namespace {

/// The colour profiles the editor offers: every choice but a custom RGB profile.
constexpr std::array<OutputColorProfile, 7> kOfferedProfiles{
    OutputColorProfile::original, OutputColorProfile::sRGB,  OutputColorProfile::displayP3,
    OutputColorProfile::adobeRGB, OutputColorProfile::dciP3, OutputColorProfile::proPhotoRGB,
    OutputColorProfile::cmyk};

QString text(std::string_view view) {
    // Built from the view's pointer and length, so a view that is not null-terminated converts
    // correctly.
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

/// A caption (11 px) above one control. The caption's colour is set by the sheet, which follows
/// palette changes.
QWidget* captionedSection(const QString& caption, QWidget* control, QWidget* parent, QLabel** captionOut) {
    auto* section = new QWidget(parent);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* label = new QLabel(caption, section);
    // applyColors() finds every caption by this object name, including the quality caption whose
    // text refresh() replaces.
    label->setObjectName(QStringLiteral("caption"));
    label->setFont(theme::fontPx(11));
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    control->setParent(section);
    // The caption labels the control for screen readers too.
    label->setBuddy(control);
    layout->addWidget(control);
    // Only the quality section asks for its label, because its caption text changes with the
    // quality value.
    if (captionOut != nullptr) {
        *captionOut = label;
    }
    return section;
}

QWidget* horizontalRow(QWidget* parent) {
    // Callers add widgets through row->layout() and cast it back to QHBoxLayout to append the
    // trailing stretch.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    return row;
}

/// Shows `value` in the user's integer format unless the user is typing in the field.
void showWholeNumber(QLineEdit* field, std::int64_t value) {
    // A focused field is left alone so a half-typed entry is not replaced while the user edits it;
    // editingFinished clears focus first, so the stored value shows once typing ends.
    if (field->hasFocus()) {
        return;
    }
    // Uses the default locale's grouping, so 1500 may read "1,500" or "1.500"; the blocker keeps
    // this rewrite from reaching textChanged and the model.
    const QString shown = QLocale().toString(static_cast<qlonglong>(value));
    if (field->text() != shown) {
        const QSignalBlocker blocker(field);
        field->setText(shown);
    }
}

void selectData(QComboBox* picker, int data) {
    const QSignalBlocker blocker(picker);
    // findData gives -1 for a value with no item, which leaves the picker with no choice shown;
    // the blocker silences the index change.
    picker->setCurrentIndex(picker->findData(data));
}

}  // namespace

PresetEditorSheet::PresetEditorSheet(UserPreset preset, bool isNew, PresetStore& store, QWidget* parent)
    : QDialog(parent), model_(std::move(preset), isNew, store) {
    setObjectName(QStringLiteral("presetEditor"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(model_.title());
    setFixedSize(380, 540);
    // The style's layout margin is reused for the title, the form, the problem note and the button
    // row.
    const int margin = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    title_ = new QLabel(model_.title(), this);
    title_->setObjectName(QStringLiteral("presetEditorTitle"));
    title_->setFont(theme::fontPx(13, QFont::DemiBold));
    title_->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(title_);
    layout->addWidget(new Divider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeping the vertical bar always on holds the form's width steady while rows show and hide.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab goes to the form's controls, which the area scrolls into view; the area is no stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    nameScrollArea(scroll, tr("Preset settings"));
    auto* form = new QWidget(scroll);
    // buildForm creates every control before applyColors(), refresh() and name_->setFocus() below
    // touch them.
    buildForm(form);
    scroll->setWidget(form);
    layout->addWidget(scroll, 1);
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("presetEditorProblem"));
    problem_->setTextFormat(Qt::PlainText);
    problem_->setWordWrap(true);
    problem_->setFont(theme::fontPx(11));
    problem_->setContentsMargins(margin, margin / 2, margin, margin / 2);
    layout->addWidget(problem_);
    layout->addWidget(new Divider(this));

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(margin, margin, margin, margin);
    cancel_ = new QPushButton(tr("Cancel"), this);
    // Without auto-default, giving Cancel focus does not move Return away from the confirm button.
    cancel_->setAutoDefault(false);
    confirm_ = new QPushButton(model_.confirmText(), this);
    confirm_->setObjectName(QStringLiteral("presetEditorConfirm"));
    // Return clicks the default button only while it is enabled; Escape rejects the dialog.
    confirm_->setDefault(true);
    buttons->addWidget(cancel_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    buttons->addWidget(confirm_, 0, Qt::AlignVCenter);
    layout->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, &PresetEditorSheet::confirmAndClose);
    // Any model change, whichever control made it, rewrites the whole form through refresh().
    connect(&model_, &PresetEditorModel::changed, this, &PresetEditorSheet::refresh);
    // Runs after the form is built because it searches the children for the caption labels.
    applyColors();
    // The first refresh fills every control from the preset handed in.
    refresh();
    name_->setFocus();
}

void PresetEditorSheet::buildForm(QWidget* form) {
    const int margin = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    auto* rows = new QVBoxLayout(form);
    rows->setContentsMargins(margin, margin, margin, margin);
    rows->setSpacing(16);

    name_ = new QLineEdit(form);
    name_->setPlaceholderText(tr("Preset name"));
    // Typing or pasting stops at the longest name the model accepts.
    name_->setMaxLength(static_cast<int>(kMaxPresetNameLength));
    name_->setAccessibleName(QStringLiteral("Name"));
    // The initial name is set before textChanged is connected, so it does not call setName.
    name_->setText(QString::fromStdString(model_.preset().name));
    connect(name_, &QLineEdit::textChanged, this,
            [this](const QString& typed) { model_.setName(typed.toStdString()); });
    rows->addWidget(captionedSection(QStringLiteral("Name"), name_, form, nullptr));

    icons_ = new PresetIconGrid(form);
    connect(icons_, &PresetIconGrid::iconChosen, this,
            [this](const QString& icon) { model_.setIcon(icon.toStdString()); });
    rows->addWidget(captionedSection(QStringLiteral("Icon"), icons_, form, nullptr));

    format_ = new QComboBox(form);
    for (const OutputFormat format : allCases<OutputFormat>()) {
        // Each item carries the enum value as its data, and the handler casts that back, so the
        // list order does not affect the mapping.
        format_->addItem(text(shortFormatLabel(format)), static_cast<int>(format));
    }
    // activated fires only for user choices, not for the blocked setCurrentIndex in refresh().
    connect(format_, &QComboBox::activated, this, [this](int index) {
        model_.setFormat(static_cast<OutputFormat>(format_->itemData(index).toInt()));
    });
    rows->addWidget(captionedSection(QStringLiteral("Format"), format_, form, nullptr));

    quality_ = new QSlider(Qt::Horizontal, form);
    quality_->setAccessibleName(tr("Quality"));
    // Range 1 to 100 with a page step of 1, so Page Up and Page Down move by one, like the arrow
    // keys.
    quality_->setRange(1, 100);
    quality_->setSingleStep(1);
    quality_->setPageStep(1);
    connect(quality_, &QSlider::valueChanged, this, [this](int value) { model_.setQuality(value); });
    // The caption starts empty; refresh() sets its text from the preset's quality.
    qualitySection_ = captionedSection(QString(), quality_, form, &qualityCaption_);
    rows->addWidget(qualitySection_);

    // The toggles report through `toggled`, which a click, Space and the accessible toggle action all
    // emit; refresh() sets them under signal blockers.
    dpiToggle_ = new QCheckBox(tr("Set DPI"), form);
    connect(dpiToggle_, &QCheckBox::toggled, this, [this](bool on) { model_.setDpiEnabled(on); });
    rows->addWidget(dpiToggle_);
    dpiRow_ = horizontalRow(form);
    dpiLabel_ = new QLabel(dpiRow_);
    dpiDown_ = new QToolButton(dpiRow_);
    dpiDown_->setText(QStringLiteral("\u2212"));
    dpiDown_->setAccessibleName(tr("Decrement"));
    // Holding a step button repeats clicked, so each repeat is one stepDpi call.
    dpiDown_->setAutoRepeat(true);
    dpiUp_ = new QToolButton(dpiRow_);
    dpiUp_->setText(QStringLiteral("+"));
    dpiUp_->setAccessibleName(tr("Increment"));
    dpiUp_->setAutoRepeat(true);
    // One DPI step per click; refresh() disables whichever direction canStepDpi refuses.
    connect(dpiDown_, &QToolButton::clicked, this, [this] { model_.stepDpi(-1); });
    connect(dpiUp_, &QToolButton::clicked, this, [this] { model_.stepDpi(1); });
    dpiRow_->layout()->addWidget(dpiLabel_);
    dpiRow_->layout()->addWidget(dpiDown_);
    dpiRow_->layout()->addWidget(dpiUp_);
    static_cast<QHBoxLayout*>(dpiRow_->layout())->addStretch(1);
    rows->addWidget(dpiRow_);

    resizeToggle_ = new QCheckBox(tr("Resize"), form);
    connect(resizeToggle_, &QCheckBox::toggled, this, [this](bool on) { model_.setResizeEnabled(on); });
    rows->addWidget(resizeToggle_);
    resizeRow_ = horizontalRow(form);
    auto* longEdgeCaption = new QLabel(tr("Long edge"), resizeRow_);
    longEdgeCaption->setFont(theme::fontPx(12));
    longEdge_ = new QLineEdit(resizeRow_);
    longEdge_->setAccessibleName(tr("Long edge"));
    longEdge_->setPlaceholderText(QStringLiteral("0"));
    longEdge_->setFixedWidth(70);
    resizeUnit_ = new QComboBox(resizeRow_);
    resizeUnit_->setFixedWidth(90);
    nameComboBox(resizeUnit_, tr("Resize unit"));
    for (const ResizeUnit unit : allCases<ResizeUnit>()) {
        resizeUnit_->addItem(text(displayName(unit)), static_cast<int>(unit));
    }
    connect(longEdge_, &QLineEdit::textChanged, this, [this](const QString& typed) {
        // Text that does not parse leaves the model unchanged, so a cleared or partly typed field
        // keeps the stored long edge until the field shows it again on editingFinished.
        if (const std::optional<std::int64_t> value = parseEditorWholeNumber(typed, QLocale())) {
            model_.setResizeLongEdge(*value);
        }
    });
    connect(longEdge_, &QLineEdit::editingFinished, this, [this] {
        // Clearing focus first lets showWholeNumber rewrite the field, which it skips while the
        // field has focus.
        longEdge_->clearFocus();
        showWholeNumber(longEdge_, model_.preset().resizeLongEdge);
    });
    connect(resizeUnit_, &QComboBox::activated, this, [this](int index) {
        model_.setResizeUnit(static_cast<ResizeUnit>(resizeUnit_->itemData(index).toInt()));
    });
    resizeRow_->layout()->addWidget(longEdgeCaption);
    resizeRow_->layout()->addWidget(longEdge_);
    resizeRow_->layout()->addWidget(resizeUnit_);
    static_cast<QHBoxLayout*>(resizeRow_->layout())->addStretch(1);
    rows->addWidget(resizeRow_);

    targetToggle_ = new QCheckBox(tr("Target file size"), form);
    connect(targetToggle_, &QCheckBox::toggled, this, [this](bool on) { model_.setTargetSizeEnabled(on); });
    rows->addWidget(targetToggle_);
    targetRow_ = horizontalRow(form);
    targetValue_ = new QLineEdit(targetRow_);
    targetValue_->setAccessibleName(tr("Target size"));
    targetValue_->setPlaceholderText(QStringLiteral("2"));
    targetValue_->setFixedWidth(60);
    targetUnit_ = new QComboBox(targetRow_);
    targetUnit_->setFixedWidth(80);
    nameComboBox(targetUnit_, tr("Target size unit"));
    for (const TargetSizeUnit unit : allCases<TargetSizeUnit>()) {
        targetUnit_->addItem(text(displayName(unit)), static_cast<int>(unit));
    }
    connect(targetValue_, &QLineEdit::textChanged, this, [this](const QString& typed) {
        // As with the long edge, only parsable text reaches the model; anything else leaves the
        // target size as it was.
        if (const std::optional<std::int64_t> value = parseEditorWholeNumber(typed, QLocale())) {
            model_.setTargetSizeValue(*value);
        }
    });
    connect(targetValue_, &QLineEdit::editingFinished, this, [this] {
        // Focus is cleared so the stored target size replaces whatever was typed, formatted for
        // the locale.
        targetValue_->clearFocus();
        showWholeNumber(targetValue_, model_.preset().targetSizeValue);
    });
    connect(targetUnit_, &QComboBox::activated, this, [this](int index) {
        model_.setTargetSizeUnit(static_cast<TargetSizeUnit>(targetUnit_->itemData(index).toInt()));
    });
    targetRow_->layout()->addWidget(targetValue_);
    targetRow_->layout()->addWidget(targetUnit_);
    static_cast<QHBoxLayout*>(targetRow_->layout())->addStretch(1);
    rows->addWidget(targetRow_);

    profile_ = new QComboBox(form);
    // Items follow kOfferedProfiles, so a custom RGB profile has no item.
    for (const OutputColorProfile profile : kOfferedProfiles) {
        profile_->addItem(text(displayName(profile)), static_cast<int>(profile));
    }
    connect(profile_, &QComboBox::activated, this, [this](int index) {
        model_.setColorProfile(static_cast<OutputColorProfile>(profile_->itemData(index).toInt()));
    });
    rows->addWidget(captionedSection(QStringLiteral("Color Profile"), profile_, form, nullptr));

    // Index 0 is 4:2:0 and index 1 is 4:4:4; the handler maps index 1 to chroma444 on.
    chroma_ = new SegmentedControl({tr("Standard (4:2:0)"), tr("Full (4:4:4)")}, form);
    connect(chroma_, &SegmentedControl::activated, this,
            [this](int index) { model_.setChroma444(index == 1); });
    chromaSection_ = captionedSection(QStringLiteral("Color detail"), chroma_, form, nullptr);
    rows->addWidget(chromaSection_);

    bitDepth_ = new SegmentedControl({tr("8-bit"), tr("16-bit")}, form);
    // Index 1 is 16-bit; any other index sets the high bit depth off.
    connect(bitDepth_, &SegmentedControl::activated, this,
            [this](int index) { model_.setPngHighBitDepth(index == 1); });
    bitDepthSection_ = captionedSection(QStringLiteral("Bit depth"), bitDepth_, form, nullptr);
    rows->addWidget(bitDepthSection_);
    // The stretch keeps the rows packed at the top when the hidden rows leave room below.
    rows->addStretch(1);
}

void PresetEditorSheet::refresh() {
    const UserPreset& preset = model_.preset();
    const QString name = QString::fromStdString(preset.name);
    // Only a differing name is written back; while the user types, the model's name already equals
    // the field, so the cursor and undo history stay.
    if (name_->text() != name) {
        const QSignalBlocker blocker(name_);
        name_->setText(name);
    }
    icons_->setCurrentIcon(QString::fromStdString(preset.icon));
    selectData(format_, static_cast<int>(preset.format));

    // A hidden quality row keeps its value, so switching back to a format that uses it shows the
    // old quality.
    qualitySection_->setVisible(editorShowsQuality(preset.format));
    qualityCaption_->setText(editorQualityCaption(preset.jpegQuality));
    {
        // Showing a stored value must not write it back (a value beyond the slider's range would be
        // clamped into the preset).
        const QSignalBlocker blocker(quality_);
        quality_->setValue(editorQualitySliderPosition(preset.jpegQuality));
    }

    {
        // All three toggles are blocked together so setting one cannot fire its setter and start
        // another refresh midway.
        const QSignalBlocker dpiBlocker(dpiToggle_);
        const QSignalBlocker resizeBlocker(resizeToggle_);
        const QSignalBlocker targetBlocker(targetToggle_);
        dpiToggle_->setChecked(preset.dpiEnabled);
        resizeToggle_->setChecked(preset.resizeEnabled);
        targetToggle_->setChecked(preset.targetSizeEnabled);
    }
    dpiRow_->setVisible(preset.dpiEnabled);
    // The label shows the raw DPI value with QString::number, without locale grouping.
    dpiLabel_->setText(tr("DPI: ") + QString::number(static_cast<qlonglong>(preset.dpiValue)));
    // Each step button is enabled only while the model allows a step in its direction.
    dpiDown_->setEnabled(model_.canStepDpi(-1));
    dpiUp_->setEnabled(model_.canStepDpi(1));

    resizeRow_->setVisible(preset.resizeEnabled);
    // showWholeNumber skips the field the user is typing in, so that field keeps its partial text.
    showWholeNumber(longEdge_, preset.resizeLongEdge);
    selectData(resizeUnit_, static_cast<int>(preset.resizeUnit));

    targetRow_->setVisible(preset.targetSizeEnabled);
    showWholeNumber(targetValue_, preset.targetSizeValue);
    selectData(targetUnit_, static_cast<int>(preset.targetSizeUnit));

    // A custom RGB profile is not offered: the picker then shows no choice, and the profile stays.
    selectData(profile_, static_cast<int>(preset.colorProfile));

    chromaSection_->setVisible(editorShowsChroma(preset.format));
    chroma_->setCurrentIndex(model_.chroma444Shown() ? 1 : 0);
    bitDepthSection_->setVisible(editorShowsBitDepth(preset.format));
    bitDepth_->setCurrentIndex(model_.pngHighBitDepthShown() ? 1 : 0);

    // The note and the disabled confirm button both come from the model, so they appear and clear
    // together.
    const std::optional<QString> problem = model_.problem();
    problem_->setVisible(problem.has_value());
    problem_->setText(problem.value_or(QString()));
    confirm_->setEnabled(model_.canConfirm());
}

void PresetEditorSheet::applyColors() {
    const QColor secondary = theme::secondaryText(palette());
    QPalette problemColors = problem_->palette();
    // The problem note takes the palette's system red; the captions take the secondary text
    // colour.
    problemColors.setColor(QPalette::WindowText, theme::systemRed(palette()));
    problem_->setPalette(problemColors);
    for (QLabel* caption : findChildren<QLabel*>(QStringLiteral("caption"))) {
        QPalette colors = caption->palette();
        colors.setColor(QPalette::WindowText, secondary);
        caption->setPalette(colors);
    }
}

void PresetEditorSheet::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The base class runs first, so the new palette is in place before the colours are derived
    // from it.
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

void PresetEditorSheet::confirmAndClose() {
    // If the model's confirm fails, the sheet stays open and is not accepted.
    if (!model_.confirm()) {
        return;
    }
    accept();
}

}  // namespace ketro
