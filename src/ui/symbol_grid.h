#pragma once

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <algorithm>

namespace ketro {

/// The drawing grid of the built-in symbols: coordinates on a 24 x 24 grid scaled into the square
/// centred in the target rectangle.
struct SymbolGrid {
    QRectF rect;
    [[nodiscard]] double s() const { return std::min(rect.width(), rect.height()) / 24.0; }
    [[nodiscard]] QPointF p(double x, double y) const {
        const double side = std::min(rect.width(), rect.height());
        const QPointF origin(rect.center().x() - side / 2.0, rect.center().y() - side / 2.0);
        return origin + QPointF(x * s(), y * s());
    }
    [[nodiscard]] QRectF r(double x, double y, double w, double h) const {
        return QRectF(p(x, y), p(x + w, y + h));
    }
};

/// Sets the round-capped outline pen of the symbols and no fill.
inline void strokeSymbol(QPainter& painter, const QColor& color, double width) {
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
}

}  // namespace ketro
