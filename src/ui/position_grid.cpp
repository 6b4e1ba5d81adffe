#include "ui/position_grid.h"

#include <QEvent>
#include <QGridLayout>
#include "ui/radio_cell_group.h"
#include "ui/theme.h"

namespace ketro {
namespace {

/// What a person calls each cell, in the order of the anchors (row by row, left to right).
QString cellName(WatermarkPosition position) {
    switch (position) {
        case WatermarkPosition::topLeft:
            return PositionGrid::tr("Top left");
        case WatermarkPosition::topCenter:
            return PositionGrid::tr("Top center");
        case WatermarkPosition::topRight:
            return PositionGrid::tr("Top right");
        case WatermarkPosition::middleLeft:
            return PositionGrid::tr("Middle left");
        case WatermarkPosition::center:
            return PositionGrid::tr("Center");
        case WatermarkPosition::middleRight:
            return PositionGrid::tr("Middle right");
        case WatermarkPosition::bottomLeft:
            return PositionGrid::tr("Bottom left");
        case WatermarkPosition::bottomCenter:
            return PositionGrid::tr("Bottom center");
        case WatermarkPosition::bottomRight:
            return PositionGrid::tr("Bottom right");
    }
    return {};
}

}  // namespace

PositionGrid::PositionGrid(const QString& accessibleName, QWidget* parent) : QWidget(parent) {
    setAccessibleName(accessibleName);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        auto* cell = new QToolButton(this);
        cell->setFixedSize(28, 20);
        cell->setAccessibleName(cellName(static_cast<WatermarkPosition>(i)));
        grid->addWidget(cell, static_cast<int>(i / 3), static_cast<int>(i % 3));
        cells_[i] = cell;
    }
    // The group's name is in each cell's description: a window may have two grids ("Logo
    // Position", "Text Position") whose cells a reader would otherwise hear alike.
    group_ = new RadioCellGroup(std::vector<QAbstractButton*>(cells_.begin(), cells_.end()), 3,
                                accessibleName, this);
    // Whichever way the user chose (a click, Space, an arrow key, the accessible actions), the cell
    // becomes the current one, which also relights the cells.
    connect(group_, &RadioCellGroup::chosen, this, [this](int index) {
        const auto position = static_cast<WatermarkPosition>(index);
        setCurrent(position);
        emit chosen(position);
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    applyColors();
}

void PositionGrid::setCurrent(WatermarkPosition position) {
    current_ = position;
    applyColors();
}

bool PositionGrid::isLit(WatermarkPosition position) const {
    return cell(position)->isChecked();
}

void PositionGrid::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

void PositionGrid::applyColors() {
    group_->setChecked(static_cast<int>(current_));
    const QString lit = theme::cssColor(theme::accent(palette()));
    const QString unlit = theme::cssColor(theme::withOpacity(theme::secondaryText(palette()), 0.2));
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const bool current = static_cast<std::size_t>(current_) == i;
        cells_[i]->setStyleSheet(
            QStringLiteral("QToolButton { border: none; border-radius: 3px; background: %1; }"
                           "QToolButton:focus { border: 1px solid %2; }")
                .arg(current ? lit : unlit, lit));
    }
}

}  // namespace ketro
