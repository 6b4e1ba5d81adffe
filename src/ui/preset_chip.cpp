/*
 * Measures, paints and exposes to screen readers one preset chip. wrapLines is called by both
 * subtitleHeight and paintEvent with the same font, width and line limit, so the height a layout
 * reserves matches the subtitle lines drawn. The accessible interface is installed once, when the
 * first chip is built, as a factory Qt asks by class name. It reports isActive() as the checked
 * state and adds a press action that clicks an enabled chip. setActive and setColors only store
 * their value and repaint; setActive also announces the checked change.
 */
#include "ui/preset_chip.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>

#include "ui/symbol_icon.h"
#include "ui/theme.h"

namespace ketro {
namespace {

// Pixel layout: padding on each side, the gap between symbol, title and subtitle, the symbol's
// square size, the box's corner radius and the subtitle's line limit before eliding.
constexpr int kPadding = 10;
constexpr int kSpacing = 4;
constexpr int kSymbolSize = 18;
constexpr double kRadius = 10.0;
constexpr int kMaxSubtitleLines = 2;

QFont titleFont() {
    return theme::fontPx(12, QFont::DemiBold);
}

QFont subtitleFont() {
    return theme::fontPx(10);
}

/// Lays `text` out in at most `maxLines` lines of `width`; the last shown line is elided when the
/// text is longer. Returns the lines.
QStringList wrapLines(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList lines;
    // No text or no width yields no lines, so the subtitle then adds no height and draws nothing.
    if (text.isEmpty() || width <= 0) {
        return lines;
    }
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        // When the line about to be added is the last one allowed, the whole rest of the text from
        // that line's start is elided into it. With maxLines 2, a subtitle that would wrap to
        // three lines shows its first line and then the remainder ending in an ellipsis.
        if (lines.size() + 1 == maxLines) {
            lines.push_back(metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        // trimmed() drops the spaces a line break leaves at the line's ends.
        lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

/// The chip as a button whose checked state is whether it is active. (A checkable button would
/// offer a toggle action that flips the state without applying anything.)
class PresetChipAccessible final : public QAccessibleWidget {
  public:
    explicit PresetChipAccessible(PresetChip* chip) : QAccessibleWidget(chip, QAccessible::Button) {}

    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        // The checked value follows isActive(), whose changes setActive announces with a
        // state-change event.
        state.checked = chip()->isActive();
        return state;
    }
    [[nodiscard]] QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (chip()->isEnabled()) {
            // The press action comes first and only while the chip is enabled, so a dimmed chip
            // offers none.
            names.prepend(pressAction());
        }
        return names;
    }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            if (chip()->isEnabled()) {
                // click() emits clicked as a pointer click would; a request on a dimmed chip does
                // nothing.
                chip()->click();
            }
            return;
        }
        QAccessibleWidget::doAction(name);
    }

  private:
    [[nodiscard]] PresetChip* chip() const { return static_cast<PresetChip*>(widget()); }
};

QAccessibleInterface* presetChipFactory(const QString& className, QObject* object) {
    // Only the PresetChip class gets this interface; returning null lets Qt fall back to its other
    // factories and default interfaces.
    if (className == QLatin1String(PresetChip::staticMetaObject.className())) {
        if (auto* chip = qobject_cast<PresetChip*>(object)) {
            return new PresetChipAccessible(chip);
        }
    }
    return nullptr;
}

void installChipAccessibility() {
    // A function-local static runs the installation once per process, however many chips are
    // built.
    static const bool installed = [] {
        QAccessible::installFactory(&presetChipFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace

PresetChip::PresetChip(QString chipID, QString symbol, QString title, QString subtitle, QWidget* parent)
    : QAbstractButton(parent),
      chipID_(std::move(chipID)),
      symbol_(std::move(symbol)),
      title_(std::move(title)),
      subtitle_(std::move(subtitle)) {
    installChipAccessibility();
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(title_);
    setAccessibleDescription(subtitle_);
    // Expanding width with height-for-width lets a layout give the chip its width first and then
    // ask heightForWidth how tall the wrapped subtitle makes it.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PresetChip::setActive(bool active) {
    if (active_ != active) {
        active_ = active;
        update();
        // Only the checked flag is marked as changed, so assistive technology re-reads just that
        // state.
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void PresetChip::setColors(const ChipColors& colors) {
    colors_ = colors;
    update();
}

int PresetChip::subtitleHeight(int textWidth) const {
    const int lines =
        static_cast<int>(wrapLines(subtitle_, subtitleFont(), textWidth, kMaxSubtitleLines).size());
    // Each shown line costs one line spacing of the subtitle font; an empty subtitle gives 0.
    return lines * QFontMetrics(subtitleFont()).lineSpacing();
}

int PresetChip::heightForWidth(int width) const {
    // Clamped to 1 because wrapLines returns nothing for a width of 0 or less, which would drop
    // the subtitle's height on a very narrow chip.
    const int textWidth = std::max(1, width - 2 * kPadding);
    int height = 2 * kPadding + kSymbolSize + kSpacing + QFontMetrics(titleFont()).height();
    const int subtitle = subtitleHeight(textWidth);
    if (subtitle > 0) {
        height += kSpacing + subtitle;
    }
    return height;
}

QSize PresetChip::sizeHint() const {
    constexpr int kHintWidth = 110;
    return {kHintWidth, heightForWidth(kHintWidth)};
}

QSize PresetChip::minimumSizeHint() const {
    // The narrowest chip just holds the symbol and its padding; its height follows from the
    // subtitle wrapped into that width.
    return {2 * kPadding + kSymbolSize, heightForWidth(2 * kPadding + kSymbolSize)};
}

void PresetChip::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A dimmed chip is disabled, so every later stroke is drawn at opacity 0.4.
    painter.setOpacity(opacity());

    // The half-pixel inset puts the 1 px border on pixel centres, so antialiasing keeps it sharp
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(box, kRadius, kRadius);
    painter.fillPath(outline, active_ ? colors_.fill : colors_.background);
    // Only an inactive chip draws a border; an active chip is just filled.
    if (!active_) {
        painter.setPen(QPen(colors_.border, 1.0));
        painter.drawPath(outline);
    }
    // The focus ring sits 1 px inside the outline, with its radius reduced to match.
    if (hasFocus()) {
        painter.setPen(QPen(theme::accent(palette()), 2.0));
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
    }

    const QColor white(Qt::white);
    const int textWidth = width() - 2 * kPadding;
    // Content runs down from the top padding (symbol, gap, title, gap, subtitle lines), the same
    // sum heightForWidth adds up.
    int y = kPadding;
    (void)paintSymbol(painter, QRectF(kPadding, y, kSymbolSize, kSymbolSize), symbol_,
                      active_ ? white : colors_.symbol);
    y += kSymbolSize + kSpacing;

    const QFontMetrics titleMetrics(titleFont());
    painter.setFont(titleFont());
    painter.setPen(active_ ? white : colors_.title);
    painter.drawText(QRect(kPadding, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(title_, Qt::ElideRight, textWidth));
    y += titleMetrics.height() + kSpacing;

    const QFontMetrics subtitleMetrics(subtitleFont());
    painter.setFont(subtitleFont());
    painter.setPen(active_ ? theme::withOpacity(white, 0.8) : colors_.subtitle);
    // These are the same arguments subtitleHeight uses, so the painted lines fill exactly the
    // height that was reserved.
    for (const QString& line : wrapLines(subtitle_, subtitleFont(), textWidth, kMaxSubtitleLines)) {
        painter.drawText(QRect(kPadding, y, textWidth, subtitleMetrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        y += subtitleMetrics.lineSpacing();
    }
}

}  // namespace ketro
