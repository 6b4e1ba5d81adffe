// Never compiles: the batch engine sits below the widgets, so their headers are out of its sight.
// The test "layering_wrong_way_include" builds this file and expects the compiler to say so.
#include "ui/main_window.h"
