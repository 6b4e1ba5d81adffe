#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace ketro {

/// The size a top-level window opens at and the least size it may be made, both of its content (the
/// frame that the window manager draws around it excluded).
struct WindowSizeLimits {
    QSize size;
    QSize minimum;

    friend bool operator==(const WindowSizeLimits&, const WindowSizeLimits&) = default;
};

/// Keeps a window inside its screen: the room is `available` (the screen's area that panels and
/// docks leave free, in device-independent pixels) less `frame`, what the window manager adds around
/// the content. A preferred or minimum size that fits the room is kept as it is; one that does not
/// is cut to the room, each way on its own; the size is never below the minimum. The room is at
/// least one pixel each way, however large the frame.
[[nodiscard]] WindowSizeLimits fitWindowToScreen(const QRect& available, const QMargins& frame,
                                                 const QSize& preferred, const QSize& minimum);

/// Where a window's frame goes so that it lies inside `available`: `frame` moved by the least
/// amount that puts its right and bottom edges inside, then its left and top edges (a frame larger
/// than the area keeps its top left corner in it, so its title bar stays reachable).
[[nodiscard]] QPoint frameTopLeftInside(const QRect& available, const QRect& frame);

}  // namespace ketro
