// ketroconvert: the desktop application. "ketroconvert action ..." runs the automation actions
// headless (no window, no display) and is dispatched before any GUI object exists; it never
// forwards to a running instance.

#include <cstring>

#include "app/application.h"
#include "shortcuts/frontends/action_command.h"

int main(int argc, char* argv[]) {
    if (argc > 1 && std::strcmp(argv[1], "action") == 0) {
        return ketro::runActionCommand(argc, argv);
    }
    return ketro::runApplication(argc, argv);
}
