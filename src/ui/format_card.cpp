/*
 * Builds the Format card of the settings column and keeps it in step with ConversionViewModel and
 * OutputProfileList. The controls are created once in the constructor, and refresh() decides their
 * values, which of them show and which are enabled. It works from formatCardRules, the view
 * model's settings and the profile list, and runs on each view-model signal connected in the
 * constructor. User edits go back to the view model, several of them through DeferredBinding or
 * applyBindingLater. refresh() sets the quality slider and the two switches with their signals
 * blocked, so that displaying a value does not write it back. Colours come from the palette in
 * applyColors() and are applied again when the palette changes.
 */
#include "ui/format_card.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "engine/conversion_view_model.h"
#include "engine/output_profile_list.h"
#include "engine/source_mode.h"
#include "model/enum_table.h"
#include "model/quality.h"
#include "ui/accessible_labels.h"
#include "ui/card_box.h"
#include "ui/cmyk_profile_browser_view.h"
#include "ui/deferred_binding.h"
#include "ui/divider.h"
#include "ui/menu_entries.h"
#include "ui/segmented_control.h"
#include "ui/theme.h"

namespace ketro {
namespace {

// This caps the width of each segmented picker on the card.
constexpr int kPickerMaxWidth = 280;
const QColor kOrange(255, 149, 0);

/// The object name of every section label; applyColors() gives them the secondary text colour.
QString sectionLabelName() {
    return QStringLiteral("sectionLabel");
}

/// The label above a control: 11 px, in the secondary text colour (set by applyColors()).
QLabel* sectionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(sectionLabelName());
    label->setFont(theme::fontPx(11));
    return label;
}

// Caption labels get their colour only if applyColors() lists them. The ProPhoto text is coloured
// orange there instead.
QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(theme::captionFont());
    return label;
}

// Returns a widget holding a zero-margin vertical layout and hands that layout back through
// `layout`, so the caller can fill the column.
QWidget* column(QWidget* parent, QVBoxLayout*& layout) {
    auto* widget = new QWidget(parent);
    layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    return widget;
}

}  // namespace

// The card runs top to bottom: format and colour menus, profile description, ProPhoto hint, CMYK
// intent block, divider, encoding section, Lossless/Progressive switches, colour detail, and bit
// depth. Every control is created here, and refresh() then hides or disables those the current
// format does not use.
FormatCard::FormatCard(ConversionViewModel& vm, OutputProfileList& profiles, FormatCardServices services,
                       QWidget* parent)
    : QWidget(parent), vm_(vm), profiles_(profiles), services_(std::move(services)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new CardBox(QStringLiteral("Format"), this);
    outer->addWidget(card);
    QVBoxLayout* layout = card->contentLayout();
    layout->setSpacing(10);

    // Format and colour row.
    auto* topRow = new QHBoxLayout();
    topRow->setSpacing(16);
    QVBoxLayout* formatColumn = nullptr;
    QWidget* formatBox = column(card, formatColumn);
    QLabel* formatLabel = sectionLabel(tr("Format"), formatBox);
    formatColumn->addWidget(formatLabel);
    formatMenu_ = new QComboBox(formatBox);
    formatMenu_->setFixedWidth(130);
    nameComboBox(formatMenu_, tr("Format"), formatLabel);
    formatColumn->addWidget(formatMenu_);
    topRow->addWidget(formatBox, 0, Qt::AlignTop);
    QVBoxLayout* colorColumn = nullptr;
    QWidget* colorBox = column(card, colorColumn);
    QLabel* colorLabel = sectionLabel(tr("Color"), colorBox);
    colorColumn->addWidget(colorLabel);
    colorMenu_ = new QComboBox(colorBox);
    colorMenu_->setFixedWidth(240);
    nameComboBox(colorMenu_, tr("Color"), colorLabel);
    colorColumn->addWidget(colorMenu_);
    // Below the menu rather than beside it: the settings column is too narrow for both on one line,
    // and the button must show its whole text.
    chooseProfile_ = new QPushButton(tr("Choose installed profile…"), colorBox);
    chooseProfile_->setAutoDefault(false);
    chooseProfile_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    colorColumn->addWidget(chooseProfile_, 0, Qt::AlignLeft);
    topRow->addWidget(colorBox, 0, Qt::AlignTop);
    topRow->addStretch(1);
    layout->addLayout(topRow);

    // The text is filled in by refresh() from the selected colour profile.
    description_ = captionLabel(QString(), card);
    layout->addWidget(description_);

    proPhotoHint_ = new QWidget(card);
    auto* hintRow = new QHBoxLayout(proPhotoHint_);
    hintRow->setContentsMargins(0, 0, 0, 0);
    hintRow->setSpacing(6);
    proPhotoIcon_ = new QLabel(QStringLiteral("\u26A0"), proPhotoHint_);
    proPhotoIcon_->setFont(theme::captionFont());
    hintRow->addWidget(proPhotoIcon_, 0, Qt::AlignTop);
    proPhotoText_ = captionLabel(tr("ProPhoto RGB is recommended for TIFF 16-bit only"), proPhotoHint_);
    hintRow->addWidget(proPhotoText_, 1);
    layout->addWidget(proPhotoHint_);

    QVBoxLayout* intentLayout = nullptr;
    // refresh() shows this block only when the colour profile is CMYK and the format's rules offer
    // CMYK.
    intentBlock_ = column(card, intentLayout);
    intentLayout->setSpacing(8);
    QVBoxLayout* intentPickerLayout = nullptr;
    QWidget* intentPickerBox = column(intentBlock_, intentPickerLayout);
    intentPickerLayout->addWidget(sectionLabel(tr("Intent"), intentPickerBox));
    intent_ = new SegmentedControl({tr("Perceptual"), tr("Relative colorimetric")}, intentPickerBox);
    intent_->setMaximumWidth(kPickerMaxWidth);
    intent_->setAccessibleName(tr("Intent"));
    intentPickerLayout->addWidget(intent_, 0, Qt::AlignLeft);
    intentLayout->addWidget(intentPickerBox);
    intentText_ = captionLabel(
        tr("“Choose installed profile…” browses CMYK profiles installed on this system (or import an .icc). "
           "Intent: Perceptual for photos, Relative for exact in-gamut (offset)."),
        intentBlock_);
    intentLayout->addWidget(intentText_);
    layout->addWidget(intentBlock_);

    layout->addWidget(new Divider(card));

    // Encoding section: label over one of the compression picker, the quality row or a text.
    QVBoxLayout* encodingLayout = nullptr;
    // Three alternatives share this box: the compression picker, the quality row and a text.
    // refresh() shows the one the rules choose, or none. The minimum height keeps the section at
    // least 46 px tall whichever of them is shown.
    QWidget* encodingBox = column(card, encodingLayout);
    encodingBox->setMinimumHeight(46);
    encodingLayout->setAlignment(Qt::AlignTop);
    encodingLabel_ = sectionLabel(QString(), encodingBox);
    encodingLayout->addWidget(encodingLabel_);
    // The segment index is cast straight to TIFFCompression, both on a click and in refresh(), so
    // this order must match the enum's order.
    compression_ = new SegmentedControl({tr("None"), tr("LZW"), tr("ZIP")}, encodingBox);
    compression_->setMaximumWidth(kPickerMaxWidth);
    compression_->setAccessibleName(tr("Compression"));
    encodingLayout->addWidget(compression_, 0, Qt::AlignLeft);
    qualityRow_ = new QWidget(encodingBox);
    auto* qualityLayout = new QHBoxLayout(qualityRow_);
    qualityLayout->setContentsMargins(0, 0, 0, 0);
    qualityLayout->setSpacing(10);
    quality_ = new QSlider(Qt::Horizontal, qualityRow_);
    // Stored qualities outside 1–100 are shown at the nearest bound by refresh().
    quality_->setRange(1, 100);
    quality_->setSingleStep(1);
    quality_->setPageStep(10);
    quality_->setAccessibleName(tr("Quality"));
    qualityLayout->addWidget(quality_, 1);
    qualityValue_ = new QLabel(qualityRow_);
    qualityValue_->setFixedSize(34, 22);
    qualityValue_->setAlignment(Qt::AlignCenter);
    QFont valueFont = theme::fontPx(12, QFont::DemiBold);
    valueFont.setStyleHint(QFont::Monospace);
    valueFont.setFamilies({QStringLiteral("monospace")});
    qualityValue_->setFont(valueFont);
    qualityLayout->addWidget(qualityValue_);
    encodingLayout->addWidget(qualityRow_);
    encodingText_ = new QLabel(encodingBox);
    encodingText_->setFont(theme::fontPx(12));
    encodingLayout->addWidget(encodingText_);
    layout->addWidget(encodingBox);

    auto* switches = new QHBoxLayout();
    switches->setSpacing(22);
    lossless_ = new QCheckBox(tr("Lossless"), card);
    lossless_->setFont(theme::fontPx(12));
    progressive_ = new QCheckBox(tr("Progressive"), card);
    progressive_->setFont(theme::fontPx(12));
    switches->addWidget(lossless_);
    switches->addWidget(progressive_);
    switches->addStretch(1);
    layout->addLayout(switches);

    QVBoxLayout* chromaLayout = nullptr;
    colorDetail_ = column(card, chromaLayout);
    chromaLayout->addWidget(sectionLabel(tr("Color detail"), colorDetail_));
    // Index 1 means 4:4:4. The click handler writes index == 1, and refresh() selects index 1 when
    // jpegChroma444 is set.
    chroma_ = new SegmentedControl({tr("Standard (4:2:0)"), tr("Full (4:4:4)")}, colorDetail_);
    chroma_->setMaximumWidth(kPickerMaxWidth);
    chroma_->setAccessibleName(tr("Color detail"));
    chromaLayout->addWidget(chroma_, 0, Qt::AlignLeft);
    layout->addWidget(colorDetail_);
    chromaText_ =
        captionLabel(tr("4:4:4 keeps edge color sharpness (text, fine detail) — larger file."), card);
    layout->addWidget(chromaText_);

    QVBoxLayout* bitDepthLayout = nullptr;
    bitDepth_ = column(card, bitDepthLayout);
    bitDepthLayout->addWidget(sectionLabel(tr("Bit depth"), bitDepth_));
    // Index 0 is 8-bit and index 1 is 16-bit. bitDepthChosen() and refresh() both rely on this
    // order.
    bitDepthPicker_ = new SegmentedControl({tr("8-bit"), tr("16-bit")}, bitDepth_);
    bitDepthPicker_->setMaximumWidth(kPickerMaxWidth);
    bitDepthPicker_->setAccessibleName(tr("Bit depth"));
    bitDepthLayout->addWidget(bitDepthPicker_, 0, Qt::AlignLeft);
    layout->addWidget(bitDepth_);
    bitDepthText_ = captionLabel(QString(), card);
    layout->addWidget(bitDepthText_);

    // User edits. A deferred write names and touches only the view model, its context: it still
    // lands when the card is gone by then, and never reaches into the card.
    connect(formatMenu_, &QComboBox::activated, this, [this](int index) {
        vm_.setSelectedFormat(static_cast<OutputFormat>(formatMenu_->itemData(index).toInt()));
    });
    connect(colorMenu_, &QComboBox::activated, this, &FormatCard::colorChosen);
    connect(chooseProfile_, &QPushButton::clicked, this, &FormatCard::showProfileBrowser);
    // Index 1 is relative colorimetric, and refresh() maps the flag back the same way.
    connect(intent_, &SegmentedControl::activated, this, [this](int index) {
        DeferredBinding<bool>(
            &vm_, [&vm = vm_] { return vm.cmykRelativeColorimetric(); },
            [&vm = vm_](const bool& value) { vm.setCmykRelativeColorimetric(value); })
            .set(index == 1);
    });
    connect(compression_, &SegmentedControl::activated, this, [this](int index) {
        DeferredBinding<TIFFCompression>(
            &vm_, [&vm = vm_] { return vm.tiffCompression(); },
            [&vm = vm_](const TIFFCompression& value) { vm.setTiffCompression(value); })
            .set(static_cast<TIFFCompression>(index));
    });
    // Every step of the slider, including each step of a drag, writes the quality. refresh() sets
    // the slider with its signals blocked, so showing a value does not write it back.
    connect(quality_, &QSlider::valueChanged, this, [this](int value) { vm_.setJpegQuality(value); });
    // `toggled` is what a click, Space and the accessible toggle action all emit; refresh() blocks it.
    connect(lossless_, &QCheckBox::toggled, this, [this](bool checked) { vm_.setLossless(checked); });
    connect(progressive_, &QCheckBox::toggled, this, [this](bool checked) { vm_.setProgressive(checked); });
    connect(chroma_, &SegmentedControl::activated, this, [this](int index) {
        DeferredBinding<bool>(
            &vm_, [&vm = vm_] { return vm.jpegChroma444(); },
            [&vm = vm_](const bool& value) { vm.setJpegChroma444(value); })
            .set(index == 1);
    });
    connect(bitDepthPicker_, &SegmentedControl::activated, this, &FormatCard::bitDepthChosen);

    // Model changes refresh; the format change also drops a CMYK choice the format cannot carry.
    connect(&vm_, &ConversionViewModel::selectedFormatChanged, this, &FormatCard::formatChanged);
    connect(&vm_, &ConversionViewModel::itemsChanged, this, &FormatCard::refresh);
    connect(&vm_, &ConversionViewModel::jpegQualityChanged, this, &FormatCard::refresh);
    connect(&vm_, &ConversionViewModel::tiffCompressionChanged, this, &FormatCard::refresh);
    connect(&vm_, &ConversionViewModel::colorProfileChanged, this, &FormatCard::refresh);
    connect(&vm_, &ConversionViewModel::losslessChanged, this, &FormatCard::refresh);
    connect(&vm_, &ConversionViewModel::progressiveChanged, this, &FormatCard::refresh);
    connect(&vm_, &ConversionViewModel::jpegChroma444Changed, this, &FormatCard::refresh);
    connect(&vm_, &ConversionViewModel::pngHighBitDepthChanged, this, &FormatCard::refresh);
    connect(&vm_, &ConversionViewModel::jxlForce8Changed, this, &FormatCard::refresh);
    connect(&vm_, &ConversionViewModel::cmykProfileIDChanged, this, &FormatCard::refresh);
    connect(&vm_, &ConversionViewModel::cmykRelativeColorimetricChanged, this, &FormatCard::refresh);
    connect(&vm_, &ConversionViewModel::customRGBProfileIDChanged, this, &FormatCard::refresh);
    connect(&vm_, &ConversionViewModel::targetSizeEnabledChanged, this, &FormatCard::refresh);
    // The colour menu is built from the profile list, so adding or removing profiles rebuilds it.
    connect(&profiles_, &OutputProfileList::profilesChanged, this, &FormatCard::refresh);
    // Colours are applied before the first refresh, so the card is complete before it is first
    // shown.
    applyColors();
    refresh();
}

void FormatCard::formatChanged() {
    // For example, switching to a format that does not support CMYK while CMYK is selected falls
    // back to the original profile. refresh() then rebuilds the menus for the new format.
    if (!supportsCMYK(vm_.selectedFormat()) && vm_.colorProfile() == OutputColorProfile::cmyk) {
        vm_.setColorProfile(OutputColorProfile::original);
    }
    refresh();
}

// The menu entry's data is a selection key. It is captured as a std::string by value, because the
// menu may be rebuilt before the deferred write runs.
void FormatCard::colorChosen(int index) {
    const std::string key = colorMenu_->itemData(index).toString().toStdString();
    applyBindingLater(&vm_, [&vm = vm_, key] {
        const ProfileSelection selection = parseProfileSelectionKey(key);
        // When the key carries a profile id, that id is stored before the colour profile is
        // switched. Anything reacting to the profile change then finds the matching id already in
        // place.
        if (selection.profileID) {
            if (selection.profile == OutputColorProfile::cmyk) {
                vm.setCmykProfileID(*selection.profileID);
            } else {
                vm.setCustomRGBProfileID(*selection.profileID);
            }
        }
        vm.setColorProfile(selection.profile);
    });
}

void FormatCard::showProfileBrowser() {
    // A browser that is already open is brought to the front instead of a second one being opened.
    if (browser_ != nullptr) {
        browser_->raise();
        browser_->activateWindow();
        return;
    }
    // A new sheet each time: its search, messages and installed list start afresh.
    browser_ =
        new CMYKProfileBrowserView(vm_, profiles_, services_.files, services_.installedProfiles, window());
    // The browser deletes itself when it is closed.
    browser_->setAttribute(Qt::WA_DeleteOnClose);
    browser_->open();
}

void FormatCard::bitDepthChosen(int index) {
    const bool sixteen = index == 1;
    // JPEG XL keeps the inverse flag, so choosing 16-bit writes jxlForce8 = false. Other formats
    // write pngHighBitDepth directly. refresh() reads the pair back in the same way.
    if (vm_.selectedFormat() == OutputFormat::jxl) {
        applyBindingLater(&vm_, [&vm = vm_, sixteen] { vm.setJxlForce8(!sixteen); });
    } else {
        DeferredBinding<bool>(
            &vm_, [&vm = vm_] { return vm.pngHighBitDepth(); },
            [&vm = vm_](const bool& value) { vm.setPngHighBitDepth(value); })
            .set(sixteen);
    }
}

// Runs each time the card is shown, because stored ids may name profiles no longer in the list.
// The CMYK id is checked even while CMYK is not selected, and falls back to the fixed id. A custom
// RGB choice whose profile is gone reverts to the original profile.
void FormatCard::validateStoredProfileIDs() {
    if (!profiles_.contains(vm_.cmykProfileID())) {
        applyBindingLater(&vm_, [&vm = vm_] { vm.setCmykProfileID("bundled.swop"); });
    }
    if (vm_.colorProfile() == OutputColorProfile::customRGB &&
        !profiles_.contains(vm_.customRGBProfileID())) {
        applyBindingLater(&vm_, [&vm = vm_] { vm.setColorProfile(OutputColorProfile::original); });
    }
}

void FormatCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    validateStoredProfileIDs();
}

void FormatCard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

void FormatCard::applyColors() {
    // Section labels are found by name, and the captions are added by hand.
    const QColor secondary = theme::secondaryText(palette());
    QList<QLabel*> secondaryLabels = findChildren<QLabel*>(sectionLabelName());
    secondaryLabels << description_ << intentText_ << encodingText_ << chromaText_ << bitDepthText_;
    for (QLabel* label : secondaryLabels) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, secondary);
        label->setPalette(p);
    }
    for (QLabel* label : {proPhotoIcon_, proPhotoText_}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, kOrange);
        label->setPalette(p);
    }
    // The quality badge uses a style sheet, so its accent background and rounded shape follow the
    // palette's accent colour.
    qualityValue_->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: white; border-radius: 11px; }")
            .arg(theme::cssColor(theme::accent(palette()))));
}

void FormatCard::refresh() {
    const OutputFormat format = vm_.selectedFormat();
    const FormatCardRules rules = formatCardRules(format, vm_.lossless(), vm_.targetSizeEnabled());

    std::vector<MenuEntry> formats;
    // Only the formats allowed for the current source mode are offered. Each menu entry carries
    // the format's enum value as its data, which is what the activation handler reads back.
    for (const OutputFormat offered : allowedFormatsBySourceMode(vm_.sourceMode())) {
        formats.push_back({QString::fromUtf8(rawValue(offered)), static_cast<int>(offered)});
    }
    setMenuEntries(*formatMenu_, formats, static_cast<int>(format));
    std::vector<MenuEntry> colors;
    for (const ColorMenuEntry& entry : colorMenuEntries(profiles_.profiles(), format)) {
        colors.push_back({QString::fromStdString(entry.text), QString::fromStdString(entry.key)});
    }
    // The current selection is found by rebuilding its key from the colour profile and both stored
    // profile ids, in the same form as the menu entries' keys.
    const std::string key =
        profileSelectionKey(vm_.colorProfile(), vm_.cmykProfileID(), vm_.customRGBProfileID());
    setMenuEntries(*colorMenu_, colors, QString::fromStdString(key));
    description_->setText(QString::fromStdString(profileDescription(vm_.colorProfile())));
    proPhotoHint_->setVisible(vm_.colorProfile() == OutputColorProfile::proPhotoRGB);
    intentBlock_->setVisible(vm_.colorProfile() == OutputColorProfile::cmyk && rules.cmykOffered);
    intent_->setCurrentIndex(vm_.cmykRelativeColorimetric() ? 1 : 0);

    encodingLabel_->setText(QString::fromStdString(rules.sectionLabel));
    compression_->setVisible(rules.encoding == EncodingControl::compression);
    // This is the direct enum-to-index cast that matches the segment order set in the constructor.
    compression_->setCurrentIndex(static_cast<int>(vm_.tiffCompression()));
    qualityRow_->setVisible(rules.encoding == EncodingControl::qualitySlider);
    // The label and the slider show one whole number: values no control produces (not finite, out
    // of range) show the nearest bound in both.
    const int shownQuality = truncatedQuality(vm_.jpegQuality());
    {
        // Without the blocker, setValue would emit valueChanged and write the clamped number back,
        // replacing a stored out-of-range quality with its bound.
        const QSignalBlocker blocker(quality_);
        quality_->setValue(shownQuality);
    }
    qualityValue_->setText(QString::number(shownQuality));
    encodingText_->setVisible(rules.encoding == EncodingControl::targetSizeText ||
                              rules.encoding == EncodingControl::losslessText);
    encodingText_->setText(QString::fromStdString(rules.encodingText));

    {
        // Blocking both switches keeps refresh() from writing their values back through the
        // toggled handlers.
        const QSignalBlocker losslessBlocker(lossless_);
        const QSignalBlocker progressiveBlocker(progressive_);
        lossless_->setChecked(vm_.lossless());
        progressive_->setChecked(vm_.progressive());
    }
    lossless_->setEnabled(rules.losslessEnabled);
    progressive_->setEnabled(rules.progressiveEnabled);

    chroma_->setCurrentIndex(vm_.jpegChroma444() ? 1 : 0);
    colorDetail_->setEnabled(rules.colorDetailEnabled);
    chromaText_->setVisible(rules.colorDetailTextShown);

    // This is the mirror of bitDepthChosen(). With the JPEG XL flag, 16-bit is shown when
    // jxlForce8 is off; otherwise it follows pngHighBitDepth.
    const bool sixteen = rules.bitDepthFromJxlForce8 ? !vm_.jxlForce8() : vm_.pngHighBitDepth();
    bitDepthPicker_->setCurrentIndex(sixteen ? 1 : 0);
    bitDepth_->setEnabled(rules.bitDepthEnabled);
    // The bit-depth text is hidden whenever the rules give none.
    bitDepthText_->setVisible(!rules.bitDepthText.empty());
    bitDepthText_->setText(QString::fromStdString(rules.bitDepthText));
}

}  // namespace ketro
