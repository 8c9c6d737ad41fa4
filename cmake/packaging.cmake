# The Debian package of a branch's machines, from the project's own install
# rules (scripts/package runs CPack on it): the programs in /usr/bin, the
# menu entry with its icon, the manual pages, the clerk's guide, the notes on
# the configuration folder /etc/tq47150, and the remote tier as a system
# service. The programs' own install rules stand beside their targets.
set(TQ_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(TQ_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)
set(TQ_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})
set(TQ_LIBEXEC_DIR ${CMAKE_INSTALL_LIBEXECDIR}/${PROJECT_NAME})
# The programs look for the configuration folder here wherever they are
# installed.
set(TQ_CONFIGURATION_DIR /etc/${PROJECT_NAME})
set(TQ_PACKAGE_FILES)
file(MAKE_DIRECTORY ${TQ_PACKAGING_OUT}/man)

# Debian keeps manual pages and changelogs compressed, with no time stamp
# in the gzip header, so that two builds give the same package.
function(tq_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -n -9 -c \"$1\" > \"$2\"" sh ${source} ${output}
    DEPENDS ${source} VERBATIM)
  set(TQ_PACKAGE_FILES ${TQ_PACKAGE_FILES} ${output} PARENT_SCOPE)
endfunction()

function(tq_manual_page name section)
  tq_gzip(${TQ_PACKAGING}/man/${name}.${section} ${TQ_PACKAGING_OUT}/man/${name}.${section}.gz)
  set(TQ_PACKAGE_FILES ${TQ_PACKAGE_FILES} PARENT_SCOPE)
  install(FILES ${TQ_PACKAGING_OUT}/man/${name}.${section}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()

tq_manual_page(tq47150-batch 1)
tq_manual_page(tq-demo-db 1)

# The documents and the configuration folder.
tq_gzip(${TQ_PACKAGING}/changelog ${TQ_PACKAGING_OUT}/changelog.gz)
install(FILES ${TQ_PACKAGING}/README.Debian ${TQ_PACKAGING}/copyright ${TQ_PACKAGING_OUT}/changelog.gz
  DESTINATION ${TQ_DOC_DIR})
if(EXISTS ${PROJECT_SOURCE_DIR}/docs/clerk-guide.html)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/clerk-guide.html DESTINATION ${TQ_DOC_DIR})
endif()
install(DIRECTORY DESTINATION ${TQ_CONFIGURATION_DIR}/Report)

# The screen: its manual page, the menu entry and the icon, drawn by the
# project as the window's own icon is.
if(TARGET tq47150)
  tq_manual_page(tq47150 1)
  add_executable(tq47150-icon ${TQ_PACKAGING}/icon/draw_icon.cpp)
  target_link_libraries(tq47150-icon PRIVATE tq_screen tq_warnings)
  set(icon_sizes 16 22 24 32 48 64 128 256)
  set(icon_files)
  foreach(size IN LISTS icon_sizes)
    list(APPEND icon_files ${TQ_PACKAGING_OUT}/icons/hicolor/${size}x${size}/apps/tq47150.png)
  endforeach()
  add_custom_command(OUTPUT ${icon_files}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:tq47150-icon>
            ${TQ_PACKAGING_OUT}/icons ${icon_sizes}
    DEPENDS tq47150-icon VERBATIM)
  list(APPEND TQ_PACKAGE_FILES ${icon_files})
  install(DIRECTORY ${TQ_PACKAGING_OUT}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
  install(FILES ${TQ_PACKAGING}/tq47150.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(PROGRAMS ${TQ_PACKAGING}/tq47150-menu DESTINATION ${TQ_LIBEXEC_DIR})
endif()

# The remote tier as a system service of its own account, disabled until
# the administrator has written its settings.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA)
if(TARGET tq-remote-tier)
  install(TARGETS tq-remote-tier)
  tq_manual_page(tq-remote-tier 8)
  install(PROGRAMS ${TQ_PACKAGING}/tier/tq-remote-tier-start DESTINATION ${TQ_LIBEXEC_DIR})
  install(FILES ${TQ_PACKAGING}/tier/tq-remote-tier.service DESTINATION lib/systemd/system)
  # The settings hold what leads to the database: root and the tier's group
  # alone may read them (postinst gives the group).
  install(FILES ${TQ_PACKAGING}/tier/tier.conf DESTINATION ${TQ_CONFIGURATION_DIR}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
  install(FILES ${TQ_PACKAGING}/tier/my.cnf DESTINATION ${TQ_CONFIGURATION_DIR}/tier-mariadb
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${TQ_PACKAGING}/debian/conffiles ${TQ_PACKAGING}/debian/postinst
    ${TQ_PACKAGING}/debian/prerm ${TQ_PACKAGING}/debian/postrm)
  # The maintainer scripts make the tier's account with adduser.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
endif()

add_custom_target(tq_package_files ALL DEPENDS ${TQ_PACKAGE_FILES})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "tq47150 maintainers <tq47150@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch copy and carry-forward of student fees")
set(CPACK_PACKAGE_DESCRIPTION
  "The client of a school's tuition-billing database (學費管理--學生收費整批複製結轉).\n"
  "A branch clerk types a fee month, ticks classes and starts one batch run:\n"
  "for every class the program removes what its earlier run wrote for that\n"
  "month, writes each billable student's fee lines, carries last month's\n"
  "unpaid or overpaid balances forward, offsets prepayments and rebuilds the\n"
  "month's receivable summary.\n"
  "\n"
  "The package holds the clerk's screen with its menu entry, the batch for\n"
  "scheduled month-end runs, a demo database maker and, where it is built,\n"
  "the remote tier as a systemd service.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The screen's Chinese captions need a Ming face with Traditional Chinese
# glyphs, and Qt's own dialogs (print, save) their Chinese texts; no library
# names either.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-arphic-uming, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
