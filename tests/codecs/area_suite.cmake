# Included by each tests/codecs/<area>/CMakeLists.txt.
get_filename_component(area "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
# Areas whose code starts threads (decoding on several threads at once, the encoders' worker
# threads) run under ThreadSanitizer too.
set(thread_areas decoders heic jxl webp avif)
set(area_labels core)
if(area IN_LIST thread_areas)
  list(APPEND area_labels threads)
endif()
# The suites read what the encoders wrote with the metadata area itself (and Exiv2).
ketro_test_suite(codecs_${area} DEPS ketro_codecs ketro_codecs_exiv2 LABELS ${area_labels})
