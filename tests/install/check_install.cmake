# Installs the build tree into a scratch prefix with `cmake --install --prefix` and checks what a
# package of the project holds: both programs in bin (the Settings window links the command-line
# program found beside the application), the desktop entry, the icons, the D-Bus activation file
# naming the installed application, the file managers' actions, the AppStream metainfo, the manual
# pages and the licence. The staged command-line program must run, and convert a JPEG
# with its metadata through the installed metadata library.
# Usage: cmake -DBUILD_DIR=... -DSTAGE=... -P check_install.cmake
file(REMOVE_RECURSE "${STAGE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${STAGE}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()

include(GNUInstallDirs)
set(bin "${STAGE}/${CMAKE_INSTALL_BINDIR}")
set(share "${STAGE}/${CMAKE_INSTALL_DATADIR}")
foreach(program ketroconvert ketroconvert-cli)
  if(NOT EXISTS "${bin}/${program}" OR IS_DIRECTORY "${bin}/${program}")
    message(FATAL_ERROR "not installed: ${bin}/${program}")
  endif()
  file(GET_RUNTIME_DEPENDENCIES EXECUTABLES "${bin}/${program}" RESOLVED_DEPENDENCIES_VAR ignored
       UNRESOLVED_DEPENDENCIES_VAR unresolved)
  if(unresolved)
    message(FATAL_ERROR "${program} needs libraries the system does not have: ${unresolved}")
  endif()
endforeach()
foreach(file applications/com.ketro.convert.desktop icons/hicolor/scalable/apps/com.ketro.convert.svg
             icons/hicolor/16x16/apps/com.ketro.convert.png dbus-1/services/com.ketro.convert.Actions.service
             kio/servicemenus/com.ketro.convert.desktop nemo/actions/com.ketro.convert.convert-to-webp.nemo_action
             metainfo/com.ketro.convert.metainfo.xml man/man1/ketroconvert.1.gz man/man1/ketroconvert-cli.1.gz
             doc/ketroconvert/LICENSE doc/ketroconvert/copyright lintian/overrides/ketroconvert)
  if(NOT EXISTS "${share}/${file}")
    message(FATAL_ERROR "not installed: ${share}/${file}")
  endif()
endforeach()
file(READ "${share}/dbus-1/services/com.ketro.convert.Actions.service" service)
if(NOT service MATCHES "Exec=${bin}/ketroconvert action --dbus-service")
  message(FATAL_ERROR "the activation file does not name the installed application:\n${service}")
endif()

execute_process(COMMAND "${bin}/ketroconvert-cli" --version RESULT_VARIABLE result OUTPUT_VARIABLE version
                ERROR_VARIABLE version)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the installed ketroconvert-cli --version failed (${result}): ${version}")
endif()

set(library "${STAGE}/${CMAKE_INSTALL_LIBDIR}/ketroconvert/libketroconvert-metadata.so")
if(NOT EXISTS "${library}")
  message(FATAL_ERROR "not installed: ${library}")
endif()
execute_process(COMMAND convert -size 32x24 gradient:red-blue "${STAGE}/in.jpg" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ImageMagick's convert could not make the test JPEG (${result})")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E env LD_DEBUG=files "LD_DEBUG_OUTPUT=${STAGE}/loader"
                        "${bin}/ketroconvert-cli" --format jpeg --copyright "(c) Test" --output "${STAGE}/out"
                        "${STAGE}/in.jpg"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT EXISTS "${STAGE}/out/in.jpg")
  message(FATAL_ERROR "the installed ketroconvert-cli could not convert a JPEG (${result}): ${output}")
endif()
file(GLOB logs "${STAGE}/loader.*")
set(loaded "")
foreach(log IN LISTS logs)
  file(READ "${log}" text)
  string(APPEND loaded "${text}")
endforeach()
string(FIND "${loaded}" "file=${library}" found)
if(found EQUAL -1)
  message(FATAL_ERROR "the installed ketroconvert-cli did not open the installed ${library}")
endif()
file(REMOVE_RECURSE "${STAGE}")
