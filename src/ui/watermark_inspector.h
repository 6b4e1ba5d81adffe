#pragma once

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QWidget>
#include <array>
#include <memory>

#include "engine/watermark_logo_store.h"
#include "model/watermark_settings.h"

namespace ketro {

class ConversionViewModel;
class PositionGrid;
class SegmentedControl;
class UserSettings;

/// The logo file picker of the desktop application: a modal file dialog for one PNG or JPEG file.
class DialogLogoFilePicker final : public LogoFilePicker {
  public:
    explicit DialogLogoFilePicker(QWidget* parent) : parent_(parent) {}
    [[nodiscard]] std::optional<std::filesystem::path> pickLogoFile() override;

  private:
    QWidget* parent_;
};

/// The inspector's "Watermark" card: "Enable watermark", then, while enabled, the Text / Logo /
/// Both picker, the logo controls (preview, "Choose...", "Remove", size, background, position),
/// the text controls (text, font, size, colour, position) and the opacity. Every control edits one
/// field of the view model's `watermarkSettings`; the mode and background pickers and the colour
/// write one event-loop turn later, everything else at once. A model change refreshes the controls
/// without writing back.
///
/// "Choose..." goes through the logo store: a cancelled dialog or an unreadable file keeps the
/// current logo. "Remove" clears the logo and removes the stored logo bytes.
class WatermarkInspector final : public QWidget {
    Q_OBJECT

  public:
    /// One entry of the font menu: the text shown and the stored font name.
    struct FontEntry {
        const char* text;
        const char* stored;
    };
    static constexpr std::array<FontEntry, 5> kFonts{{{"Helvetica Neue", "Helvetica Neue"},
                                                      {"Arial", "Arial"},
                                                      {"Georgia", "Georgia"},
                                                      {"Courier New", "Courier New"},
                                                      {"SF Pro", ".AppleSystemUIFont"}}};

    /// `picker` asks for the logo file; null: a modal file dialog.
    WatermarkInspector(ConversionViewModel& vm, UserSettings& settings,
                       std::shared_ptr<LogoFilePicker> picker = nullptr, QWidget* parent = nullptr);

    /// Re-reads the view model without writing to it.
    void refresh();
    /// Writes the sRGB red, green and blue of `color` (its alpha is dropped) one turn later, as
    /// three writes. An invalid colour changes nothing.
    void pickColor(const QColor& color);
    /// The percentage text of a fraction: the value times 100 truncated toward zero, then "%".
    [[nodiscard]] static QString percentText(double fraction);

    [[nodiscard]] QCheckBox* enableSwitch() const { return enable_; }
    [[nodiscard]] SegmentedControl* modePicker() const { return mode_; }
    [[nodiscard]] QWidget* logoControls() const { return logoControls_; }
    [[nodiscard]] QWidget* textControls() const { return textControls_; }
    [[nodiscard]] QWidget* modeDivider() const { return divider_; }
    [[nodiscard]] QLabel* logoPreview() const { return logoPreview_; }
    [[nodiscard]] QPushButton* chooseLogoButton() const { return chooseLogo_; }
    [[nodiscard]] QPushButton* removeLogoButton() const { return removeLogo_; }
    [[nodiscard]] QSlider* logoSizeSlider() const { return logoSize_; }
    [[nodiscard]] SegmentedControl* backgroundPicker() const { return blend_; }
    [[nodiscard]] QCheckBox* removeBackgroundSwitch() const { return removeBackground_; }
    [[nodiscard]] QLabel* logoPositionLabel() const { return logoPositionLabel_; }
    [[nodiscard]] PositionGrid* logoPositionGrid() const { return logoGrid_; }
    [[nodiscard]] QComboBox* fontMenu() const { return font_; }
    [[nodiscard]] QSlider* textSizeSlider() const { return textSize_; }
    [[nodiscard]] QLabel* textPositionLabel() const { return textPositionLabel_; }
    [[nodiscard]] PositionGrid* textPositionGrid() const { return textGrid_; }
    [[nodiscard]] QSlider* opacitySlider() const { return opacity_; }
    [[nodiscard]] QLabel* opacityText() const { return opacityText_; }
    [[nodiscard]] QLabel* textSizeText() const { return textSizeText_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    template <typename Edit>
    void edit(Edit&& change);
    /// A row of `caption`, a slider over `field` and its percentage. `name` is the slider's name to
    /// assistive technology, which tells it from a slider of the same caption in the other group
    /// ("Logo Size", "Text Size"); the caption is its label.
    QWidget* sliderRow(const QString& caption, const QString& name, int from, int to, QSlider*& slider,
                       QLabel*& percent, double WatermarkSettings::*field);
    void applyColors();

    ConversionViewModel& vm_;
    UserSettings& settings_;
    std::shared_ptr<LogoFilePicker> picker_;
    QList<QLabel*> captions_;
    QCheckBox* enable_;
    SegmentedControl* mode_;
    QWidget* logoControls_;
    QLabel* logoPreview_;
    QPushButton* chooseLogo_;
    QPushButton* removeLogo_;
    QSlider* logoSize_ = nullptr;
    QLabel* logoSizeText_ = nullptr;
    SegmentedControl* blend_;
    QCheckBox* removeBackground_;
    QLabel* logoPositionLabel_;
    PositionGrid* logoGrid_;
    QWidget* divider_;
    QWidget* textControls_;
    QLineEdit* text_;
    QComboBox* font_;
    QSlider* textSize_ = nullptr;
    QLabel* textSizeText_ = nullptr;
    QPushButton* color_;
    QLabel* textPositionLabel_;
    PositionGrid* textGrid_;
    QWidget* opacityRow_;
    QSlider* opacity_ = nullptr;
    QLabel* opacityText_ = nullptr;
};

}  // namespace ketro
