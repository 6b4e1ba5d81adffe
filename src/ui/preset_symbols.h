#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace ketro {

/// The symbols of the preset library and editor (pins, row menu, file actions and the preset icon
/// choices) that the shared symbol drawing does not hold. Drawn in code on a 24 x 24 grid.

/// Whether `name` is one of these symbols.
[[nodiscard]] bool isPresetSymbol(const QString& name);

/// Draws the symbol into `rect` in `color` onto a transparent layer of its own (the filled symbols
/// clear their marks out of it). Returns false, drawing nothing, for any other name.
[[nodiscard]] bool paintPresetSymbol(QPainter& painter, const QRectF& rect, const QString& name,
                                     const QColor& color);

}  // namespace ketro
