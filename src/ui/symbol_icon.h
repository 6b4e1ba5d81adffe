#pragma once

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QString>
#include <QWidget>

namespace ketro {

/// Draws one of the program's symbols (by the symbol names the window descriptions use, e.g. "clock",
/// "xmark.circle.fill") into `rect` in `color`. The shapes are drawn in code, so they need no icon
/// theme and stay sharp at every size. Returns false for an unknown name and draws nothing.
[[nodiscard]] bool paintSymbol(QPainter& painter, const QRectF& rect, const QString& name,
                               const QColor& color);

/// Whether `name` is a symbol that paintSymbol() knows.
[[nodiscard]] bool isKnownSymbol(const QString& name);

/// The symbol as an icon of `size` logical pixels (normal and disabled modes), for tool buttons.
[[nodiscard]] QIcon symbolIcon(const QString& name, const QColor& color, int size = 18);

/// A widget that shows one symbol. Its name is kept as the property `symbolName`, so tests check
/// which symbol shows rather than pixels; its accessible name is the symbol's meaning when set.
class SymbolIcon final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString symbolName READ symbolName WRITE setSymbolName)

  public:
    explicit SymbolIcon(const QString& name, int size, QWidget* parent = nullptr);

    [[nodiscard]] QString symbolName() const { return name_; }
    void setSymbolName(const QString& name);
    /// The colour; an invalid colour draws in the palette's window text colour.
    void setColor(const QColor& color);
    [[nodiscard]] QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString name_;
    int size_;
    QColor color_;
};

}  // namespace ketro
