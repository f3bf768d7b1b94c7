# Install rules: the program in bin/, its engine, the engine's dialogs and the
# browser module in lib/quorvale/ (the program finds them from its own folder,
# <bin>/../lib/quorvale), shipped data in share/quorvale/, and the desktop's
# entry, icon, man page and AppStream metadata where the desktop looks.
# The package is built from these rules by CPack (scripts/package).
set(QV_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

install(TARGETS quorvale RUNTIME DESTINATION bin)
install(TARGETS qv_engine qv_engine_dialogs quorvale_browser LIBRARY DESTINATION lib/quorvale)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/ DESTINATION share/quorvale)

# The system-wide desktop entry: the program's own per-user template with the
# command and icon by name, and the media types "Open with Quorvale" offers.
set(QV_MIME_TYPES "text/html;application/xhtml+xml;text/css;text/javascript;application/javascript;application/x-php;application/json;text/plain;")
file(READ ${CMAKE_SOURCE_DIR}/data/quorvale.desktop QV_DESKTOP)
string(REPLACE "@EXEC@" "quorvale" QV_DESKTOP "${QV_DESKTOP}")
string(REPLACE "@ICON@" "quorvale" QV_DESKTOP "${QV_DESKTOP}")
string(REPLACE "@MIMETYPES@" "${QV_MIME_TYPES}" QV_DESKTOP "${QV_DESKTOP}")
# The per-user entry's mark: the installed entry is not a registration to undo.
string(REGEX REPLACE "X-Quorvale-Registered=[^\n]*\n?" "" QV_DESKTOP "${QV_DESKTOP}")
file(WRITE ${CMAKE_BINARY_DIR}/packaging/quorvale.desktop "${QV_DESKTOP}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/quorvale.desktop)
install(FILES ${CMAKE_BINARY_DIR}/packaging/quorvale.desktop DESTINATION share/applications)

# One icon: the SVG is drawn by hand, every bitmap size is rendered from it.
# The program's own windows use the 48 px one from its shipped data (in a
# build tree, share/quorvale/ beside bin/ is looked at before data/).
find_program(QV_RSVG_CONVERT rsvg-convert REQUIRED)
set(QV_ICON_SIZES 16 22 24 32 48 64 128 256)
set(qv_icon_files "")
foreach(size IN LISTS QV_ICON_SIZES)
  set(png ${CMAKE_BINARY_DIR}/packaging/icons/${size}/quorvale.png)
  add_custom_command(OUTPUT ${png}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/icons/${size}
                     COMMAND ${QV_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${QV_PACKAGING_DIR}/quorvale.svg
                     DEPENDS ${QV_PACKAGING_DIR}/quorvale.svg VERBATIM)
  list(APPEND qv_icon_files ${png})
  install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
set(qv_shipped_icon ${CMAKE_BINARY_DIR}/share/quorvale/quorvale.png)
add_custom_command(OUTPUT ${qv_shipped_icon}
                   COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/packaging/icons/48/quorvale.png ${qv_shipped_icon}
                   DEPENDS ${CMAKE_BINARY_DIR}/packaging/icons/48/quorvale.png VERBATIM)
add_custom_target(qv_icons ALL DEPENDS ${qv_icon_files} ${qv_shipped_icon})
install(FILES ${qv_shipped_icon} DESTINATION share/quorvale)
install(FILES ${QV_PACKAGING_DIR}/quorvale.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${QV_PACKAGING_DIR}/com.trinavel.Quorvale.metainfo.xml DESTINATION share/metainfo)

# Man pages and the changelog are installed compressed, as Debian wants them.
find_program(QV_GZIP gzip REQUIRED)
function(qv_gzip_file input output)
  add_custom_command(OUTPUT ${output} COMMAND ${QV_GZIP} -9nc ${input} > ${output} DEPENDS ${input} VERBATIM)
endfunction()
qv_gzip_file(${QV_PACKAGING_DIR}/quorvale.1 ${CMAKE_BINARY_DIR}/packaging/quorvale.1.gz)
qv_gzip_file(${QV_PACKAGING_DIR}/changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_target(qv_packaging_files ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/quorvale.1.gz
                                                 ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/quorvale.1.gz DESTINATION share/man/man1)
install(FILES ${QV_PACKAGING_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION share/doc/quorvale)

# The Debian package.  Its library dependencies are computed from the
# installed binaries (dpkg-shlibdeps); the outside checkers the engine starts
# only when they are there are recommended.  The desktop database, icon cache
# and man index are refreshed by the triggers of the packages that own them,
# and the libraries are private, so the package needs no maintainer scripts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvale)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Trinavel")
set(CPACK_PACKAGE_CONTACT "Quorvale developers <quorvale@trinavel.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editor for web documents with built-in checking")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorvale edits HTML, CSS, JavaScript, PHP, JSON and text documents in tabs of a
syntax-colouring editor, validates them and shows errors, warnings, links and
structure in a results window, checks links, previews pages in an embedded
browser and saves in any encoding. Its batch checker validates whole folders,
lists and web sites, checks their links and writes a multi-page HTML report.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Libraries opened at run time (dlopen: libcrypto for update signatures), which
# dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libssl3 (>= 3.0.0), hunspell-en-us | hunspell-dictionary")
# The outside checkers, the DTDs the shipped catalog points into, and
# xdg-open, which opens reports and the outside viewer.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "nodejs, node-acorn, php-cli, opensp, w3c-sgml-lib, xdg-utils")
set(CPACK_STRIP_FILES ON)
set(CPACK_POST_BUILD_SCRIPTS ${QV_PACKAGING_DIR}/private-libraries.cmake)
set(CPACK_SET_DESTDIR OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
