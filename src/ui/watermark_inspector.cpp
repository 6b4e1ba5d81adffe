/*
 * Builds the watermark card and keeps its controls and the view model's WatermarkSettings in step
 * in both directions. Most user edits go through edit(), which copies the current settings,
 * changes one field and writes the whole struct back. The mode, background and colour hand the
 * same kind of write to applyBindingLater instead. The view model's watermarkSettingsChanged
 * signal runs refresh(), which sets each control from the settings, blocking the signals that
 * programmatic changes would emit so that nothing is written back. A palette change re-runs
 * applyColors() and refresh(), because label colours and two style sheets are derived from the
 * palette.
 */
#include "ui/watermark_inspector.h"

#include <QColorDialog>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPixmap>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "camera/thumbnail_image.h"
#include "engine/conversion_view_model.h"
#include "ui/accessible_labels.h"
#include "ui/card_box.h"
#include "ui/deferred_binding.h"
#include "ui/divider.h"
#include "ui/position_grid.h"
#include "ui/segmented_control.h"
#include "ui/theme.h"

namespace ketro {
namespace {

/// Sliders work in thousandths of the fraction they edit.
constexpr double kSliderScale = 1000.0;

int sliderValue(double fraction) {
    return std::isfinite(fraction) ? static_cast<int>(std::lround(fraction * kSliderScale)) : 0;
}

/// "Color: #FF8000": the colour button's accessible name.
QString colorButtonName(const QColor& color) {
    // HexRgb gives "#rrggbb" in lower case, and toUpper turns it into the "#FF8000" form.
    return WatermarkInspector::tr("Color: %1").arg(color.name(QColor::HexRgb).toUpper());
}

/// "Red 255, green 128, blue 0": the colour button's accessible description.
QString colorButtonDescription(const QColor& color) {
    return WatermarkInspector::tr("Red %1, green %2, blue %3")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue());
}

// The layout is installed on widget, with zero margins so the group lines up with the card's other
// rows.
QVBoxLayout* stack(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

std::optional<std::filesystem::path> DialogLogoFilePicker::pickLogoFile() {
    const QString file = QFileDialog::getOpenFileName(parent_, QString(), QString(),
                                                      QObject::tr("Images (*.png *.jpg *.jpeg)"));
    // getOpenFileName returns an empty string when the dialog is cancelled, and that becomes
    // nullopt.
    if (file.isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(file.toStdString());
}

QString WatermarkInspector::percentText(double fraction) {
    const double percent = fraction * 100.0;
    // The 1e15 bound keeps the cast to long long in range. For example, 0.5 gives "50%", 1.999
    // gives "199%" and -0.015 gives "-1%", while NaN, infinity and larger magnitudes show a dash.
    if (!std::isfinite(percent) || std::abs(percent) > 1e15) {
        return QStringLiteral("–");
    }
    return QString::number(static_cast<long long>(std::trunc(percent))) + QLatin1Char('%');
}

template <typename Edit>
void WatermarkInspector::edit(Edit&& change) {
    // The whole struct is read and written back, so only the field that change touches differs.
    // Any refresh() the write sets off re-reads the new settings.
    WatermarkSettings settings = vm_.watermarkSettings();
    change(settings);
    vm_.setWatermarkSettings(settings);
}

QWidget* WatermarkInspector::sliderRow(const QString& caption, const QString& name, int from, int to,
                                       QSlider*& slider, QLabel*& percent, double WatermarkSettings::*field) {
    // The slider and percent out-parameters fill the caller's member pointers. Both labels join
    // captions_, so applyColors and the constructor's font loop style them.
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(caption, row);
    captions_ << label;
    layout->addWidget(label);
    slider = new QSlider(Qt::Horizontal, row);
    slider->setRange(from, to);
    slider->setAccessibleName(name);
    label->setBuddy(slider);
    layout->addWidget(slider, 1);
    percent = new QLabel(row);
    // The fixed width keeps the slider's length steady as the text moves between, say, "5%" and
    // "100%".
    percent->setFixedWidth(30);
    captions_ << percent;
    layout->addWidget(percent);
    connect(slider, &QSlider::valueChanged, this, [this, field](int value) {
        // Turns thousandths back into a fraction, so 250 becomes 0.25. Only the pointer-to-member
        // field differs between rows, and refresh() blocks this signal while it moves the slider.
        edit([&](WatermarkSettings& s) { s.*field = value / kSliderScale; });
    });
    return row;
}

WatermarkInspector::WatermarkInspector(ConversionViewModel& vm, UserSettings& settings,
                                       std::shared_ptr<LogoFilePicker> picker, QWidget* parent)
    : QWidget(parent), vm_(vm), settings_(settings), picker_(std::move(picker)) {
    // A null picker falls back to the modal file dialog, parented to this widget.
    if (!picker_) {
        picker_ = std::make_shared<DialogLogoFilePicker>(this);
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new CardBox(QStringLiteral("Watermark"), this);
    outer->addWidget(card);
    QVBoxLayout* layout = card->contentLayout();
    layout->setSpacing(10);

    enable_ = new QCheckBox(tr("Enable watermark"), card);
    layout->addWidget(enable_);
    // The segment order has to match WatermarkMode's values, because activated's index is cast to
    // WatermarkMode and refresh() sets the index from the mode.
    mode_ = new SegmentedControl({tr("Text"), tr("Logo"), tr("Both")}, card);
    mode_->setAccessibleName(tr("Watermark kind"));
    layout->addWidget(mode_);

    // Logo controls.
    logoControls_ = new QWidget(card);
    QVBoxLayout* logo = stack(logoControls_, 10);
    auto* previewRow = new QHBoxLayout();
    logoPreview_ = new QLabel(logoControls_);
    logoPreview_->setFixedSize(60, 40);
    logoPreview_->setAlignment(Qt::AlignCenter);
    logoPreview_->setFont(theme::captionFont());
    setAccessibleNameIfChanged(logoPreview_, tr("Logo"));
    previewRow->addWidget(logoPreview_);
    previewRow->addStretch(1);
    auto* buttons = new QVBoxLayout();
    buttons->setSpacing(4);
    chooseLogo_ = new QPushButton(tr("Choose..."), logoControls_);
    removeLogo_ = new QPushButton(tr("Remove"), logoControls_);
    buttons->addWidget(chooseLogo_);
    buttons->addWidget(removeLogo_);
    previewRow->addLayout(buttons);
    logo->addLayout(previewRow);
    // The range 50 to 400 thousandths means imageSizePercent runs from 0.05 to 0.4, shown as 5% to
    // 40%.
    logo->addWidget(sliderRow(tr("Size"), tr("Logo Size"), 50, 400, logoSize_, logoSizeText_,
                              &WatermarkSettings::imageSizePercent));
    // The caption above its picker: side by side they need more than the inspector's 300 px.
    auto* backgroundRow = new QVBoxLayout();
    backgroundRow->setSpacing(4);
    auto* backgroundLabel = new QLabel(tr("Background"), logoControls_);
    captions_ << backgroundLabel;
    backgroundRow->addWidget(backgroundLabel);
    // As with the mode picker, the segment order has to match WatermarkBlendMode's values in both
    // directions.
    blend_ = new SegmentedControl({tr("Normal"), tr("Dark bg"), tr("Light bg")}, logoControls_);
    blend_->setAccessibleName(tr("Background"));
    backgroundRow->addWidget(blend_);
    logo->addLayout(backgroundRow);
    removeBackground_ = new QCheckBox(tr("Auto-remove background"), logoControls_);
    removeBackground_->setFont(theme::captionFont());
    logo->addWidget(removeBackground_);
    logoPositionLabel_ = new QLabel(logoControls_);
    captions_ << logoPositionLabel_;
    logo->addWidget(logoPositionLabel_);
    logoGrid_ = new PositionGrid(tr("Logo Position"), logoControls_);
    logo->addWidget(logoGrid_, 0, Qt::AlignLeft);
    layout->addWidget(logoControls_);

    divider_ = new Divider(card);
    layout->addWidget(divider_);

    // Text controls.
    textControls_ = new QWidget(card);
    QVBoxLayout* textLayout = stack(textControls_, 10);
    text_ = new QLineEdit(textControls_);
    text_->setPlaceholderText(tr("Your watermark"));
    text_->setAccessibleName(tr("Watermark text"));
    textLayout->addWidget(text_);
    auto* fontRow = new QHBoxLayout();
    auto* fontLabel = new QLabel(tr("Font"), textControls_);
    captions_ << fontLabel;
    fontRow->addWidget(fontLabel);
    fontRow->addStretch(1);
    font_ = new QComboBox(textControls_);
    font_->setFixedWidth(140);
    nameComboBox(font_, tr("Font"), fontLabel);
    for (const FontEntry& entry : kFonts) {
        font_->addItem(QString::fromUtf8(entry.text), QString::fromUtf8(entry.stored));
    }
    fontRow->addWidget(font_);
    textLayout->addLayout(fontRow);
    // The range 10 to 150 thousandths means fontSizePercent runs from 0.01 to 0.15, shown as 1% to
    // 15%.
    textLayout->addWidget(sliderRow(tr("Size"), tr("Text Size"), 10, 150, textSize_, textSizeText_,
                                    &WatermarkSettings::fontSizePercent));
    auto* colorRow = new QHBoxLayout();
    auto* colorLabel = new QLabel(tr("Color"), textControls_);
    colorRow->addWidget(colorLabel);
    colorRow->addStretch(1);
    color_ = new QPushButton(textControls_);
    color_->setFixedSize(44, 22);
    colorRow->addWidget(color_);
    textLayout->addLayout(colorRow);
    textPositionLabel_ = new QLabel(textControls_);
    captions_ << textPositionLabel_;
    textLayout->addWidget(textPositionLabel_);
    textGrid_ = new PositionGrid(tr("Text Position"), textControls_);
    textLayout->addWidget(textGrid_, 0, Qt::AlignLeft);
    layout->addWidget(textControls_);

    // The range 100 to 1000 thousandths means opacity runs from 0.1 to 1, shown as 10% to 100%.
    opacityRow_ = sliderRow(tr("Opacity"), tr("Opacity"), 100, 1000, opacity_, opacityText_,
                            &WatermarkSettings::opacity);
    // sliderRow made the row a child of this widget, and here it moves under the card like the
    // other groups.
    opacityRow_->setParent(card);
    layout->addWidget(opacityRow_);
    // This runs after every row exists, since construction keeps adding to captions_. The colour
    // label is not in the list and keeps the default font.
    for (QLabel* caption : captions_) {
        caption->setFont(theme::captionFont());
    }

    // User edits. The check boxes report through `toggled`, which a click, Space and the accessible
    // toggle action all emit; refresh() sets them under signal blockers.
    connect(enable_, &QCheckBox::toggled, this,
            [this](bool on) { edit([on](WatermarkSettings& s) { s.isEnabled = on; }); });
    connect(mode_, &SegmentedControl::activated, this, [this](int index) {
        const auto chosen = static_cast<WatermarkMode>(index);
        // The lambda captures the view model and the chosen value and reads the settings only when
        // it runs, so a write made before then is kept.
        applyBindingLater(&vm_, [&vm = vm_, chosen] {
            WatermarkSettings s = vm.watermarkSettings();
            s.mode = chosen;
            vm.setWatermarkSettings(s);
        });
    });
    connect(blend_, &SegmentedControl::activated, this, [this](int index) {
        const auto chosen = static_cast<WatermarkBlendMode>(index);
        applyBindingLater(&vm_, [&vm = vm_, chosen] {
            WatermarkSettings s = vm.watermarkSettings();
            s.blendMode = chosen;
            vm.setWatermarkSettings(s);
        });
    });
    connect(removeBackground_, &QCheckBox::toggled, this,
            [this](bool on) { edit([on](WatermarkSettings& s) { s.removeBackground = on; }); });
    connect(chooseLogo_, &QPushButton::clicked, this,
            [this] { WatermarkLogoStore(settings_).chooseLogo(vm_, *picker_); });
    connect(removeLogo_, &QPushButton::clicked, this, [this] {
        // Clears the image in the model first, then the stored bytes in the user settings. The
        // preview turns to "No logo" once refresh runs.
        edit([](WatermarkSettings& s) { s.imageData.reset(); });
        settings_.removeWatermarkLogoData();
    });
    connect(logoGrid_, &PositionGrid::chosen, this,
            [this](WatermarkPosition p) { edit([p](WatermarkSettings& s) { s.logoPosition = p; }); });
    connect(textGrid_, &PositionGrid::chosen, this,
            [this](WatermarkPosition p) { edit([p](WatermarkSettings& s) { s.position = p; }); });
    // `textChanged`, not `textEdited`: a set through the accessibility interface emits only the
    // former. refresh() sets the text under a signal blocker.
    connect(text_, &QLineEdit::textChanged, this, [this](const QString& value) {
        // value is captured by reference, which holds because edit runs the change at once, before
        // the slot returns.
        edit([&](WatermarkSettings& s) { s.text = value.toStdString(); });
    });
    // activated is emitted only for user choices, not by refresh()'s setCurrentIndex, so no
    // blocker is needed. The item data (for example ".AppleSystemUIFont" for "SF Pro") is what
    // gets stored.
    connect(font_, &QComboBox::activated, this, [this](int index) {
        const std::string stored = font_->itemData(index).toString().toStdString();
        edit([&](WatermarkSettings& s) { s.fontName = stored; });
    });
    connect(color_, &QPushButton::clicked, this, [this] {
        // s is read only to seed the dialog. A cancelled dialog returns an invalid colour, which
        // pickColor ignores.
        const WatermarkSettings& s = vm_.watermarkSettings();
        const QColor chosen = QColorDialog::getColor(
            QColor::fromRgbF(static_cast<float>(s.colorR), static_cast<float>(s.colorG),
                             static_cast<float>(s.colorB)),
            this, tr("Color"));
        pickColor(chosen);
    });

    // Connected once all controls exist and before the first refresh(), so refresh never meets a
    // null member.
    connect(&vm_, &ConversionViewModel::watermarkSettingsChanged, this, &WatermarkInspector::refresh);
    applyColors();
    refresh();
}

void WatermarkInspector::pickColor(const QColor& color) {
    if (!color.isValid()) {
        return;
    }
    // The components are captured by value now, before the deferred write runs.
    const QColor rgb = color.toRgb();
    const double r = rgb.redF();
    const double g = rgb.greenF();
    const double b = rgb.blueF();
    applyBindingLater(&vm_, [&vm = vm_, r, g, b] {
        // Makes one read-modify-write pass per channel, each re-reading the settings so the
        // previous channel's write is kept. A listener on the setter therefore sees two in-between
        // colours before the final one.
        for (const auto& [field, value] :
             {std::pair{&WatermarkSettings::colorR, r}, std::pair{&WatermarkSettings::colorG, g},
              std::pair{&WatermarkSettings::colorB, b}}) {
            WatermarkSettings s = vm.watermarkSettings();
            s.*field = value;
            vm.setWatermarkSettings(s);
        }
    });
}

void WatermarkInspector::changeEvent(QEvent* event) {
    // The base handler runs first. The palette-derived caption and button colours are then
    // reapplied, and refresh rebuilds the preview and swatch style sheets.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
        refresh();
    }
}

// Sets a palette colour on each label rather than a style sheet, and gives the Remove button's
// text the palette-dependent red.
void WatermarkInspector::applyColors() {
    const QColor secondary = theme::secondaryText(palette());
    for (QLabel* caption : captions_) {
        QPalette p = caption->palette();
        p.setColor(QPalette::WindowText, secondary);
        caption->setPalette(p);
    }
    QPalette red = removeLogo_->palette();
    red.setColor(QPalette::ButtonText, theme::systemRed(palette()));
    removeLogo_->setPalette(red);
}

void WatermarkInspector::refresh() {
    const WatermarkSettings& s = vm_.watermarkSettings();
    {
        // The blocker keeps setChecked from emitting toggled and writing isEnabled back.
        const QSignalBlocker enableBlocker(enable_);
        enable_->setChecked(s.isEnabled);
    }
    // With the watermark off, only the Enable box stays visible. The text and image modes show one
    // group, and both shows the two groups with the divider between them.
    const bool showsLogo = s.mode == WatermarkMode::image || s.mode == WatermarkMode::both;
    const bool showsText = s.mode == WatermarkMode::text || s.mode == WatermarkMode::both;
    mode_->setVisible(s.isEnabled);
    mode_->setCurrentIndex(static_cast<int>(s.mode));
    logoControls_->setVisible(s.isEnabled && showsLogo);
    divider_->setVisible(s.isEnabled && s.mode == WatermarkMode::both);
    textControls_->setVisible(s.isEnabled && showsText);
    opacityRow_->setVisible(s.isEnabled);

    // Logo.
    QPixmap logo;
    // The PNG chunk comment below gives the reason for this path. fromRawData wraps the bytes
    // without copying them, which holds because the decode finishes within this statement. When
    // imageData is absent or empty, logo stays null and the "No logo" branch runs.
    if (s.imageData && !s.imageData->empty()) {
        // Through the checks of picture bytes: Qt's PNG reader allocates what a chunk claims.
        logo = QPixmap::fromImage(
            decodeThumbnailBytes(QByteArray::fromRawData(reinterpret_cast<const char*>(s.imageData->data()),
                                                         static_cast<qsizetype>(s.imageData->size()))));
    }
    if (!logo.isNull()) {
        logoPreview_->setText(QString());
        logoPreview_->setPixmap(logo.scaled(logoPreview_->size() * devicePixelRatioF(), Qt::KeepAspectRatio,
                                            Qt::SmoothTransformation));
        logoPreview_->setStyleSheet(QString());
        setAccessibleNameIfChanged(logoPreview_, tr("Logo"));
    } else {
        logoPreview_->setPixmap(QPixmap());
        logoPreview_->setText(tr("No logo"));
        setAccessibleNameIfChanged(logoPreview_, tr("No logo"));
        // The placeholder background is the secondary text colour at 20% opacity, rebuilt on each
        // refresh so it follows a palette change.
        logoPreview_->setStyleSheet(
            QStringLiteral("QLabel { background: %1; border-radius: 4px; color: %2; }")
                .arg(theme::cssColor(theme::withOpacity(theme::secondaryText(palette()), 0.2)),
                     theme::cssColor(theme::secondaryText(palette()))));
    }
    // Remove shows whenever imageData holds a value, even an empty one, while the preview needs
    // bytes that decode.
    removeLogo_->setVisible(s.imageData.has_value());
    // The blocker lasts until refresh returns, so the logo size slider stays silent for the rest
    // of the method.
    const QSignalBlocker logoBlocker(logoSize_);
    logoSize_->setValue(sliderValue(s.imageSizePercent));
    logoSizeText_->setText(percentText(s.imageSizePercent));
    blend_->setCurrentIndex(static_cast<int>(s.blendMode));
    // The background picker is disabled while automatic background removal is on.
    blend_->setEnabled(!s.removeBackground);
    {
        const QSignalBlocker removeBackgroundBlocker(removeBackground_);
        removeBackground_->setChecked(s.removeBackground);
    }
    const bool both = s.mode == WatermarkMode::both;
    // With both groups visible, each label names its grid; with only one group, "Position" is
    // enough.
    logoPositionLabel_->setText(both ? tr("Logo Position") : tr("Position"));
    logoGrid_->setCurrent(s.logoPosition);

    // Text.
    const QString text = QString::fromStdString(s.text);
    // The text is set only when it differs, so a refresh that follows typing does not move the
    // cursor to the end.
    if (text_->text() != text) {
        const QSignalBlocker textFieldBlocker(text_);
        text_->setText(text);
    }
    // findData returns -1 for a name not in the menu, which clears the selection.
    font_->setCurrentIndex(font_->findData(QString::fromStdString(s.fontName)));
    const QSignalBlocker textBlocker(textSize_);
    textSize_->setValue(sliderValue(s.fontSizePercent));
    textSizeText_->setText(percentText(s.fontSizePercent));
    // Each channel is clamped to 0..1, so an out-of-range model value still yields an ordinary
    // swatch colour.
    const QColor swatch = QColor::fromRgbF(static_cast<float>(std::clamp(s.colorR, 0.0, 1.0)),
                                           static_cast<float>(std::clamp(s.colorG, 0.0, 1.0)),
                                           static_cast<float>(std::clamp(s.colorB, 0.0, 1.0)));
    color_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 4px; }")
            .arg(swatch.name(), theme::cssColor(theme::separator(palette()))));
    // The swatch is all the button shows: its name and description say the colour in words.
    setAccessibleNameIfChanged(color_, colorButtonName(swatch));
    setAccessibleDescriptionIfChanged(color_, colorButtonDescription(swatch));
    textPositionLabel_->setText(both ? tr("Text Position") : tr("Position"));
    textGrid_->setCurrent(s.position);

    const QSignalBlocker opacityBlocker(opacity_);
    // The opacity slider's blocker also lasts to the end of refresh, like the two size sliders'
    // blockers.
    opacity_->setValue(sliderValue(s.opacity));
    opacityText_->setText(percentText(s.opacity));
}

}  // namespace ketro
