#pragma once

#include <QTimer>
#include <QWidget>

namespace ketro {

/// A small indeterminate progress indicator. It animates only while it is visible.
class BusySpinner final : public QWidget {
    Q_OBJECT

  public:
    explicit BusySpinner(int size = 16, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;
    /// Paints one frame of the spinner at `phase` (0 to 1) into `rect`; used by list delegates too.
    static void paintFrame(QPainter& painter, const QRectF& rect, double phase, const QColor& color);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    int size_;
    int step_ = 0;
    QTimer timer_;
};

}  // namespace ketro
