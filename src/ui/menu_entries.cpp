#include "ui/menu_entries.h"

#include <QSignalBlocker>

namespace ketro {

void setMenuEntries(QComboBox& menu, const std::vector<MenuEntry>& entries, const QVariant& current) {
    const QSignalBlocker blocker(&menu);
    const auto wanted = static_cast<int>(entries.size());
    // Entries past the new end go first, from the last, so that no later entry moves up through
    // the chosen place.
    for (int row = menu.count() - 1; row >= wanted; --row) {
        menu.removeItem(row);
    }
    for (int row = 0; row < wanted; ++row) {
        const MenuEntry& entry = entries[static_cast<std::size_t>(row)];
        if (row >= menu.count()) {
            menu.addItem(entry.text, entry.data);
            continue;
        }
        if (menu.itemText(row) != entry.text) {
            menu.setItemText(row, entry.text);
        }
        if (menu.itemData(row) != entry.data) {
            menu.setItemData(row, entry.data);
        }
    }
    const int chosen = menu.findData(current);
    if (menu.currentIndex() != chosen) {
        menu.setCurrentIndex(chosen);
    }
}

}  // namespace ketro
