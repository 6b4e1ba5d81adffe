# The Debian package's dependencies on the libraries the programs open while running (no link
# names them, so dpkg-shlibdeps does not see them).

# ketro_shlibs_dependency(<shlibs> <soname> <out>): the dependency that a library package's shlibs
# file (its text in <shlibs>) declares for the library <soname> ("libtiff.so.6", or
# "libfoo-1.2.so"): what dpkg-shlibdeps gives a program linking that library, the least version of
# the package that offers the library's interface. A build machine's own version would be too
# strict: it may carry stable and security updates that a plain installation does not have yet.
# <out> is empty when the file declares nothing for <soname>. Lines of other package types
# ("udeb: ...") do not count.
function(ketro_shlibs_dependency shlibs soname out)
  set(dependency "")
  if(soname MATCHES "^(.+)\\.so\\.(.+)$")
    set(name "${CMAKE_MATCH_1}")
    set(version "${CMAKE_MATCH_2}")
  elseif(soname MATCHES "^(.+)-([0-9][^-]*)\\.so$")
    set(name "${CMAKE_MATCH_1}")
    set(version "${CMAKE_MATCH_2}")
  else()
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${shlibs}")
  foreach(line IN LISTS lines)
    # "<library> <version> <dependencies>"; a line with a type has "<type>:" in front.
    if(line MATCHES "^([^ \t:]+)[ \t]+([^ \t]+)[ \t]+(.*[^ \t])[ \t]*$" AND CMAKE_MATCH_1 STREQUAL name
       AND CMAKE_MATCH_2 STREQUAL version)
      set(dependency "${CMAKE_MATCH_3}")
      break()
    endif()
  endforeach()
  set(${out} "${dependency}" PARENT_SCOPE)
endfunction()

# ketro_runtime_library_dependency(<file> <soname> <out>): the dependency for the library file
# <file> (SONAME <soname>) of an installed package: the one its package's shlibs file declares, or,
# where that declares none, the package at the upstream part of its installed version. Empty when
# no package holds the file.
function(ketro_runtime_library_dependency file soname out)
  set(${out} "" PARENT_SCOPE)
  # The development link names the library file itself, which the runtime package holds.
  get_filename_component(real "${file}" REALPATH)
  execute_process(COMMAND dpkg-query -S "${real}" OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE failed)
  if(failed OR NOT owner MATCHES "^([^:,]+)")
    message(WARNING "No package holds ${real}; the package will not depend on it")
    return()
  endif()
  set(package "${CMAKE_MATCH_1}")
  execute_process(COMMAND dpkg-query --control-show "${package}" shlibs OUTPUT_VARIABLE shlibs ERROR_QUIET)
  ketro_shlibs_dependency("${shlibs}" "${soname}" dependency)
  if(NOT dependency)
    execute_process(COMMAND dpkg-query -W -f=\${Version} "${package}" OUTPUT_VARIABLE version ERROR_QUIET)
    # Without the Debian revision, which stable and security updates raise.
    string(REGEX REPLACE "-[^-]*$" "" upstream "${version}")
    set(dependency "${package} (>= ${upstream})")
    message(STATUS "${package} declares no dependency for ${soname}: using ${dependency}")
  endif()
  set(${out} "${dependency}" PARENT_SCOPE)
endfunction()
