/*
 * Builds the editor's grid of preset symbols: a fixed list of twelve symbol strings, a table that
 * turns each into a translated display name, and a widget that lays out one painted square cell
 * per symbol, six to a row. The cells are handed to a RadioCellGroup, which reports the index the
 * user picked. The widget turns that index back into a symbol and emits iconChosen. Which cell is
 * checked depends only on current_, which setCurrentIcon() writes, so a pick shows as checked only
 * once the editor answers with setCurrentIcon(). The order of presetIconChoices() fixes both the
 * cell positions and the indexes exchanged with the group.
 */
#include "ui/preset_icon_grid.h"

#include <QGridLayout>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include "ui/radio_cell_group.h"
#include "ui/symbol_icon.h"
#include "ui/theme.h"

namespace ketro {
namespace {

// Side length in pixels of every cell; the constructor fixes each cell to this size, so the layout
// never stretches them.
constexpr int kCellSide = 32;
// Cells per row. With twelve choices, index 7 lands in row 1, column 1.
constexpr int kColumns = 6;

/// One 32 x 32 square: a rounded fill (accent at 25 % when selected, else the separator at 12 %),
/// an accent border when selected, and the symbol at 14 px in the middle. Its object name is the
/// symbol; its tooltip and accessible name say what the symbol shows.
class IconCell final : public QAbstractButton {
  public:
    IconCell(const QString& symbol, const QString& name, QWidget* parent)
        : QAbstractButton(parent), symbol_(symbol) {
        setObjectName(symbol);
        setFixedSize(kCellSide, kCellSide);
        setCursor(Qt::PointingHandCursor);
        setToolTip(name);
        setAccessibleName(name);
    }

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = theme::accent(palette());
        // The inset of 0.75 is half the 1.5 px border pen, so the checked outline stays inside the
        // widget and is not clipped at its edges.
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        QPainterPath shape;
        shape.addRoundedRect(box, 6, 6);
        // The fill is drawn whether or not the cell is checked; only its colour and opacity
        // change.
        painter.fillPath(shape, isChecked() ? theme::withOpacity(accent, 0.25)
                                            : theme::withOpacity(theme::separator(palette()), 0.12));
        if (isChecked()) {
            painter.setPen(QPen(accent, 1.5));
            painter.drawPath(shape);
        }
        // A 14 x 14 square at the origin, moved by the difference of the two centres. In a 32 px
        // cell this is (16,16) − (7,7), which places it at (9,9).
        const QRectF glyph(QPointF(0, 0), QSizeF(14, 14));
        static_cast<void>(paintSymbol(painter, glyph.translated(QRectF(rect()).center() - glyph.center()),
                                      symbol_, palette().color(QPalette::WindowText)));
    }

  private:
    QString symbol_;
};

}  // namespace

const QStringList& presetIconChoices() {
    static const QStringList choices{QStringLiteral("slider.horizontal.3"),
                                     QStringLiteral("globe"),
                                     QStringLiteral("star"),
                                     QStringLiteral("archivebox"),
                                     QStringLiteral("sparkles"),
                                     QStringLiteral("photo"),
                                     QStringLiteral("printer"),
                                     QStringLiteral("bolt"),
                                     QStringLiteral("leaf"),
                                     QStringLiteral("camera"),
                                     QStringLiteral("doc"),
                                     QStringLiteral("square.stack")};
    return choices;
}

QString presetIconName(const QString& icon) {
    static const QHash<QString, QString> names{
        {QStringLiteral("slider.horizontal.3"), PresetIconGrid::tr("Sliders")},
        {QStringLiteral("globe"), PresetIconGrid::tr("Globe")},
        {QStringLiteral("star"), PresetIconGrid::tr("Star")},
        {QStringLiteral("archivebox"), PresetIconGrid::tr("Archive box")},
        {QStringLiteral("sparkles"), PresetIconGrid::tr("Sparkles")},
        {QStringLiteral("photo"), PresetIconGrid::tr("Photo")},
        {QStringLiteral("printer"), PresetIconGrid::tr("Printer")},
        {QStringLiteral("bolt"), PresetIconGrid::tr("Lightning bolt")},
        {QStringLiteral("leaf"), PresetIconGrid::tr("Leaf")},
        {QStringLiteral("camera"), PresetIconGrid::tr("Camera")},
        {QStringLiteral("doc"), PresetIconGrid::tr("Document")},
        {QStringLiteral("square.stack"), PresetIconGrid::tr("Stack")},
    };
    // A symbol not in the table comes back unchanged, so an icon outside the list gets its own
    // string as its tooltip and accessible name.
    return names.value(icon, icon);
}

PresetIconGrid::PresetIconGrid(QWidget* parent) : QWidget(parent) {
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setVerticalSpacing(8);
    int index = 0;
    for (const QString& symbol : presetIconChoices()) {
        auto* cell = new IconCell(symbol, presetIconName(symbol), this);
        // The row is index / 6 and the column is index % 6, so the last symbol (index 11) sits at
        // row 1, column 5.
        layout->addWidget(cell, index / kColumns, index % kColumns, Qt::AlignCenter);
        cells_.push_back(cell);
        ++index;
    }
    // Built only after every cell exists, because the group takes the finished cells_ vector. Its
    // indexes therefore follow offer order.
    group_ = new RadioCellGroup(cells_, kColumns, tr("Icon"), this);
    // The cell's check state follows the icon, never the input: the editor answers with
    // setCurrentIcon().
    connect(group_, &RadioCellGroup::chosen, this, [this](int chosen) {
        // Puts the check back on current_'s cell so the click alone does not move it. indexOf
        // gives -1 for an icon not in the list, and that value is passed on unchanged.
        group_->setChecked(static_cast<int>(presetIconChoices().indexOf(current_)));
        // chosen indexes presetIconChoices(), because the cells were given to the group in that
        // order.
        emit iconChosen(presetIconChoices().at(chosen));
    });
    for (int column = 0; column < kColumns; ++column) {
        // Equal stretch on all six columns shares spare width evenly, and the cells stay centred
        // in their columns.
        layout->setColumnStretch(column, 1);
        layout->setColumnMinimumWidth(column, 10);
    }
}

void PresetIconGrid::setCurrentIcon(const QString& icon) {
    current_ = icon;
    // current_ is stored first, so a later pick in the lambda restores this icon. indexOf's -1 for
    // an unknown icon reaches the group as is.
    group_->setChecked(static_cast<int>(presetIconChoices().indexOf(icon)));
}

}  // namespace ketro
