# Included by each tests/codecs/<area>/CMakeLists.txt.
get_filename_component(area "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
ketro_test_suite(codecs_${area} DEPS ketro_codecs LABELS core)
