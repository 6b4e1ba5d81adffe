#pragma once

#include <QToolButton>
#include <QWidget>
#include <array>

#include "model/watermark_position.h"

namespace ketro {

class RadioCellGroup;

/// Nine cells in three rows (top, middle, bottom; left to right) for choosing a watermark anchor.
/// The current cell is filled with the accent colour, the others with a faint secondary fill.
/// The cells are one group of radio buttons (RadioCellGroup: one Tab stop, arrow keys choose).
/// `chosen` reports a user's choice of a cell (pointer, keyboard or the accessible actions), also
/// of the current one; setCurrent() emits nothing. Each cell is named by its place ("Top left",
/// "Center", "Bottom right", …) and described by the grid's name and its place in the nine.
class PositionGrid final : public QWidget {
    Q_OBJECT

  public:
    explicit PositionGrid(const QString& accessibleName, QWidget* parent = nullptr);
    void setCurrent(WatermarkPosition position);
    [[nodiscard]] WatermarkPosition current() const { return current_; }
    /// The cell of `position`.
    [[nodiscard]] QToolButton* cell(WatermarkPosition position) const {
        return cells_[static_cast<std::size_t>(position)];
    }
    /// Whether `position`'s cell is shown as the current one.
    [[nodiscard]] bool isLit(WatermarkPosition position) const;

  signals:
    void chosen(ketro::WatermarkPosition position);

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void applyColors();

    std::array<QToolButton*, 9> cells_{};
    RadioCellGroup* group_ = nullptr;
    WatermarkPosition current_ = WatermarkPosition::center;
};

}  // namespace ketro
