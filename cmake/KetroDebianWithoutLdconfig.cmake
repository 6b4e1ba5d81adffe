# Run by CPack after it has made the packages (CPACK_POST_BUILD_SCRIPTS): takes out of each Debian
# package the maintainer scripts that CPack's DEB generator writes only to call ldconfig. It writes
# them for any shared library under /usr/lib, a private one in a folder of its own too, which the
# dynamic linker's cache never holds, so the call is useless there. Scripts that do anything else
# stay as they are.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(work "${package}.contents")
  file(REMOVE_RECURSE "${work}")
  execute_process(COMMAND dpkg-deb -R "${package}" "${work}" COMMAND_ERROR_IS_FATAL ANY)
  set(changed FALSE)
  foreach(script postinst postrm)
    set(path "${work}/DEBIAN/${script}")
    if(EXISTS "${path}")
      file(READ "${path}" text)
      # What is left once the interpreter line, "set -e", the test of the script's argument,
      # ldconfig and "fi" are taken out: nothing, in the generator's scripts.
      string(REGEX REPLACE "#!/bin/sh|set -e|if \\[ \"\\$1\" = \"[a-z-]+\" \\]; then|ldconfig|fi|[ \t\n]" ""
                           rest "${text}")
      if(rest STREQUAL "" AND text MATCHES "ldconfig")
        file(REMOVE "${path}")
        set(changed TRUE)
      endif()
    endif()
  endforeach()
  if(changed)
    execute_process(COMMAND dpkg-deb --root-owner-group -b "${work}" "${package}" OUTPUT_QUIET
                    COMMAND_ERROR_IS_FATAL ANY)
    message(STATUS "Took out the maintainer scripts that only call ldconfig: ${package}")
  endif()
  file(REMOVE_RECURSE "${work}")
endforeach()
