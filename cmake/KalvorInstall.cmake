# Installation: programs in bin, the two libraries in their private folder,
# texts, help and the demo under share/kalvor, the desktop launcher, icon,
# AppStream metadata, file types and manual pages; and the Debian package.

install(TARGETS kalvor kalvor-hive kalvor-media kalvor-pick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The libraries need no search path of their own.
set_target_properties(qxmpeg qxgraph PROPERTIES INSTALL_RPATH "")
install(TARGETS qxmpeg qxgraph LIBRARY DESTINATION ${KALVOR_PRIVATE_LIBDIR} NAMELINK_SKIP)

install(FILES ${PROJECT_SOURCE_DIR}/shell/lang/Kalvor2_ENG.lng DESTINATION ${KALVOR_DATADIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/help/pages/ DESTINATION ${KALVOR_DATADIR}/help)

set(_desk ${PROJECT_SOURCE_DIR}/desktop)
install(FILES ${_desk}/${KALVOR_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_desk}/${KALVOR_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_desk}/${KALVOR_APP_ID}.mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
  RENAME ${KALVOR_APP_ID}.xml)
install(FILES ${_desk}/kalvor.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME ${KALVOR_APP_ID}.svg)

# The icon's bitmap sizes, drawn from the SVG.
find_program(KALVOR_RSVG rsvg-convert)
set(_icon_outputs)
if(KALVOR_RSVG)
  foreach(size 16 22 24 32 48 64 128 256)
    set(_png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/apps/${KALVOR_APP_ID}.png)
    add_custom_command(OUTPUT ${_png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}/apps
      COMMAND ${KALVOR_RSVG} -w ${size} -h ${size} ${_desk}/kalvor.svg -o ${_png}
      DEPENDS ${_desk}/kalvor.svg)
    list(APPEND _icon_outputs ${_png})
  endforeach()
  install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
else()
  message(STATUS "rsvg-convert not found: the icon is installed as SVG only")
endif()

# Manual pages, compressed as Debian wants them.
set(_man_outputs)
foreach(page kalvor kalvor-hive kalvor-media kalvor-pick)
  set(_gz ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9n -c ${_desk}/man/${page}.1 > ${_gz}
    DEPENDS ${_desk}/man/${page}.1)
  list(APPEND _man_outputs ${_gz})
  install(FILES ${_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The demo hive and its sample sources, built by kalvor-hive; the label
# catalogue it writes stays in the build folder.
set(_demo ${CMAKE_BINARY_DIR}/demo)
add_custom_command(OUTPUT ${_demo}/Kalvor.kap
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_demo} ${CMAKE_BINARY_DIR}/demo-root
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/demo-root
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:kalvor-hive> demo ${_demo} --root ${CMAKE_BINARY_DIR}/demo-root > ${CMAKE_BINARY_DIR}/demo.log
  DEPENDS kalvor-hive
  COMMENT "Demo hive")
add_custom_target(kalvor_share ALL DEPENDS ${_icon_outputs} ${_man_outputs} ${_demo}/Kalvor.kap)
install(DIRECTORY ${_demo}/ DESTINATION ${KALVOR_DATADIR}/demo)

install(FILES ${_desk}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kalvor)
set(_changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${_changelog}
  COMMAND gzip -9n -c ${_desk}/changelog > ${_changelog}
  DEPENDS ${_desk}/changelog)
add_custom_target(kalvor_changelog ALL DEPENDS ${_changelog})
install(FILES ${_changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kalvor)

# The Debian package: `cpack -G DEB` in the build folder.
set(CPACK_PACKAGE_NAME kalvor)
set(CPACK_PACKAGE_VENDOR "Kalvor developers")
set(CPACK_PACKAGE_CONTACT "Kalvor developers <kalvor@kalvor.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "educational media collection in card hives")
set(CPACK_PACKAGE_DESCRIPTION "Kalvor keeps educational media items (pictures, texts, sounds,
movies, formula sheets) as cards in file-based databases called hives, and
lets the user browse, search, show and play them. Hungarian and English
interface and help.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kalvor.org/")
# Libraries the programs link come from dpkg-shlibdeps; what they load or
# use at run time is named here: the screen and picture plugins of Qt, the
# sound and movie back end, the MIDI sound font, the fonts metafiles are
# drawn with; mpg123 for the output modules of libout123 (PulseAudio and
# ALSA) that MP3 playback opens by name.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qt6-qpa-plugins, qt6-image-formats-plugins, libqt6svg6, libqt6multimedia6, mpg123, fluid-soundfont-gm, fonts-urw-base35")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, shared-mime-info, desktop-file-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
