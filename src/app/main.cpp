#include "app/application.h"

int main(int argc, char** argv) {
    // The automation sub-command ("ketroconvert action ...") is dispatched here, before any GUI
    // object exists: it needs no display and never forwards to a running instance.
    return ketro::runApplication(argc, argv);
}
