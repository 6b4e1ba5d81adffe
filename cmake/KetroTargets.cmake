# Shared helpers for the project's targets.
#
# Every library folder compiles all of its .cpp files (globbed, so adding a file needs no edit
# here) into one static library named ketro_<folder>. Dependencies are declared by the folder.

function(ketro_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wold-style-cast -Wcast-align -Woverloaded-virtual
                                           -Wnull-dereference -Wimplicit-fallthrough)
  if(KETRO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# With KETRO_FUZZ (clang only) everything is also instrumented for libFuzzer's coverage feedback;
# only the fuzz executables link the fuzzer's own main.
function(ketro_sanitize target)
  if(KETRO_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  if(KETRO_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
endfunction()

# ketro_library(<folder> [DEPS ...]) builds ketro_<folder> from src/<folder>/**/*.cpp.
function(ketro_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp"
       "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  set(target ketro_${folder})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  ketro_warnings(${target})
  ketro_sanitize(${target})
endfunction()

# ketro_test_suite(<name> DEPS ...) builds one GoogleTest executable from tests/<name>/*.cpp and
# registers every test case with CTest. Suites with the label "core" need no Qt.
function(ketro_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(target ${name}_tests)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(${target} PRIVATE
    KETRO_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    KETRO_SHARED_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/../shared/fixtures")
  ketro_warnings(${target})
  ketro_sanitize(${target})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

# Adds a sub-folder only once it holds sources, so that a folder being started does not break
# the configuration of the others.
function(ketro_add_folder dir)
  file(GLOB_RECURSE folder_sources "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
  if(folder_sources AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endfunction()
