#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "presets/preset_library_model.h"
#include "ui/dialog_preset_file_dialogs.h"

namespace ketro {

class ConversionViewModel;
class PresetEditorSheet;
class PresetLibraryList;
class PresetListModel;
class PresetStore;
class SymbolIcon;

/// The "My Presets" popover: the user's presets as a list (PresetLibraryList: apply, pin, edit,
/// delete, by pointer, keyboard and screen reader), the switch for the bar's suggestions, "Save
/// current settings…" and the import and export buttons with the last import's message, which
/// shows beside the buttons when it fits there and in full on its own lines below them otherwise.
/// It shows the store as it is after every change, also while the editor sheet is open.
///
/// A frameless dialog window over the main window, 320 px wide (a dialog, not a tool window: window
/// managers give the activation back to a dialog's own window when a dialog over it closes, and
/// pass over tool windows). It closes on Escape, after applying a
/// preset, and when another window of the application becomes active; its own editor sheet and file
/// dialogs keep it open (a Qt popup would be closed by them). When its sheet closes it takes the
/// activation back, also from the window a window manager activated in the sheet's place. It
/// deletes itself when closed; an open editor sheet goes with it. GUI thread.
class PresetLibraryView final : public QFrame {
    Q_OBJECT

  public:
    /// `markActive` sets the preset bar's marker when a preset is applied. A null `fileDialogs`
    /// uses the toolkit's file dialogs. `vm` and `store` must outlive the view.
    PresetLibraryView(ConversionViewModel& vm, PresetStore& store,
                      std::function<void(const std::string&)> markActive,
                      const PresetFileDialogsFactory& fileDialogs, QWidget* parent = nullptr);
    ~PresetLibraryView() override;

    /// Shows the popover below `anchor` (centred on it, kept on the anchor's screen) and activates it.
    void popUp(QWidget* anchor);

    [[nodiscard]] PresetLibraryModel& model() { return *model_; }
    [[nodiscard]] QLabel* pinnedCountLabel() const { return pinnedCount_; }
    [[nodiscard]] QCheckBox* suggestionsSwitch() const { return suggestions_; }
    [[nodiscard]] QLabel* pinLimitNote() const { return note_; }
    [[nodiscard]] QWidget* emptyState() const { return empty_; }
    /// The list of presets; shown while there is at least one, as high as its rows up to 280 px.
    [[nodiscard]] PresetLibraryList* rowsArea() const { return list_; }
    [[nodiscard]] QPushButton* saveCurrentButton() const { return saveCurrent_; }
    [[nodiscard]] QToolButton* importButton() const { return import_; }
    [[nodiscard]] QToolButton* exportButton() const { return export_; }
    [[nodiscard]] QLabel* importMessageLabel() const { return message_; }
    /// The open editor sheet; null while none is open.
    [[nodiscard]] PresetEditorSheet* editorSheet() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void refresh();
    void placeMessage();
    void applyColors();
    void openEditor();
    void activeWindowChanged();
    [[nodiscard]] bool owns(const QWidget* window) const;

    PresetStore& store_;
    std::function<void(const std::string&)> markActive_;
    std::unique_ptr<PresetFileDialogs> dialogs_;
    std::unique_ptr<PresetLibraryModel> model_;
    std::unique_ptr<PresetListModel> listModel_;
    QPointer<PresetEditorSheet> editor_;
    /// Set when the editor sheet closes until the library is active again: the first other window
    /// that becomes active meanwhile was activated by the window manager, not chosen by the user.
    bool reclaiming_ = false;

    QLabel* title_ = nullptr;
    QLabel* pinnedCount_ = nullptr;
    QCheckBox* suggestions_ = nullptr;
    QLabel* note_ = nullptr;
    PresetLibraryList* list_ = nullptr;
    QWidget* empty_ = nullptr;
    SymbolIcon* emptySymbol_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QPushButton* saveCurrent_ = nullptr;
    QToolButton* import_ = nullptr;
    QToolButton* export_ = nullptr;
    QLabel* message_ = nullptr;
    QHBoxLayout* footer_ = nullptr;
    /// Holds the message when it does not fit beside the buttons.
    QVBoxLayout* messageBelow_ = nullptr;
};

}  // namespace ketro
