#pragma once

#include <QAbstractButton>
#include <QStringList>
#include <QWidget>
#include <vector>

namespace ketro {

class RadioCellGroup;

/// The twelve symbols a preset can carry, in the order the editor offers them.
[[nodiscard]] const QStringList& presetIconChoices();
/// What a person calls the symbol `icon` of presetIconChoices() ("Globe", "Sliders"); any other
/// text is returned as it is.
[[nodiscard]] QString presetIconName(const QString& icon);

/// The editor's icon choice: two rows of six 32 x 32 cells, one per symbol, each named (and its
/// tooltip) by presetIconName(), and together one group of radio buttons (RadioCellGroup: one Tab
/// stop, arrow keys choose). The cell whose symbol equals the current icon is selected (none for any
/// other icon); a click anywhere in a cell, Space on it, an arrow key or its accessible actions
/// report its symbol. Selecting from code reports nothing. GUI thread.
class PresetIconGrid final : public QWidget {
    Q_OBJECT

  public:
    explicit PresetIconGrid(QWidget* parent = nullptr);

    void setCurrentIcon(const QString& icon);
    /// The cells in offer order; each cell's object name is its symbol.
    [[nodiscard]] const std::vector<QAbstractButton*>& cells() const { return cells_; }

  signals:
    /// The user chose the cell of `icon`.
    void iconChosen(const QString& icon);

  private:
    QString current_;
    std::vector<QAbstractButton*> cells_;
    RadioCellGroup* group_ = nullptr;
};

}  // namespace ketro
