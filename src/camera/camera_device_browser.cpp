#include "camera/camera_device_browser.h"
