#include "ui/window_fit.h"

#include <algorithm>

namespace ketro {

WindowSizeLimits fitWindowToScreen(const QRect& available, const QMargins& frame, const QSize& preferred,
                                   const QSize& minimum) {
    const QSize room(std::max(1, available.width() - frame.left() - frame.right()),
                     std::max(1, available.height() - frame.top() - frame.bottom()));
    const QSize least = minimum.boundedTo(room);
    return {preferred.boundedTo(room).expandedTo(least), least};
}

QPoint frameTopLeftInside(const QRect& available, const QRect& frame) {
    QPoint topLeft = frame.topLeft();
    // Right and bottom edges first: where the frame is larger than the area, the second step wins
    // and the top left corner (the title bar, the window's own controls) stays on screen.
    topLeft.setX(std::min(topLeft.x(), available.left() + available.width() - frame.width()));
    topLeft.setY(std::min(topLeft.y(), available.top() + available.height() - frame.height()));
    topLeft.setX(std::max(topLeft.x(), available.left()));
    topLeft.setY(std::max(topLeft.y(), available.top()));
    return topLeft;
}

}  // namespace ketro
