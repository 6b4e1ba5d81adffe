# cmake/KetroDebianWithoutLdconfig.cmake on small packages made here: the maintainer scripts that
# only call ldconfig go, the package keeps its files; a script that does more stays.
# Usage: cmake -DSCRIPT=.../KetroDebianWithoutLdconfig.cmake -DSCRATCH=<folder> -P without_ldconfig_cases.cmake
file(REMOVE_RECURSE "${SCRATCH}")
set(failures "")

# make_package(<name> <postinst text or ""> <postrm text or "">): SCRATCH/<name>.deb holding one file.
function(make_package name postinst postrm)
  set(root "${SCRATCH}/${name}")
  file(MAKE_DIRECTORY "${root}/DEBIAN" "${root}/usr/lib/demo")
  file(WRITE "${root}/usr/lib/demo/libdemo.so" "not really a library\n")
  file(WRITE "${root}/DEBIAN/control"
       "Package: demo\nVersion: 1.0\nArchitecture: all\nMaintainer: Demo <demo@example.org>\nDescription: demo\n demo\n")
  foreach(script postinst postrm)
    if(NOT "${${script}}" STREQUAL "")
      file(WRITE "${root}/DEBIAN/${script}" "${${script}}")
      file(CHMOD "${root}/DEBIAN/${script}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
           GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()
  execute_process(COMMAND dpkg-deb --root-owner-group -b "${root}" "${SCRATCH}/${name}.deb" OUTPUT_QUIET
                  COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${root}")
endfunction()

# The scripts of the package after the post-build script, and whether it still holds its file.
function(scripts_after name out)
  set(CPACK_PACKAGE_FILES "${SCRATCH}/${name}.deb")
  include("${SCRIPT}")
  file(REMOVE_RECURSE "${SCRATCH}/control")
  execute_process(COMMAND dpkg-deb -e "${SCRATCH}/${name}.deb" "${SCRATCH}/control" COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB scripts RELATIVE "${SCRATCH}/control" "${SCRATCH}/control/post*")
  execute_process(COMMAND dpkg-deb -c "${SCRATCH}/${name}.deb" OUTPUT_VARIABLE contents COMMAND_ERROR_IS_FATAL ANY)
  if(NOT contents MATCHES "root/root[^\n]* \\./usr/lib/demo/libdemo\\.so")
    list(APPEND scripts "(file lost or not root's)")
  endif()
  set(${out} "${scripts}" PARENT_SCOPE)
endfunction()

macro(expect name expected)
  scripts_after(${name} got)
  if(NOT got STREQUAL "${expected}")
    string(APPEND failures "\n  ${name}: expected scripts \"${expected}\", got \"${got}\"")
  endif()
endmacro()

set(generated_postinst "#!/bin/sh\n\nset -e\n\nif [ \"$1\" = \"configure\" ]; then\n\tldconfig\nfi\n")
set(generated_postrm "#!/bin/sh\n\nset -e\n\nif [ \"$1\" = \"remove\" ]; then\n\tldconfig\nfi\n")
make_package(generated "${generated_postinst}" "${generated_postrm}")
expect(generated "")
make_package(more "#!/bin/sh\nset -e\nif [ \"$1\" = \"configure\" ]; then\n\tldconfig\n\tupdate-mime-database /usr/share/mime\nfi\n"
             "${generated_postrm}")
expect(more "postinst")
make_package(none "" "")
expect(none "")

file(REMOVE_RECURSE "${SCRATCH}")
if(failures)
  message(FATAL_ERROR "KetroDebianWithoutLdconfig:${failures}")
endif()
