#pragma once

#include <QAction>
#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include "model/user_preset.h"

namespace ketro {

class ElidedLabel;
class SymbolIcon;

/// One preset in the library: the pin button, the preset's symbol, its name over its summary, and a
/// menu with "Edit…" and "Delete". A click anywhere else on the row asks to apply the preset. The row
/// only reports; the library decides. GUI thread.
class PresetLibraryRow final : public QWidget {
    Q_OBJECT

  public:
    /// `pinEnabled` and `pinHelp` follow the library's pin rules at the time the row is drawn.
    PresetLibraryRow(const UserPreset& preset, bool pinned, bool pinEnabled, const QString& pinHelp,
                     QWidget* parent = nullptr);

    [[nodiscard]] const UserPreset& preset() const { return preset_; }
    [[nodiscard]] QToolButton* pinButton() const { return pin_; }
    [[nodiscard]] QToolButton* menuButton() const { return menu_; }
    [[nodiscard]] QAction* editAction() const { return edit_; }
    [[nodiscard]] QAction* deleteAction() const { return delete_; }
    [[nodiscard]] QString nameText() const;
    [[nodiscard]] QString summaryText() const;

  signals:
    void applyRequested(const ketro::UserPreset& preset);
    void pinRequested(const ketro::UserPreset& preset);
    void editRequested(const ketro::UserPreset& preset);
    void deleteRequested(const ketro::UserPreset& preset);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void applyColors();

    UserPreset preset_;
    bool pinned_;
    bool pressed_ = false;
    QToolButton* pin_ = nullptr;
    SymbolIcon* symbol_ = nullptr;
    ElidedLabel* name_ = nullptr;
    ElidedLabel* summary_ = nullptr;
    QToolButton* menu_ = nullptr;
    QAction* edit_ = nullptr;
    QAction* delete_ = nullptr;
};

}  // namespace ketro
