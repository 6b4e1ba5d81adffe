#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QSize>

namespace ketro::theme {

/// Semantic colours of the window, taken from a palette so that light and dark palettes both work.
/// Pure; GUI thread (reads fonts and palettes only).
[[nodiscard]] bool isDark(const QPalette& palette);
/// Text of secondary importance (counts, captions, recipe).
[[nodiscard]] QColor secondaryText(const QPalette& palette);
/// Text and glyphs of least importance (placeholder symbols, the remove cross).
[[nodiscard]] QColor tertiaryText(const QPalette& palette);
/// Thin separators and neutral fills.
[[nodiscard]] QColor separator(const QPalette& palette);
/// The background of controls such as the drop zone.
[[nodiscard]] QColor controlBackground(const QPalette& palette);
/// The highlight colour used for focus, hover borders and the prominent button.
[[nodiscard]] QColor accent(const QPalette& palette);
/// Links and link-like buttons.
[[nodiscard]] QColor link(const QPalette& palette);
/// Destructive actions and failed states.
[[nodiscard]] QColor systemRed(const QPalette& palette);
/// Finished states.
[[nodiscard]] QColor systemGreen(const QPalette& palette);
/// `color` with its alpha set to `opacity` (0 to 1).
[[nodiscard]] QColor withOpacity(QColor color, double opacity);
/// "#rrggbbaa"-free CSS form for style sheets: "rgba(r, g, b, a)".
[[nodiscard]] QString cssColor(const QColor& color);
/// A push button's style-sheet rule for its focus frame: a border of `width` pixels in `color`. A
/// border wider than the resting one (`restingWidth`) takes its room from the button's inside, and
/// the text, laid out for the resting button, then loses its first and last letters; so the rule
/// also makes the padding (`padding`, the resting vertical and horizontal padding) smaller by what
/// the border grows.
[[nodiscard]] QString focusFrameRule(int width, const QColor& color, int restingWidth, QSize padding);

/// The application font at `pixelSize` pixels with `weight`: sizes are given in pixels so that they
/// match the layout's other measures whatever the screen's DPI setting.
[[nodiscard]] QFont fontPx(int pixelSize, QFont::Weight weight = QFont::Normal);
/// The caption font (11 px) and the smaller caption-2 font (10 px).
[[nodiscard]] QFont captionFont();
[[nodiscard]] QFont caption2Font();

}  // namespace ketro::theme
