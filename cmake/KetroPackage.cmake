# The Debian package of both programs (CPack's DEB generator), made from what "cmake --install"
# installs under /usr. Its dependencies are worked out, never listed by hand: dpkg-shlibdeps reads
# the libraries the installed programs and the metadata library link; the libraries they open
# while running (ketro_runtime_library) are looked up in the package database by file, and the
# package that holds each is added with the version installed here as its least.
include(GNUInstallDirs)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "ketroconvert")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Ketro Convert <support@ketroconvert.app>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://ketroconvert.app")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch image converter for camera RAW and ordinary images")
set(CPACK_PACKAGE_DESCRIPTION
    "Converts camera RAW files and ordinary images (JPEG, PNG, TIFF, HEIC/HEIF,
WebP, AVIF, JPEG XL) into JPEG, PNG, TIFF, HEIC, WebP, AVIF or JPEG XL, many
files at a time, with resizing, a target file size, colour profiles, a
watermark and metadata edits. It ships the command-line program
ketroconvert-cli and the desktop application ketroconvert, whose conversions
are also offered in file managers' context menus.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

get_property(runtime_files GLOBAL PROPERTY KETRO_RUNTIME_LIBRARY_FILES)
set(runtime_packages "")
foreach(file IN LISTS runtime_files)
  # The development link names the library file itself, which the runtime package holds.
  get_filename_component(real "${file}" REALPATH)
  execute_process(COMMAND dpkg-query -S "${real}" OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE failed)
  if(failed OR NOT owner MATCHES "^([^:,]+)")
    message(WARNING "No package holds ${real}; the package will not depend on it")
    continue()
  endif()
  set(package "${CMAKE_MATCH_1}")
  execute_process(COMMAND dpkg-query -W -f=\${Version} "${package}" OUTPUT_VARIABLE version ERROR_QUIET)
  list(APPEND runtime_packages "${package} (>= ${version})")
endforeach()
list(REMOVE_DUPLICATES runtime_packages)
list(JOIN runtime_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

# The change log a Debian package carries (this version's entry), compressed as Debian keeps it.
# (string(TIMESTAMP) honours SOURCE_DATE_EPOCH, so a reproducible build sets the date.)
string(TIMESTAMP KETRO_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${PROJECT_SOURCE_DIR}/cmake/debian-changelog.in" "${PROJECT_BINARY_DIR}/package-files/changelog" @ONLY)
execute_process(COMMAND gzip -9nf "${PROJECT_BINARY_DIR}/package-files/changelog")
install(FILES "${PROJECT_BINARY_DIR}/package-files/changelog.gz" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# The copyright file a Debian package carries, pointing at the system's copy of the licence.
install(FILES "${PROJECT_SOURCE_DIR}/cmake/debian-copyright" DESTINATION "${CMAKE_INSTALL_DOCDIR}"
        RENAME copyright)

include(CPack)
