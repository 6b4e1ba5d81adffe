#pragma once

#include <QString>

class QAbstractScrollArea;
class QComboBox;
class QLabel;
class QWidget;

namespace ketro {

/// Names a combo box for assistive technology. On Linux Qt reports a combo box's current entry as
/// its name, over AT-SPI as well, so what the box is for reaches a screen reader only through a
/// label linked to it or through its description. `label`, the caption shown for the box, becomes
/// its buddy, which the reader hears as the box's labelled-by relation (Qt looks for such a label
/// only among the box's siblings, so it must have the box's parent); without one, `name` becomes
/// the box's description. `name` is the box's accessible name on every platform. GUI thread.
void nameComboBox(QComboBox* box, const QString& name, QLabel* label = nullptr);

/// Names `area` and its scroll bars after what it scrolls ("Settings"): a reader meets the bars
/// among the window's objects, with their scroll actions, and a bar without a name says nothing of
/// what it moves. GUI thread.
void nameScrollArea(QAbstractScrollArea* area, const QString& name);

/// Sets `widget`'s accessible name or description only when it differs from what it is. Qt tells
/// assistive technology of a change on every call, the same words too, and a screen reader says
/// each one again: a refresh that changes nothing must tell nothing. GUI thread.
void setAccessibleNameIfChanged(QWidget* widget, const QString& name);
void setAccessibleDescriptionIfChanged(QWidget* widget, const QString& description);

}  // namespace ketro
