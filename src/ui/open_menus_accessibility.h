#pragma once

namespace ketro {

/// Makes the application's root in the accessibility tree list, after its windows, every popup
/// menu that is open and hangs from no menu bar or other menu (a button's menu, a row's menu).
/// Qt leaves popups out of the root's children, yet gives such a menu the application as its
/// parent, so a screen reader walking the tree finds neither the menu nor its items while it is
/// open. Once per process; later calls do nothing. Replaces a root made before the first call.
/// GUI thread.
void exposeOpenMenusToAssistiveTechnology();

}  // namespace ketro
