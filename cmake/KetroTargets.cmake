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

# KETRO_SANITIZE selects the sanitizer build: ON (or "address") adds AddressSanitizer with
# UndefinedBehaviorSanitizer, "thread" adds ThreadSanitizer. The two cannot share one build.
# With KETRO_FUZZ (clang only) everything is also instrumented for libFuzzer's coverage feedback,
# as KETRO_FUZZ_COVERAGE says; only the fuzz executables link the fuzzer's own main.
set(KETRO_FUZZ_COVERAGE "-fsanitize=fuzzer-no-link" CACHE STRING
    "Coverage instrumentation of a KETRO_FUZZ build (the fuzzer's full feedback by default)")
function(ketro_sanitize target)
  if(KETRO_FUZZ)
    separate_arguments(coverage UNIX_COMMAND "${KETRO_FUZZ_COVERAGE}")
    target_compile_options(${target} PRIVATE ${coverage})
  endif()
  if(KETRO_SANITIZE STREQUAL "thread")
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PUBLIC -fsanitize=thread)
  elseif(KETRO_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
endfunction()

# Precompiled headers: every target parses the heaviest headers its files share (the standard
# library's containers, GoogleTest, Qt) once instead of once per file, which is most of the build's
# time on a machine with few cores. The list follows what the target links directly: Qt Core,
# Qt Widgets, Qt Test; test suites add GoogleTest. Plain C++ libraries get none: their standard
# headers are cheap, and precompiled they raise GCC 12's false array-bounds warnings. Every preset uses the same lists, so a file that
# forgets one of its own includes fails nowhere silently but compiles the same in every build.
option(KETRO_PCH "Precompile the headers a target's files share" ON)
function(ketro_precompile target)
  cmake_parse_arguments(ARG "TEST" "" "DEPS" ${ARGN})
  # The thread-sanitizer build compiles few suites, and there GCC 12's false array-bounds warnings
  # come back through the precompiled standard headers: its suites go without (its Qt libraries
  # keep theirs, a quarter off the widget library's time there).
  if(NOT KETRO_PCH OR (KETRO_SANITIZE STREQUAL "thread" AND ARG_TEST))
    return()
  endif()
  set(headers)
  if(ARG_TEST)
    list(APPEND headers <gtest/gtest.h>)
  endif()
  if(Qt6::Core IN_LIST ARG_DEPS OR Qt6::Widgets IN_LIST ARG_DEPS OR Qt6::Gui IN_LIST ARG_DEPS)
    list(APPEND headers <QByteArray> <QObject> <QPointer> <QString> <QStringList>)
  endif()
  if(Qt6::Widgets IN_LIST ARG_DEPS)
    list(APPEND headers <QEvent> <QHBoxLayout> <QLabel> <QPainter> <QPushButton> <QVBoxLayout>
                        <QWidget>)
  endif()
  if(Qt6::Test IN_LIST ARG_DEPS)
    list(APPEND headers <QSignalSpy> <QTest>)
  endif()
  if(headers)
    target_precompile_headers(${target} PRIVATE ${headers})
  endif()
endfunction()

# ketro_include_root(<target> <folder>) gives <target> an include root of its own, in the build
# tree, that holds only src/<folder> (reached as "<folder>/name.h"), and hands it on to whatever
# links <target>. A file therefore sees the headers of its own library and of the libraries that
# library links, and no other: an include against the layer order fails to build. A folder that
# holds another library's folder (shortcuts/frontends) shows its own headers only.
function(ketro_include_root target folder)
  set(root "${CMAKE_BINARY_DIR}/include-roots/${target}")
  set(source "${PROJECT_SOURCE_DIR}/src/${folder}")
  file(GLOB nested_headers "${source}/*/*.h")
  if(nested_headers)
    # One link per header, so the nested library's folder stays out of sight.
    file(GLOB headers CONFIGURE_DEPENDS "${source}/*.h")
    file(MAKE_DIRECTORY "${root}/${folder}")
    foreach(header IN LISTS headers)
      get_filename_component(name "${header}" NAME)
      if(NOT EXISTS "${root}/${folder}/${name}")
        file(CREATE_LINK "${header}" "${root}/${folder}/${name}" SYMBOLIC)
      endif()
    endforeach()
  else()
    get_filename_component(parent "${root}/${folder}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    if(NOT EXISTS "${root}/${folder}")
      file(CREATE_LINK "${source}" "${root}/${folder}" SYMBOLIC)
    endif()
  endif()
  target_include_directories(${target} PUBLIC "${root}")
endfunction()

# ketro_library(<folder> [DEPS ...]) builds ketro_<folder> from src/<folder>/**/*.cpp.
function(ketro_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp"
       "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  set(target ketro_${folder})
  add_library(${target} STATIC ${sources})
  file(RELATIVE_PATH source_folder "${PROJECT_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}")
  ketro_include_root(${target} "${source_folder}")
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  ketro_warnings(${target})
  ketro_sanitize(${target})
  ketro_precompile(${target} DEPS ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
endfunction()

# ketro_runtime_library(<target> <pkg-config target> <library> <define>): <target> compiles against
# the headers of <library> (e.g. "heif", from the pkg-config target) but does not link it; it
# opens the library while it runs (platform/shared_library.h) by the SONAME that <define> names.
# The SONAME is read from the library file the pkg-config target names.
function(ketro_runtime_library target imported library define)
  get_target_property(includes ${imported} INTERFACE_INCLUDE_DIRECTORIES)
  get_target_property(options ${imported} INTERFACE_COMPILE_OPTIONS)
  get_target_property(files ${imported} INTERFACE_LINK_LIBRARIES)
  set(file "")
  foreach(candidate IN LISTS files)
    if(candidate MATCHES "/lib${library}\\.so$")
      set(file "${candidate}")
    endif()
  endforeach()
  if(NOT file)
    message(FATAL_ERROR "No lib${library}.so among the libraries of ${imported}: ${files}")
  endif()
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${file}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  if(failed OR NOT dump MATCHES "SONAME +([^ \n]+)")
    message(FATAL_ERROR "Cannot read the SONAME of ${file}")
  endif()
  set(soname "${CMAKE_MATCH_1}")
  # For the package's dependencies (cmake/KetroPackage.cmake): no link names these libraries.
  set_property(GLOBAL APPEND PROPERTY KETRO_RUNTIME_LIBRARY_FILES "${file}")
  set_property(GLOBAL APPEND PROPERTY KETRO_RUNTIME_LIBRARY_SONAMES "${soname}")
  if(includes)
    target_include_directories(${target} SYSTEM PRIVATE ${includes})
  endif()
  if(options)
    target_compile_options(${target} PRIVATE ${options})
  endif()
  target_compile_definitions(${target} PRIVATE ${define}="${soname}")
endfunction()

option(KETRO_UNITY_TESTS "Compile each test suite in batches of eight files, one compiler run per batch" ON)

# Every test ends in bounded time, so that a hang fails with the test's name instead of holding the
# run: a test case of the main build may take KETRO_CASE_TIMEOUT seconds, more than the longest
# deadline of any wait in the suites (240 s, after which the test reports its own failure), and a
# suite run whole as one process (the sanitizer builds) KETRO_SUITE_TIMEOUT seconds, or the
# SUITE_TIMEOUT given beside its call: several times what it takes on two cores under either
# sanitizer (most suites take under 90 s there).
set(KETRO_CASE_TIMEOUT 300 CACHE STRING "Seconds one test case of a suite may take")
set(KETRO_SUITE_TIMEOUT 600 CACHE STRING "Seconds a suite run as one process may take, unless it says more")

# ketro_test_suite(<name> DEPS ... LABELS ... [SUITE_TIMEOUT <seconds>]) builds one GoogleTest
# executable from tests/<name>/*.cpp and registers every test case with CTest. Labels:
#   core      the suite needs no Qt;            qt   it links Qt (without a window unless "widgets")
#   threads   the suite starts threads: it also runs under ThreadSanitizer (./test.sh, preset "tsan")
#   no-asan   keeps the suite out of the AddressSanitizer run; give the reason beside the call.
#   plugin-leaks  the suite's libraries load plugins and unload them before the leak check, so
#             their leaks carry no symbols a suppression could name: the AddressSanitizer run
#             keeps its address and undefined-behaviour checks but skips the leak check.
# Every other suite runs under AddressSanitizer and UBSan too (preset "asan"): it gets the label
# "asan" and joins the target ketro_asan_suites, which is all the sanitizer build compiles.
function(ketro_test_suite name)
  cmake_parse_arguments(ARG "" "SUITE_TIMEOUT" "DEPS;LABELS" ${ARGN})
  if(NOT ARG_SUITE_TIMEOUT)
    set(ARG_SUITE_TIMEOUT ${KETRO_SUITE_TIMEOUT})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(target ${name}_tests)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  # Tests read nothing outside the repository: files they cannot make live in tests/fixtures.
  target_compile_definitions(${target} PRIVATE KETRO_TEST_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  ketro_warnings(${target})
  ketro_sanitize(${target})
  ketro_precompile(${target} TEST DEPS ${ARG_DEPS})
  # Test code goes unoptimised in every build, while the libraries under test keep their own
  # optimisation: the suites' files are most of each build, and they run no slower (measured: a
  # fifth off the suites' compile time in the optimised build, a sixth off the ThreadSanitizer one).
  target_compile_options(${target} PRIVATE -O0)
  # The suite's files compile in batches, each batch as one file: they share most of their headers
  # (the project's, Qt's, GoogleMock's), which then are read once per batch instead of once per file.
  # A helper a test file defines outside its tests therefore needs a name no other file of its suite
  # gives to something else (shared helpers live in tests/support).
  if(KETRO_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()

  set(labels ${ARG_LABELS})
  foreach(run IN ITEMS asan tsan)
    if(NOT TARGET ketro_${run}_suites)
      add_custom_target(ketro_${run}_suites)
    endif()
  endforeach()
  if(NOT "no-asan" IN_LIST labels)
    list(APPEND labels asan)
    add_dependencies(ketro_asan_suites ${target})
  endif()
  if("threads" IN_LIST labels)
    add_dependencies(ketro_tsan_suites ${target})
  endif()
  # The labels go on the suite's folder, which gives them to every test found in it: a list
  # handed to gtest_discover_tests' PROPERTIES loses all but its first item on the way.
  set_property(DIRECTORY APPEND PROPERTY LABELS ${labels})
  if(KETRO_SANITIZE)
    # Sanitizer builds run each suite as one process: starting a sanitized process (and the leak
    # check at its end) costs more than most test cases, and CTest would start one per case.
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES TIMEOUT ${ARG_SUITE_TIMEOUT})
    if("plugin-leaks" IN_LIST labels)
      set_tests_properties(${target} PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0")
    endif()
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT ${KETRO_CASE_TIMEOUT})
  endif()
endfunction()

# Adds a sub-folder only once it holds sources, so that a folder being started does not break
# the configuration of the others.
function(ketro_add_folder dir)
  file(GLOB_RECURSE folder_sources "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
  if(folder_sources AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endfunction()

# ketro_executables_need(<target> <folder>): every executable defined in <folder> and below depends
# on <target>, for a library the executables open while they run (and so do not link).
function(ketro_executables_need needed folder)
  get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      add_dependencies(${target} ${needed})
    endif()
  endforeach()
  get_property(subfolders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS subfolders)
    ketro_executables_need(${needed} "${subfolder}")
  endforeach()
endfunction()
