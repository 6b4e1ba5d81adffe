#pragma once

#include <QWidget>
#include <vector>

namespace ketro {

/// Puts `stops`, in this order, right after `anchor` in the Tab chain of their window; what followed
/// `anchor` follows the last of them. A widget made after its window joins the end of the window's
/// chain (rows and chips rebuilt from a model do); this puts it where it is read. Null entries are
/// skipped. Returns the last widget placed (`anchor` when none). GUI thread.
inline QWidget* placeInTabChainAfter(QWidget* anchor, const std::vector<QWidget*>& stops) {
    QWidget* previous = anchor;
    for (QWidget* stop : stops) {
        if (stop != nullptr) {
            QWidget::setTabOrder(previous, stop);
            previous = stop;
        }
    }
    return previous;
}

}  // namespace ketro
