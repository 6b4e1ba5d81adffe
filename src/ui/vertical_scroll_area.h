#pragma once

#include <QScrollArea>

namespace ketro {

/// A scroll area that scrolls vertically only and is never narrower than its content can be: its
/// minimum width is the content's minimum width plus the frame and the vertical scroll bar, and at
/// least `floorWidth`. The content is resized to the viewport's width. When the content's minimum
/// changes (a row shown or hidden), the area's own minimum follows, so the splitter or layout it sits
/// in never squeezes it below what its controls need. The area itself takes no focus: Tab reaches
/// its controls, and the area scrolls the focused one into view.
class VerticalScrollArea final : public QScrollArea {
    Q_OBJECT

  public:
    explicit VerticalScrollArea(int floorWidth, QWidget* parent = nullptr);

    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] QSize sizeHint() const override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    int floorWidth_;
};

}  // namespace ketro
