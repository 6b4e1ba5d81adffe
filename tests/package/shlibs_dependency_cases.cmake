# ketro_shlibs_dependency over a table of shlibs files and SONAMEs.
# Usage: cmake -DMODULE=.../KetroDebianDependency.cmake -P shlibs_dependency_cases.cmake
include("${MODULE}")

set(failures "")
macro(expect shlibs soname expected)
  ketro_shlibs_dependency("${shlibs}" "${soname}" got)
  if(NOT got STREQUAL "${expected}")
    string(APPEND failures "\n  ${soname}: expected \"${expected}\", got \"${got}\"")
  endif()
endmacro()

# One library, with a udeb line that must not be taken.
set(tiff "libtiff 6 libtiff6 (>= 4.5.0)\nudeb: libtiff 6 libtiff6-udeb (>= 4.5.0)\n")
expect("${tiff}" "libtiff.so.6" "libtiff6 (>= 4.5.0)")
# A udeb line first: still the plain one.
expect("udeb: libfreetype 6 libfreetype6-udeb (>= 2.11)\nlibfreetype 6 libfreetype6 (>= 2.12)\n"
       "libfreetype.so.6" "libfreetype6 (>= 2.12)")
# Several libraries in one package: the line of the one asked for.
set(icu "libicudata 72 libicu72 (>= 72.1~rc-1~)\nlibicui18n 72 libicu72 (>= 72.0~)\nlibicuuc 72 libicu72 (>= 72.1~rc-1~)\n")
expect("${icu}" "libicuuc.so.72" "libicu72 (>= 72.1~rc-1~)")
expect("${icu}" "libicui18n.so.72" "libicu72 (>= 72.0~)")
# The thread-safe variant is another library of the same package.
set(raw "libraw 20 libraw20 (>= 0.20.2)\nlibraw_r 20 libraw20 (>= 0.20.1)\n")
expect("${raw}" "libraw_r.so.20" "libraw20 (>= 0.20.1)")
expect("${raw}" "libraw.so.20" "libraw20 (>= 0.20.2)")
# A version that only shares a prefix, a name that only shares a prefix: no match.
expect("${raw}" "libraw.so.2" "")
expect("libwebpmux 3 libwebpmux3 (>= 1.2.4)\n" "libwebp.so.7" "")
# A SONAME with its version in the name ("libfoo-1.2.so").
expect("libgphoto2_port-1.2 0 wrong (>= 1)\nlibfoo 1.2 libfoo1.2 (>= 1.2.3)\n" "libfoo-1.2.so" "libfoo1.2 (>= 1.2.3)")
# Alternatives and tabs as they stand; trailing blanks dropped.
expect("libgl 1\tlibgl1 (>= 1.0) | libgl1-mesa-glx  \n" "libgl.so.1" "libgl1 (>= 1.0) | libgl1-mesa-glx")
# No shlibs file, or no line for the library.
expect("" "libtiff.so.6" "")
expect("${tiff}" "libtiff.so.5" "")
expect("${tiff}" "libtiff.so" "")

if(failures)
  message(FATAL_ERROR "ketro_shlibs_dependency:${failures}")
endif()
