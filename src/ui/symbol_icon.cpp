/*
 * Draws the program's symbols with QPainter instead of loading image files, and offers them as a
 * free function, as a QIcon and as a small widget. A name is known when the preset symbols accept
 * it or when it is in the list below. paintSymbol() draws every symbol into a transparent pixmap
 * the size of the target in device pixels and then copies that pixmap onto the caller's painter.
 * Because of this, the filled symbols can erase their marks inside the pixmap without touching
 * what lies under the caller's painter. The icon engine and the SymbolIcon widget both go through
 * paintSymbol(), and they only choose the square and the colour.
 */
#include "ui/symbol_icon.h"

#include <QIconEngine>
#include <QPainterPath>
#include <QPixmap>
#include <array>
#include <cmath>
#include <numbers>

#include "ui/preset_symbols.h"

#include "ui/symbol_grid.h"

namespace ketro {
namespace {

// The built-in names, compared exactly and case-sensitively. Each one has a drawing branch in
// paintOnLayer(), so a name accepted here always draws something unless a preset symbol claims it
// first.
constexpr std::array<const char*, 24> kSymbols{"photo",
                                               "photo.on.rectangle.angled",
                                               "clock",
                                               "checkmark.circle.fill",
                                               "xmark.circle.fill",
                                               "xmark",
                                               "sidebar.right",
                                               "plus",
                                               "folder",
                                               "slider.horizontal.3",
                                               "globe",
                                               "star",
                                               "archivebox",
                                               "sparkles",
                                               "circle",
                                               "trash",
                                               "magnifyingglass",
                                               "internaldrive",
                                               "terminal",
                                               "arrow.triangle.2.circlepath",
                                               "sdcard",
                                               "chevron.right",
                                               "list.bullet",
                                               "square.grid.2x2"};

using Grid = SymbolGrid;

// A reference to strokeSymbol: it sets the round-capped pen in the given colour and width and
// removes the fill.
constexpr auto& strokeStyle = strokeSymbol;

// Coordinates are grid units. The mountain starts and ends 1.5 units inside the bottom corners,
// and its peaks lie at fixed fractions of the frame. For the "photo" call (2, 4, 20, 16) the path
// starts at (3.5, 18.5) and its highest peak is at (10, 11.2). It returns with no pen and a solid
// brush, so anything drawn after it must set its own style.
void paintPhotoFrame(QPainter& painter, const Grid& g, const QColor& color, double x, double y, double w,
                     double h) {
    // Widths are multiplied by g.s(), so the lines thicken in step with the symbol's size.
    strokeStyle(painter, color, 1.6 * g.s());
    painter.drawRoundedRect(g.r(x, y, w, h), 2.0 * g.s(), 2.0 * g.s());
    QPainterPath mountain;
    mountain.moveTo(g.p(x + 1.5, y + h - 1.5));
    mountain.lineTo(g.p(x + w * 0.4, y + h * 0.45));
    mountain.lineTo(g.p(x + w * 0.62, y + h * 0.7));
    mountain.lineTo(g.p(x + w * 0.75, y + h * 0.58));
    mountain.lineTo(g.p(x + w - 1.5, y + h - 1.5));
    mountain.closeSubpath();
    // The mountain and the sun are plain filled shapes with no outline.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(mountain);
    painter.drawEllipse(g.p(x + w * 0.72, y + h * 0.3), 1.4 * g.s(), 1.4 * g.s());
}

// Draws two diagonals, each `inset` units in from the grid's edges. For example, "xmark" uses
// inset 5, so its lines run from (5, 5) to (19, 19) and from (19, 5) to (5, 19).
void paintCross(QPainter& painter, const Grid& g, const QColor& color, double inset, double width) {
    strokeStyle(painter, color, width * g.s());
    painter.drawLine(g.p(inset, inset), g.p(24 - inset, 24 - inset));
    painter.drawLine(g.p(24 - inset, inset), g.p(inset, 24 - inset));
}

}  // namespace

// Preset symbols are checked first, then the built-in list is searched one name at a time.
bool isKnownSymbol(const QString& name) {
    if (isPresetSymbol(name)) {
        return true;
    }
    for (const char* known : kSymbols) {
        if (name == QLatin1String(known)) {
            return true;
        }
    }
    return false;
}

namespace {

/// Draws the symbol straight onto `painter`, whose device must be a transparent layer of its own:
/// the filled symbols clear their marks out of it.
void paintOnLayer(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color) {
    // A preset symbol that draws under this name takes priority over a built-in one with the same
    // name.
    if (paintPresetSymbol(painter, rect, name, color)) {
        return;
    }
    const Grid g{rect};
    // Saves the painter so that the pen, brush, antialiasing and Clear composition set below are
    // undone by the restore at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (name == QLatin1String("photo")) {
        paintPhotoFrame(painter, g, color, 2, 4, 20, 16);
    } else if (name == QLatin1String("photo.on.rectangle.angled")) {
        strokeStyle(painter, color, 1.6 * g.s());
        painter.save();
        // Translating, rotating and translating back turns the back frame by 8 degrees about the
        // grid centre (12, 12), not about the layer's origin.
        painter.translate(g.p(12, 12));
        painter.rotate(-8);
        painter.translate(-g.p(12, 12));
        painter.drawRoundedRect(g.r(5, 2, 17, 13), 2.0 * g.s(), 2.0 * g.s());
        // The restore ends the rotation, so the front photo frame is drawn upright.
        painter.restore();
        painter.setBrush(Qt::NoBrush);
        paintPhotoFrame(painter, g, color, 1.5, 8, 17, 13);
    } else if (name == QLatin1String("clock")) {
        strokeStyle(painter, color, 1.7 * g.s());
        painter.drawEllipse(g.p(12, 12), 9.5 * g.s(), 9.5 * g.s());
        painter.drawLine(g.p(12, 12), g.p(12, 6.5));
        painter.drawLine(g.p(12, 12), g.p(16, 14));
    } else if (name == QLatin1String("checkmark.circle.fill") || name == QLatin1String("xmark.circle.fill")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(g.p(12, 12), 10.5 * g.s(), 10.5 * g.s());
        // The mark is cut out of the disc, so it shows the background in light and dark palettes.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        if (name == QLatin1String("checkmark.circle.fill")) {
            // In Clear mode the stroke erases every pixel it covers, whatever the pen's colour, so
            // black here only gives the pen a colour; the cut-out shows through the transparent
            // layer.
            strokeStyle(painter, Qt::black, 2.4 * g.s());
            QPainterPath check;
            check.moveTo(g.p(7, 12.5));
            check.lineTo(g.p(10.5, 16));
            check.lineTo(g.p(17, 8.5));
            painter.drawPath(check);
        } else {
            // With inset 8, the cut-out cross runs from (8, 8) to (16, 16), which keeps it well
            // inside the disc of radius 10.5.
            paintCross(painter, g, Qt::black, 8, 2.4);
        }
    } else if (name == QLatin1String("xmark")) {
        paintCross(painter, g, color, 5, 2.6);
    } else if (name == QLatin1String("sidebar.right")) {
        strokeStyle(painter, color, 1.6 * g.s());
        painter.drawRoundedRect(g.r(2, 4, 20, 16), 2.5 * g.s(), 2.5 * g.s());
        painter.drawLine(g.p(15, 4), g.p(15, 20));
        painter.drawLine(g.p(17, 8), g.p(20, 8));
        painter.drawLine(g.p(17, 11), g.p(20, 11));
    } else if (name == QLatin1String("plus")) {
        strokeStyle(painter, color, 2.0 * g.s());
        painter.drawLine(g.p(12, 5), g.p(12, 19));
        painter.drawLine(g.p(5, 12), g.p(19, 12));
    } else if (name == QLatin1String("folder")) {
        strokeStyle(painter, color, 1.6 * g.s());
        QPainterPath folder;
        folder.moveTo(g.p(2, 6));
        folder.lineTo(g.p(9, 6));
        folder.lineTo(g.p(11, 8));
        folder.lineTo(g.p(22, 8));
        folder.lineTo(g.p(22, 19));
        folder.lineTo(g.p(2, 19));
        folder.closeSubpath();
        painter.drawPath(folder);
    } else if (name == QLatin1String("slider.horizontal.3")) {
        strokeStyle(painter, color, 1.6 * g.s());
        const std::array<double, 3> rows{6, 12, 18};
        // Each row's knob sits at a different x, so the three sliders show different positions.
        const std::array<double, 3> knobs{15, 8, 13};
        for (std::size_t i = 0; i < rows.size(); ++i) {
            painter.drawLine(g.p(3, rows.at(i)), g.p(21, rows.at(i)));
            painter.setBrush(color);
            painter.drawEllipse(g.p(knobs.at(i), rows.at(i)), 2.2 * g.s(), 2.2 * g.s());
            painter.setBrush(Qt::NoBrush);
        }
    } else if (name == QLatin1String("internaldrive")) {
        strokeStyle(painter, color, 1.6 * g.s());
        painter.drawRoundedRect(g.r(2, 7, 20, 10), 2.5 * g.s(), 2.5 * g.s());
        painter.setBrush(color);
        painter.drawEllipse(g.p(17.5, 12), 1.1 * g.s(), 1.1 * g.s());
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(g.p(5.5, 12), g.p(11, 12));
    } else if (name == QLatin1String("terminal")) {
        strokeStyle(painter, color, 1.6 * g.s());
        painter.drawRoundedRect(g.r(2, 4, 20, 16), 2.5 * g.s(), 2.5 * g.s());
        QPainterPath prompt;
        prompt.moveTo(g.p(6, 9));
        prompt.lineTo(g.p(9.5, 12));
        prompt.lineTo(g.p(6, 15));
        painter.drawPath(prompt);
        painter.drawLine(g.p(11.5, 15.5), g.p(17, 15.5));
    } else if (name == QLatin1String("arrow.triangle.2.circlepath")) {
        strokeStyle(painter, color, 1.7 * g.s());
        const QRectF circle = g.r(4, 4, 16, 16);
        // Two arcs of one circle, each ending in an arrowhead, turning the same way.
        painter.drawArc(circle, 20 * 16, 140 * 16);
        painter.drawArc(circle, 200 * 16, 140 * 16);
        // The arrowheads are filled triangles with no outline.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        QPainterPath heads;
        heads.moveTo(g.p(17.5, 3.5));
        heads.lineTo(g.p(21.5, 9.5));
        heads.lineTo(g.p(15, 9.5));
        heads.closeSubpath();
        heads.moveTo(g.p(6.5, 20.5));
        heads.lineTo(g.p(2.5, 14.5));
        heads.lineTo(g.p(9, 14.5));
        heads.closeSubpath();
        painter.drawPath(heads);
    } else if (name == QLatin1String("globe")) {
        strokeStyle(painter, color, 1.5 * g.s());
        painter.drawEllipse(g.p(12, 12), 9.5 * g.s(), 9.5 * g.s());
        // The narrow ellipse forms the meridian; its full height matches the outline circle.
        painter.drawEllipse(g.p(12, 12), 4.2 * g.s(), 9.5 * g.s());
        painter.drawLine(g.p(2.5, 12), g.p(21.5, 12));
        painter.drawLine(g.p(4, 7), g.p(20, 7));
        painter.drawLine(g.p(4, 17), g.p(20, 17));
    } else if (name == QLatin1String("star")) {
        strokeStyle(painter, color, 1.5 * g.s());
        QPainterPath star;
        // Ten points alternate between radius 10 for the tips and 4.3 for the notches, 36° apart,
        // starting straight up. For example, i = 0 gives (12, 2.8), and i = 1 gives about (14.53,
        // 9.32). The centre sits at y = 12.8, so the tips span 2.8 to about 20.9.
        for (int i = 0; i < 10; ++i) {
            const double radius = (i % 2 == 0) ? 10.0 : 4.3;
            const double angle = -std::numbers::pi / 2.0 + i * std::numbers::pi / 5.0;
            const QPointF point = g.p(12 + radius * std::cos(angle), 12.8 + radius * std::sin(angle));
            if (i == 0) {
                star.moveTo(point);
            } else {
                star.lineTo(point);
            }
        }
        star.closeSubpath();
        painter.drawPath(star);
    } else if (name == QLatin1String("archivebox")) {
        strokeStyle(painter, color, 1.6 * g.s());
        painter.drawRoundedRect(g.r(2.5, 4, 19, 5), 1.2 * g.s(), 1.2 * g.s());
        painter.drawRoundedRect(g.r(4, 9, 16, 11), 1.2 * g.s(), 1.2 * g.s());
        painter.drawLine(g.p(9.5, 12.5), g.p(14.5, 12.5));
    } else if (name == QLatin1String("circle")) {
        strokeStyle(painter, color, 1.6 * g.s());
        painter.drawEllipse(g.p(12, 12), 9.8 * g.s(), 9.8 * g.s());
    } else if (name == QLatin1String("trash")) {
        strokeStyle(painter, color, 1.6 * g.s());
        painter.drawLine(g.p(3.5, 6), g.p(20.5, 6));
        painter.drawLine(g.p(9.5, 6), g.p(10, 3.5));
        painter.drawLine(g.p(10, 3.5), g.p(14, 3.5));
        painter.drawLine(g.p(14, 3.5), g.p(14.5, 6));
        QPainterPath can;
        can.moveTo(g.p(5.5, 6));
        can.lineTo(g.p(6.8, 20.5));
        can.lineTo(g.p(17.2, 20.5));
        can.lineTo(g.p(18.5, 6));
        painter.drawPath(can);
        painter.drawLine(g.p(10, 10), g.p(10.3, 17));
        painter.drawLine(g.p(14, 10), g.p(13.7, 17));
    } else if (name == QLatin1String("magnifyingglass")) {
        strokeStyle(painter, color, 1.9 * g.s());
        painter.drawEllipse(g.p(10, 10), 6.5 * g.s(), 6.5 * g.s());
        painter.drawLine(g.p(14.8, 14.8), g.p(20.5, 20.5));
    } else if (name == QLatin1String("sparkles")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // Each of the four quadratic curves uses the centre as its control point. This pinches the
        // path into a four-pointed star that reaches r along each axis.
        const auto sparkle = [&painter, &g](double cx, double cy, double r) {
            QPainterPath path;
            path.moveTo(g.p(cx, cy - r));
            path.quadTo(g.p(cx, cy), g.p(cx + r, cy));
            path.quadTo(g.p(cx, cy), g.p(cx, cy + r));
            path.quadTo(g.p(cx, cy), g.p(cx - r, cy));
            path.quadTo(g.p(cx, cy), g.p(cx, cy - r));
            painter.drawPath(path);
        };
        // One large sparkle and two smaller ones toward the right.
        sparkle(10, 13, 8);
        sparkle(18.5, 5.5, 4);
        sparkle(19, 18, 3);
    } else if (name == QLatin1String("sdcard")) {
        strokeStyle(painter, color, 1.6 * g.s());
        QPainterPath card;
        // The outline's top-left corner is cut off diagonally, from (9, 2.5) to (5.5, 6).
        card.moveTo(g.p(9, 2.5));
        card.lineTo(g.p(18.5, 2.5));
        card.lineTo(g.p(18.5, 21.5));
        card.lineTo(g.p(5.5, 21.5));
        card.lineTo(g.p(5.5, 6));
        card.closeSubpath();
        painter.drawPath(card);
        for (const double x : {9.5, 12.5, 15.5}) {
            painter.drawLine(g.p(x, 5.5), g.p(x, 8.5));
        }
    } else if (name == QLatin1String("chevron.right")) {
        strokeStyle(painter, color, 2.2 * g.s());
        QPainterPath chevron;
        chevron.moveTo(g.p(9, 4.5));
        chevron.lineTo(g.p(16.5, 12));
        chevron.lineTo(g.p(9, 19.5));
        painter.drawPath(chevron);
    } else if (name == QLatin1String("list.bullet")) {
        strokeStyle(painter, color, 1.8 * g.s());
        for (const double y : {6.0, 12.0, 18.0}) {
            painter.drawLine(g.p(8.5, y), g.p(21, y));
            painter.setBrush(color);
            painter.drawEllipse(g.p(4, y), 1.3 * g.s(), 1.3 * g.s());
            painter.setBrush(Qt::NoBrush);
        }
    } else if (name == QLatin1String("square.grid.2x2")) {
        strokeStyle(painter, color, 1.6 * g.s());
        // Four 7.5-unit squares at 3–10.5 and 13.5–21 on each axis, with a gap of 3 units between
        // them.
        for (const double x : {3.0, 13.5}) {
            for (const double y : {3.0, 13.5}) {
                painter.drawRoundedRect(g.r(x, y, 7.5, 7.5), 1.5 * g.s(), 1.5 * g.s());
            }
        }
    }
    painter.restore();
}

}  // namespace

// Draws nothing and returns false for an unknown name, or for an empty rect (zero or negative
// width or height).
bool paintSymbol(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color) {
    if (!isKnownSymbol(name) || rect.isEmpty()) {
        return false;
    }
    // Uses the target device's pixel ratio so that the layer matches its real pixels; when the
    // painter has no device, it falls back to 1. For example, an 18×18 rect at ratio 1.5 becomes a
    // 27×27 pixmap, because each side is ceil(18 × 1.5).
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    QPixmap layer(static_cast<int>(std::ceil(rect.width() * ratio)),
                  static_cast<int>(std::ceil(rect.height() * ratio)));
    layer.setDevicePixelRatio(ratio);
    // The layer must start transparent: the symbol's empty parts and its cleared cut-outs must let
    // the caller's background show through.
    layer.fill(Qt::transparent);
    {
        // The layer painter lives in its own scope, so it has finished painting on the pixmap
        // before the pixmap is drawn below.
        QPainter layerPainter(&layer);
        // The symbol is drawn at the layer's origin in logical units; the layer's pixel ratio maps
        // those units to its device pixels.
        paintOnLayer(layerPainter, QRectF(QPointF(0, 0), rect.size()), name, color);
    }
    // Because the layer's pixel ratio is set, it covers exactly the logical size of rect.
    painter.drawPixmap(rect.topLeft(), layer);
    return true;
}

namespace {

/// Draws the symbol afresh at whatever size and device pixel ratio the icon is asked for, so that
/// it is sharp at fractional scales too (pixmaps made for set ratios would be scaled there).
class SymbolIconEngine final : public QIconEngine {
  public:
    // `size` is the logical side length the icon was made for; the engine never paints it larger
    // than that.
    SymbolIconEngine(QString name, QColor color, int size)
        : name_(std::move(name)), color_(std::move(color)), size_(size) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State /*state*/) override {
        // The square the icon was made for, centred in `rect` and never larger than it.
        const qreal side = std::min<qreal>(
            {static_cast<qreal>(size_), static_cast<qreal>(rect.width()), static_cast<qreal>(rect.height())});
        // For example, with size 18 and a 32×24 rect, the side is 18 and the square is centred at
        // (16, 12).
        QRectF square(0, 0, side, side);
        square.moveCenter(QRectF(rect).center());
        // The result is dropped: an unknown name simply leaves the area empty.
        static_cast<void>(paintSymbol(*painter, square, name_, tinted(mode)));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // A plain pixmap request is the same as a scaled one at ratio 1.
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        // `size` is in device pixels; the pixmap says how many of them make a logical one.
        QPixmap pixmap(size);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        // For example, a 36×36 request at scale 2 paints into a logical 18×18 rect, so the symbol
        // fills all 36 device pixels when size_ is at least 18.
        paint(&painter, QRect(QPoint(0, 0), (QSizeF(size) / scale).toSize()), mode, state);
        return pixmap;
    }

    QSize actualSize(const QSize& size, QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
        // The reported size is the requested size, capped at size_ on each side.
        return size.boundedTo(QSize(size_, size_));
    }

    // The copy carries the same name, colour and size.
    [[nodiscard]] QIconEngine* clone() const override { return new SymbolIconEngine(name_, color_, size_); }
    [[nodiscard]] QString key() const override { return QStringLiteral("ketroSymbol"); }

  private:
    // Only Disabled changes the colour: it keeps 40% of the colour's alpha. The Active and
    // Selected modes draw like Normal.
    [[nodiscard]] QColor tinted(QIcon::Mode mode) const {
        QColor color = color_;
        if (mode == QIcon::Disabled) {
            color.setAlphaF(0.4F * color.alphaF());
        }
        return color;
    }

    QString name_;
    QColor color_;
    int size_;
};

}  // namespace

QIcon symbolIcon(const QString& name, const QColor& color, int size) {
    // The QIcon takes ownership of the engine.
    return QIcon(new SymbolIconEngine(name, color, size));
}

SymbolIcon::SymbolIcon(const QString& name, int size, QWidget* parent)
    : QWidget(parent), name_(name), size_(size) {
    // The widget is fixed at the symbol's size, and its background is transparent, so only the
    // symbol is painted over its parent.
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void SymbolIcon::setSymbolName(const QString& name) {
    // A repaint is requested only when the name actually changes.
    if (name_ != name) {
        name_ = name;
        update();
    }
}

void SymbolIcon::setColor(const QColor& color) {
    color_ = color;
    update();
}

QSize SymbolIcon::sizeHint() const {
    return {size_, size_};
}

void SymbolIcon::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // The symbol fills the widget's whole rect. An unset or invalid colour follows the palette's
    // WindowText, so it adapts to light and dark palettes.
    static_cast<void>(paintSymbol(painter, QRectF(rect()), name_,
                                  color_.isValid() ? color_ : palette().color(QPalette::WindowText)));
}

}  // namespace ketro
