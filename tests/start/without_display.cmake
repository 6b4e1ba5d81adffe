# The application started with a display that does not answer ends with status 1 and says which
# display, after its retries; it is never ended by SIGABRT (the toolkit's reaction when its own
# connection fails).
# Usage: cmake -DPROGRAM=... -DSCRATCH=... -P without_display.cmake
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
execute_process(COMMAND env -u DBUS_SESSION_BUS_ADDRESS DISPLAY=:65000
                        QT_QPA_PLATFORM=xcb "XDG_CONFIG_HOME=${SCRATCH}/config" "XDG_DATA_HOME=${SCRATCH}/data"
                        "XDG_CACHE_HOME=${SCRATCH}/cache" "${PROGRAM}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 120)
file(REMOVE_RECURSE "${SCRATCH}")
if(NOT result STREQUAL "1")
  message(FATAL_ERROR "expected status 1, got '${result}':\n${errors}")
endif()
if(NOT errors MATCHES "cannot connect to the X display :65000")
  message(FATAL_ERROR "no message naming the display:\n${errors}")
endif()
