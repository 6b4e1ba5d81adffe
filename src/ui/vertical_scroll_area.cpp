#include "ui/vertical_scroll_area.h"

#include <QEvent>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

namespace ketro {

VerticalScrollArea::VerticalScrollArea(int floorWidth, QWidget* parent)
    : QScrollArea(parent), floorWidth_(floorWidth) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // The area is no control of its own: Tab goes to its content, which it scrolls into view.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QSize VerticalScrollArea::minimumSizeHint() const {
    QSize least = QScrollArea::minimumSizeHint();
    if (const QWidget* content = widget(); content != nullptr) {
        // Room for the scroll bar even while it is hidden: showing it must not cut the content.
        const int bar = std::max(verticalScrollBar()->sizeHint().width(),
                                 style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
        const int needed =
            content->minimumSizeHint().expandedTo(content->minimumSize()).width() + 2 * frameWidth() + bar;
        least.setWidth(std::max(least.width(), needed));
    }
    least.setWidth(std::max(least.width(), floorWidth_));
    return least;
}

QSize VerticalScrollArea::sizeHint() const {
    QSize hint = QScrollArea::sizeHint();
    hint.setWidth(std::max(hint.width(), minimumSizeHint().width()));
    return hint;
}

bool VerticalScrollArea::eventFilter(QObject* watched, QEvent* event) {
    // A changed layout of the content may change its minimum width, and with it this area's.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
    }
    return QScrollArea::eventFilter(watched, event);
}

}  // namespace ketro
