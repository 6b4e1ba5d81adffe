#include "camera/volume_monitor.h"
