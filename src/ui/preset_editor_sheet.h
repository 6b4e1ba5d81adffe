#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include "presets/preset_editor_model.h"

namespace ketro {

class PresetIconGrid;
class SegmentedControl;

/// The sheet in which the user names and adjusts one preset before it is stored: name, icon,
/// format, quality, resolution, long-edge resize, target size, colour profile, JPEG colour detail
/// and PNG bit depth. The quality, colour-detail and bit-depth rows show only for the formats that
/// use them, and values behind hidden rows are kept. Every control writes the working copy only;
/// the confirm button ("Add" or "Save", also Return) stores it and closes the sheet, Cancel (also
/// Escape) closes it and stores nothing. Every other field of the preset passes through unchanged.
/// When the preset cannot be stored (PresetEditorModel::problem()), a note above the buttons says
/// why and the confirm button is disabled.
///
/// Every field takes its text from textChanged, which typing, pasting and an assistive technology's
/// setting of the text all emit; the sheet's own showing of the preset happens under signal
/// blockers, so it never writes back.
///
/// A fixed 380 x 540 dialog, window-modal over its parent; the presenter opens it with open() and
/// learns of its end from finished(). GUI thread.
class PresetEditorSheet final : public QDialog {
    Q_OBJECT

  public:
    PresetEditorSheet(UserPreset preset, bool isNew, PresetStore& store, QWidget* parent = nullptr);

    [[nodiscard]] PresetEditorModel& model() { return model_; }

    [[nodiscard]] QLabel* titleLabel() const { return title_; }
    [[nodiscard]] QPushButton* confirmButton() const { return confirm_; }
    [[nodiscard]] QPushButton* cancelButton() const { return cancel_; }
    [[nodiscard]] QLineEdit* nameField() const { return name_; }
    [[nodiscard]] PresetIconGrid* iconGrid() const { return icons_; }
    [[nodiscard]] QComboBox* formatPicker() const { return format_; }
    [[nodiscard]] QWidget* qualitySection() const { return qualitySection_; }
    [[nodiscard]] QLabel* qualityCaption() const { return qualityCaption_; }
    [[nodiscard]] QSlider* qualitySlider() const { return quality_; }
    [[nodiscard]] QCheckBox* dpiToggle() const { return dpiToggle_; }
    [[nodiscard]] QWidget* dpiRow() const { return dpiRow_; }
    [[nodiscard]] QLabel* dpiLabel() const { return dpiLabel_; }
    [[nodiscard]] QToolButton* dpiDown() const { return dpiDown_; }
    [[nodiscard]] QToolButton* dpiUp() const { return dpiUp_; }
    [[nodiscard]] QCheckBox* resizeToggle() const { return resizeToggle_; }
    [[nodiscard]] QWidget* resizeRow() const { return resizeRow_; }
    [[nodiscard]] QLineEdit* longEdgeField() const { return longEdge_; }
    [[nodiscard]] QLineEdit* targetSizeField() const { return targetValue_; }
    [[nodiscard]] QComboBox* colorProfilePicker() const { return profile_; }
    [[nodiscard]] QWidget* chromaSection() const { return chromaSection_; }
    [[nodiscard]] SegmentedControl* chromaControl() const { return chroma_; }
    [[nodiscard]] QWidget* bitDepthSection() const { return bitDepthSection_; }
    [[nodiscard]] SegmentedControl* bitDepthControl() const { return bitDepth_; }
    /// Why the preset cannot be stored; hidden while it can.
    [[nodiscard]] QLabel* problemNote() const { return problem_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void buildForm(QWidget* form);
    /// Captions in the palette's secondary text colour.
    void applyColors();
    void confirmAndClose();
    /// Shows the working copy: row visibility, values and the confirm button's state. Fields the
    /// user is typing into keep their text.
    void refresh();

    PresetEditorModel model_;
    QLabel* title_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLineEdit* name_ = nullptr;
    PresetIconGrid* icons_ = nullptr;
    QComboBox* format_ = nullptr;
    QWidget* qualitySection_ = nullptr;
    QLabel* qualityCaption_ = nullptr;
    QSlider* quality_ = nullptr;
    QCheckBox* dpiToggle_ = nullptr;
    QWidget* dpiRow_ = nullptr;
    QLabel* dpiLabel_ = nullptr;
    QToolButton* dpiDown_ = nullptr;
    QToolButton* dpiUp_ = nullptr;
    QCheckBox* resizeToggle_ = nullptr;
    QWidget* resizeRow_ = nullptr;
    QLineEdit* longEdge_ = nullptr;
    QComboBox* resizeUnit_ = nullptr;
    QCheckBox* targetToggle_ = nullptr;
    QWidget* targetRow_ = nullptr;
    QLineEdit* targetValue_ = nullptr;
    QComboBox* targetUnit_ = nullptr;
    QComboBox* profile_ = nullptr;
    QWidget* chromaSection_ = nullptr;
    SegmentedControl* chroma_ = nullptr;
    QWidget* bitDepthSection_ = nullptr;
    SegmentedControl* bitDepth_ = nullptr;
    QLabel* problem_ = nullptr;
};

}  // namespace ketro
