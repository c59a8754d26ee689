# The launcher as a desktop program: `cmake --install` puts the program under
# bin/, its desktop entry, its icon in the hicolor theme at every size of the
# window icon and as a scalable image, and its AppStream metadata under
# share/. CMAKE_INSTALL_PREFIX,
# `--prefix` and DESTDIR are honoured as usual.
include(GNUInstallDirs)

# The shell's identifier: the window's Wayland app id and X class, so the
# desktop links the window to this entry.
set(QN_APP_ID "com.quennith.launcher")

# Its install worker goes with the helper programs (libs/install_worker).
install(TARGETS quennith-launcher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The images the window icon carries, drawn from the same .ico at build time.
set(qn_icon_sizes 16 32 48)
set(qn_icon_pngs "")
foreach(size IN LISTS qn_icon_sizes)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size})
  set(png ${folder}/${QN_APP_ID}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    # The tool may be built with the sanitizers; the image loader's caches
    # are not its leaks.
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:qn-icon-png>
            ${QN_WINDOW_ICON_FILE} ${size} ${png}
    DEPENDS qn-icon-png ${QN_WINDOW_ICON_FILE}
    COMMENT "Drawing the ${size}x${size} launcher icon"
    VERBATIM)
  list(APPEND qn_icon_pngs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(launcher_icons ALL DEPENDS ${qn_icon_pngs})
# Software centres and program grids draw 128 pixels and more.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${QN_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(qn_metainfo ${CMAKE_CURRENT_BINARY_DIR}/desktop/${QN_APP_ID}.metainfo.xml)
configure_file(${CMAKE_CURRENT_LIST_DIR}/${QN_APP_ID}.metainfo.xml.in ${qn_metainfo} @ONLY)
install(FILES ${qn_metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The entry names the program by its full path under the prefix the install
# runs with, which `--prefix` may change after configuring: the install step
# writes it.
set(qn_entry ${CMAKE_CURRENT_BINARY_DIR}/desktop/${QN_APP_ID}.desktop)
install(CODE "
  set(QN_APP_ID \"${QN_APP_ID}\")
  set(QN_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(QN_ENTRY_TEMPLATE \"${CMAKE_CURRENT_LIST_DIR}/${QN_APP_ID}.desktop.in\")
  set(QN_ENTRY_OUTPUT \"${qn_entry}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/write_desktop_entry.cmake\")")
install(FILES ${qn_entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The launcher finds out whether it runs from an install by this layout.
target_compile_definitions(launcher_core PRIVATE QN_INSTALL_BINDIR="${CMAKE_INSTALL_BINDIR}"
                           QN_INSTALL_DATADIR="${CMAKE_INSTALL_DATADIR}" QN_APP_ID="${QN_APP_ID}")

# Installs the build into temporary folders and starts what it installed, in
# a window under a private Xvfb with the local world. Needs the desktop's
# validators (desktop-file-utils, appstream).
if(QN_AUTOMATION)
  qn_test(launcher_install_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/install_test.cc
    DEPS qn::system qn::world qn::window_testsupport
    LABELS window
    TIMEOUT 300
    ENVIRONMENT "DBUS_SESSION_BUS_ADDRESS=disabled:;NO_AT_BRIDGE=1;GTK_A11Y=none;ASAN_OPTIONS=detect_leaks=0")
  if(TARGET launcher_install_test)
    target_compile_definitions(launcher_install_test PRIVATE
                               QN_CMAKE="${CMAKE_COMMAND}" QN_BUILD_DIR="${CMAKE_BINARY_DIR}"
                               QN_WORKER_INSTALL_DIR="${QN_WORKER_INSTALL_DIR}"
                               QN_WORLD_CLIENT="$<TARGET_FILE:quennith-client>"
                               QN_ARTIFACT_DIR="${CMAKE_BINARY_DIR}/artifacts")
    add_dependencies(launcher_install_test quennith-launcher launcher_icons quennith-client)
  endif()
endif()
