#pragma once

#include <QComboBox>
#include <QString>
#include <QVariant>
#include <vector>

namespace ketro {

/// One entry of a menu: what it shows and the value it stands for.
struct MenuEntry {
    QString text;
    QVariant data;
};

/// Makes `menu` offer `entries` with the entry whose data is `current` chosen (none when absent),
/// touching only what differs: an entry that stays is not rewritten and the chosen entry is set only
/// when it changes. A screen reader hears every change of a combo box's items and current entry as
/// the box's name changing, so a refresh that changes nothing must change nothing. Emits none of
/// the menu's signals.
void setMenuEntries(QComboBox& menu, const std::vector<MenuEntry>& entries, const QVariant& current);

}  // namespace ketro
