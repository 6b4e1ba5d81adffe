/*
 * Derives the window's semantic colours, CSS colour strings, a focus-frame style rule and
 * pixel-sized fonts from a palette or the application font. The shades of text and the separator
 * mix the palette's WindowText toward its Window colour in steps, so each is fainter than the one
 * before. The link, red and green colours switch on whether the Window colour is dark. None of the
 * functions keeps state, and the font helpers start from QApplication::font(), so they need the
 * application object.
 */
#include "ui/theme.h"

#include <QApplication>
#include <algorithm>

namespace ketro::theme {
namespace {

// Mixes each channel linearly, so t = 0 gives a and t = 1 gives b. No alpha is passed, which makes
// the result opaque and drops any alpha of a or b.
QColor blend(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() * (1.0 - t) + b.redF() * t),
                            static_cast<float>(a.greenF() * (1.0 - t) + b.greenF() * t),
                            static_cast<float>(a.blueF() * (1.0 - t) + b.blueF() * t));
}

}  // namespace

bool isDark(const QPalette& palette) {
    // A palette counts as dark when its Window colour's HSL lightness is below one half, and link,
    // systemRed and systemGreen choose their colours by this test.
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor secondaryText(const QPalette& palette) {
    // With t = 0.42 the result is 58% text colour and 42% window colour; tertiaryText (0.62) and
    // separator (0.82) lie nearer the window.
    return blend(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.42);
}

QColor tertiaryText(const QPalette& palette) {
    return blend(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.62);
}

QColor separator(const QPalette& palette) {
    return blend(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.82);
}

QColor controlBackground(const QPalette& palette) {
    return palette.color(QPalette::Base);
}

QColor accent(const QPalette& palette) {
    return palette.color(QPalette::Highlight);
}

QColor link(const QPalette& palette) {
    // The palette's link colour is a dark blue in light palettes and unreadable on dark ones.
    return isDark(palette) ? QColor(0x4c, 0xa3, 0xff) : palette.color(QPalette::Link);
}

QColor systemRed(const QPalette& palette) {
    return isDark(palette) ? QColor(0xff, 0x45, 0x3a) : QColor(0xe0, 0x2b, 0x22);
}

QColor systemGreen(const QPalette& palette) {
    return isDark(palette) ? QColor(0x32, 0xd7, 0x4b) : QColor(0x22, 0xa8, 0x3a);
}

// The colour is taken by value, so the caller's QColor is left as it was.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

QString cssColor(const QColor& color) {
    // alpha() is the integer 0 to 255, not a fraction, so withOpacity(c, 0.2) prints an alpha of
    // 51.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

QString focusFrameRule(int width, const QColor& color, int restingWidth, QSize padding) {
    // For example, width 2, restingWidth 1 and padding (8, 4) give growth 1 and "padding: 3px
    // 7px". CSS puts the vertical padding (the QSize height) first, and a padding that would go
    // below zero stops at 0.
    const int growth = width - restingWidth;
    return QStringLiteral("QPushButton:focus { border: %1px solid %2; padding: %3px %4px; }")
        .arg(width)
        .arg(cssColor(color))
        .arg(std::max(0, padding.height() - growth))
        .arg(std::max(0, padding.width() - growth));
}

QFont fontPx(int pixelSize, QFont::Weight weight) {
    // setPixelSize replaces any point size the application font had, while its family and other
    // attributes are kept.
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont captionFont() {
    return fontPx(11);
}

QFont caption2Font() {
    return fontPx(10);
}

}  // namespace ketro::theme
