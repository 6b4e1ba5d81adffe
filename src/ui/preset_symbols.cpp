/*
 * Draws the preset bar's and editor's own symbols with QPainter paths, lines and ellipses, keyed
 * by name. isPresetSymbol() checks a name against the fixed name list, and paintPresetSymbol()
 * uses it as a gate before picking a branch per name. Shared shapes such as the pin head and the
 * arrow box are built by small helpers that the branches call. All drawing happens between one
 * save() and restore() pair, so pen, brush, render hint and composition mode are handed back to
 * the caller unchanged.
 */
#include "ui/preset_symbols.h"

#include <QPainterPath>
#include <array>

#include "ui/symbol_grid.h"

namespace ketro {
namespace {

// The names isPresetSymbol() accepts. Each of the twelve has its own branch in
// paintPresetSymbol(), so a name listed here always draws something; adding a name needs a
// matching branch.
constexpr std::array<const char*, 12> kPresetSymbols{
    "pin",  "pin.fill", "ellipsis", "plus.circle", "square.and.arrow.down", "square.and.arrow.up", "printer",
    "bolt", "leaf",     "camera",   "doc",         "square.stack"};

using Grid = SymbolGrid;

// Short alias so each branch reads as one call; it refers to strokeSymbol rather than copying it.
constexpr auto& stroke = strokeSymbol;

// Switches to Clear mode so later fills erase pixels instead of painting them. This only turns
// pixels transparent where the target has an alpha channel. The caller's restore() sets the mode
// back.
void clearMarks(QPainter& painter) {
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
}

// Closed outline of the pin's head: a wider top edge, a narrow waist, then a wide base at y 14,
// where the needle line starts.
QPainterPath pinHead(const Grid& g) {
    QPainterPath head;
    head.moveTo(g.p(8, 3));
    head.lineTo(g.p(16, 3));
    head.lineTo(g.p(15, 9.5));
    head.lineTo(g.p(18, 14));
    head.lineTo(g.p(6, 14));
    head.lineTo(g.p(9, 9.5));
    head.closeSubpath();
    return head;
}

// Open tray with a gap in its top edge between x 8 and 16, where the arrow shaft at x 12 passes.
// Both directions share the shaft; only the end that carries the arrowhead differs.
void paintArrowBox(QPainter& painter, const Grid& g, const QColor& color, bool up) {
    stroke(painter, color, 1.6 * g.s());
    QPainterPath tray;
    tray.moveTo(g.p(8, 9));
    tray.lineTo(g.p(5, 9));
    tray.lineTo(g.p(5, 21));
    tray.lineTo(g.p(19, 21));
    tray.lineTo(g.p(19, 9));
    tray.lineTo(g.p(16, 9));
    painter.drawPath(tray);
    if (up) {
        painter.drawLine(g.p(12, 2.5), g.p(12, 14.5));
        painter.drawLine(g.p(8.5, 6), g.p(12, 2.5));
        painter.drawLine(g.p(15.5, 6), g.p(12, 2.5));
    } else {
        painter.drawLine(g.p(12, 2.5), g.p(12, 14.5));
        painter.drawLine(g.p(8.5, 11), g.p(12, 14.5));
        painter.drawLine(g.p(15.5, 11), g.p(12, 14.5));
    }
}

}  // namespace

// Linear, case-sensitive comparison against each listed name; "Pin" or " pin" returns false.
bool isPresetSymbol(const QString& name) {
    for (const char* known : kPresetSymbols) {
        if (name == QLatin1String(known)) {
            return true;
        }
    }
    return false;
}

// Unknown names return before save(), so the painter is not touched at all.
bool paintPresetSymbol(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color) {
    if (!isPresetSymbol(name)) {
        return false;
    }
    const Grid g{rect};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Both pins share one outline; only pin.fill sets a brush before the head is drawn. The needle
    // is a plain line and is never filled.
    if (name == QLatin1String("pin") || name == QLatin1String("pin.fill")) {
        stroke(painter, color, 1.6 * g.s());
        if (name == QLatin1String("pin.fill")) {
            painter.setBrush(color);
        }
        painter.drawPath(pinHead(g));
        painter.drawLine(g.p(12, 14), g.p(12, 21.5));
    } else if (name == QLatin1String("ellipsis")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // Three dots drawn as filled circles with no outline, evenly spaced 7 units apart on the
        // centre line.
        for (const double x : {5.0, 12.0, 19.0}) {
            painter.drawEllipse(g.p(x, 12), 1.9 * g.s(), 1.9 * g.s());
        }
    } else if (name == QLatin1String("plus.circle")) {
        stroke(painter, color, 1.6 * g.s());
        painter.drawEllipse(g.p(12, 12), 9.5 * g.s(), 9.5 * g.s());
        painter.drawLine(g.p(12, 7.5), g.p(12, 16.5));
        painter.drawLine(g.p(7.5, 12), g.p(16.5, 12));
    } else if (name == QLatin1String("square.and.arrow.down")) {
        paintArrowBox(painter, g, color, false);
    } else if (name == QLatin1String("square.and.arrow.up")) {
        paintArrowBox(painter, g, color, true);
    } else if (name == QLatin1String("printer")) {
        stroke(painter, color, 1.6 * g.s());
        painter.drawRect(g.r(7, 3, 10, 5));
        painter.drawRoundedRect(g.r(3, 8, 18, 9), 1.5 * g.s(), 1.5 * g.s());
        // The output sheet is filled solid first, then Clear mode punches out a smaller rectangle
        // inside it. This leaves a 1.5-unit frame on each side: the sheet is 10 x 7 and the hole
        // is 7 x 4.
        painter.setBrush(color);
        painter.drawRect(g.r(7, 14, 10, 7));
        clearMarks(painter);
        // With no pen, only the fill erases, so the punched hole's edge is not widened by a
        // stroke.
        painter.setPen(Qt::NoPen);
        painter.drawRect(g.r(8.5, 15.5, 7, 4));
    } else if (name == QLatin1String("bolt")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        QPainterPath bolt;
        bolt.moveTo(g.p(14, 2));
        bolt.lineTo(g.p(5, 13.5));
        bolt.lineTo(g.p(11.5, 13.5));
        bolt.lineTo(g.p(10, 22));
        bolt.lineTo(g.p(19, 10.5));
        bolt.lineTo(g.p(12.5, 10.5));
        bolt.closeSubpath();
        painter.drawPath(bolt);
    } else if (name == QLatin1String("leaf")) {
        stroke(painter, color, 1.6 * g.s());
        QPainterPath leaf;
        leaf.moveTo(g.p(4, 20));
        // Two cubic curves run from the stem corner to the tip and back, making a closed leaf; the
        // line after them is the vein.
        leaf.cubicTo(g.p(3, 9), g.p(10, 4), g.p(21, 3));
        leaf.cubicTo(g.p(21, 14), g.p(15, 20), g.p(4, 20));
        painter.drawPath(leaf);
        painter.drawLine(g.p(4, 20), g.p(14, 10));
    } else if (name == QLatin1String("camera")) {
        stroke(painter, color, 1.6 * g.s());
        QPainterPath body;
        body.addRoundedRect(g.r(2.5, 7, 19, 13), 2.0 * g.s(), 2.0 * g.s());
        painter.drawPath(body);
        painter.drawLine(g.p(8, 7), g.p(9.5, 4));
        painter.drawLine(g.p(9.5, 4), g.p(14.5, 4));
        painter.drawLine(g.p(14.5, 4), g.p(16, 7));
        painter.drawEllipse(g.p(12, 13.5), 3.8 * g.s(), 3.8 * g.s());
    } else if (name == QLatin1String("doc")) {
        stroke(painter, color, 1.6 * g.s());
        QPainterPath page;
        // The top-right corner is cut diagonally from (14, 2.5) to (19, 7.5); the two lines after
        // the outline draw the folded flap.
        page.moveTo(g.p(5, 2.5));
        page.lineTo(g.p(14, 2.5));
        page.lineTo(g.p(19, 7.5));
        page.lineTo(g.p(19, 21.5));
        page.lineTo(g.p(5, 21.5));
        page.closeSubpath();
        painter.drawPath(page);
        painter.drawLine(g.p(14, 2.5), g.p(14, 7.5));
        painter.drawLine(g.p(14, 7.5), g.p(19, 7.5));
    } else if (name == QLatin1String("square.stack")) {
        stroke(painter, color, 1.6 * g.s());
        // The front square is a full rounded rectangle; the back square shows only its top and
        // right edges, offset up and to the right.
        painter.drawRoundedRect(g.r(3, 8, 14, 13), 2.0 * g.s(), 2.0 * g.s());
        painter.drawLine(g.p(7, 5), g.p(18, 5));
        painter.drawLine(g.p(18, 5), g.p(20, 7));
        painter.drawLine(g.p(20, 7), g.p(20, 17));
    }
    // Restores the painter state for every drawn name, including the Clear mode the printer branch
    // leaves set.
    painter.restore();
    return true;
}

}  // namespace ketro
