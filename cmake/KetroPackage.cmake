# The Debian package of both programs (CPack's DEB generator), made from what "cmake --install"
# installs under /usr. Its dependencies are worked out, never listed by hand: dpkg-shlibdeps reads
# the libraries the installed programs and the metadata library link; the libraries they open
# while running (ketro_runtime_library) are looked up in the package database by file, and the
# package that holds each is added with the least version its shlibs file declares
# (cmake/KetroDebianDependency.cmake), so that the package installs on any Debian release that
# offers those libraries, updated or not.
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

# The libraries opened while running: each with the least version its package declares for it.
include(KetroDebianDependency)
get_property(runtime_files GLOBAL PROPERTY KETRO_RUNTIME_LIBRARY_FILES)
get_property(runtime_sonames GLOBAL PROPERTY KETRO_RUNTIME_LIBRARY_SONAMES)
set(runtime_packages "")
foreach(file soname IN ZIP_LISTS runtime_files runtime_sonames)
  ketro_runtime_library_dependency("${file}" "${soname}" dependency)
  if(dependency)
    list(APPEND runtime_packages "${dependency}")
  endif()
endforeach()
list(REMOVE_DUPLICATES runtime_packages)
list(JOIN runtime_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Without the toolkit's Wayland plugin the application runs on Wayland desktops only through
# XWayland; it is recommended, not required, since the X11 plugin comes with the toolkit.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
# The only shared library is private (lib/ketroconvert, opened by path): the dynamic linker's cache
# never holds it, so the package has no maintainer scripts calling ldconfig (this CPack writes them
# for any library under /usr/lib).
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/KetroDebianWithoutLdconfig.cmake")

# The change log a Debian package carries (this version's entry), compressed as Debian keeps it.
# (string(TIMESTAMP) honours SOURCE_DATE_EPOCH, so a reproducible build sets the date.)
string(TIMESTAMP KETRO_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${PROJECT_SOURCE_DIR}/cmake/debian-changelog.in" "${PROJECT_BINARY_DIR}/package-files/changelog" @ONLY)
execute_process(COMMAND gzip -9nf "${PROJECT_BINARY_DIR}/package-files/changelog")
install(FILES "${PROJECT_BINARY_DIR}/package-files/changelog.gz" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# The copyright file a Debian package carries, pointing at the system's copy of the licence.
install(FILES "${PROJECT_SOURCE_DIR}/cmake/debian-copyright" DESTINATION "${CMAKE_INSTALL_DOCDIR}"
        RENAME copyright)

# What lintian would report wrongly about the package, each with its reason.
install(FILES "${PROJECT_SOURCE_DIR}/cmake/debian-lintian-overrides" DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
        RENAME ketroconvert)

include(CPack)
