# The Debian packages of a branch's machines, from the project's own install
# rules (scripts/package runs CPack on them):
#   tq47150       the screen with its menu entry and icon, the batch, the
#                 remote tier as a system service (in /usr/sbin), the manual
#                 pages, the clerk's guide and the configuration folder;
#   tq47150-demo  the demo database maker, which drops tables, so that a
#                 clerk's machine need not carry it.
# Install rules that name no component go into tq47150; the programs' own
# rules stand beside their targets.
set(TQ_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(TQ_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)
set(TQ_LIBEXEC_DIR ${CMAKE_INSTALL_LIBEXECDIR}/${PROJECT_NAME})
# The clerk's guide is part of the program ("說明" opens it), so it lives
# where minimal installs keep it, not below /usr/share/doc.
set(TQ_GUIDE_DIR ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME})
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

# A manual page carries the project's version (@PROJECT_VERSION@).
function(tq_manual_page name section component)
  set(page ${TQ_PACKAGING_OUT}/man/${name}.${section})
  configure_file(${TQ_PACKAGING}/man/${name}.${section} ${page} @ONLY)
  tq_gzip(${page} ${page}.gz)
  set(TQ_PACKAGE_FILES ${TQ_PACKAGE_FILES} PARENT_SCOPE)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()

# Every package carries the copyright and the changelog in its doc folder;
# the changelog is also where the version comes from (CMakeLists.txt), and
# a version with a Debian revision names it changelog.Debian.
tq_gzip(${TQ_PACKAGING}/changelog ${TQ_PACKAGING_OUT}/changelog.Debian.gz)
install(FILES ${TQ_PACKAGING}/README.Debian ${TQ_PACKAGING}/copyright ${TQ_PACKAGING_OUT}/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME} COMPONENT main)
install(FILES ${TQ_PACKAGING}/copyright ${TQ_PACKAGING_OUT}/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME}-demo COMPONENT demo)

# The administrator's guide, with the DDL and the grants as files of their
# own, and examples of the files an administrator writes (placeholders,
# never a real key). The programs' messages name these files.
set(TQ_ADMIN_GUIDE_FILES README.md install.md connect.md remote-mode.md tier.md program-tables.md cluster.md
  batch.md site-check.md refusals.md exit-codes.md troubleshooting.md
  program-tables-mariadb.sql program-tables-sqlite.sql grants-clerk.sql grants-tier.sql
  grants-tier-raw-statements.sql)
list(TRANSFORM TQ_ADMIN_GUIDE_FILES PREPEND ${PROJECT_SOURCE_DIR}/docs/admin/)
install(FILES ${TQ_ADMIN_GUIDE_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME}/admin COMPONENT main)
install(DIRECTORY ${TQ_PACKAGING}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME}/examples
  COMPONENT main)

tq_manual_page(tq47150-batch 1 main)
tq_manual_page(tq-demo-db 1 demo)
install(FILES ${PROJECT_SOURCE_DIR}/docs/clerk/guide.html DESTINATION ${TQ_GUIDE_DIR} RENAME clerk-guide.html
  COMPONENT main)
install(DIRECTORY DESTINATION ${TQ_CONFIGURATION_DIR}/Report COMPONENT main)

# The screen: its manual page, the menu entry and the icon, drawn by the
# project as the window's own icon is.
if(TARGET tq47150)
  tq_manual_page(tq47150 1 main)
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
  install(DIRECTORY ${TQ_PACKAGING_OUT}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT main)
  install(FILES ${TQ_PACKAGING}/tq47150.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT main)
  install(PROGRAMS ${TQ_PACKAGING}/tq47150-menu DESTINATION ${TQ_LIBEXEC_DIR} COMPONENT main)
endif()

# The remote tier: a daemon, in /usr/sbin with its manual in section 8, run
# by its unit directly as a system service of its own account, disabled
# until the administrator has written its settings. Its settings, signing
# file and TLS key are for root and the tier's group alone (postinst gives
# the group); the clerks' files stay apart from them.
set(CPACK_DEBIAN_MAIN_PACKAGE_CONTROL_EXTRA)
set(CPACK_DEBIAN_MAIN_PACKAGE_DEPENDS)
if(TARGET tq-remote-tier)
  install(TARGETS tq-remote-tier DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT main)
  tq_manual_page(tq-remote-tier 8 main)
  install(FILES ${TQ_PACKAGING}/tier/tq-remote-tier.service DESTINATION lib/systemd/system COMPONENT main)
  install(FILES ${TQ_PACKAGING}/tier/tier.conf DESTINATION ${TQ_CONFIGURATION_DIR}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ COMPONENT main)
  install(FILES ${TQ_PACKAGING}/tier/my.cnf DESTINATION ${TQ_CONFIGURATION_DIR}/tier-mariadb
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ COMPONENT main)
  install(DIRECTORY DESTINATION ${TQ_CONFIGURATION_DIR}/tier
    DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE COMPONENT main)
  set(CPACK_DEBIAN_MAIN_PACKAGE_CONTROL_EXTRA
    ${TQ_PACKAGING}/debian/conffiles ${TQ_PACKAGING}/debian/postinst
    ${TQ_PACKAGING}/debian/prerm ${TQ_PACKAGING}/debian/postrm)
  # The maintainer scripts make the tier's account with adduser.
  set(CPACK_DEBIAN_MAIN_PACKAGE_DEPENDS adduser)
endif()

# The scheduled month-end run of a branch: a timer and its service, one
# instance a branch (tq47150-month-end@01.timer), neither enabled by the
# package; each run's report is kept in /var/lib/tq47150-month-end/.
if(TARGET tq47150-batch)
  install(FILES ${TQ_PACKAGING}/month-end/tq47150-month-end@.service ${TQ_PACKAGING}/month-end/tq47150-month-end@.timer
    DESTINATION lib/systemd/system COMPONENT main)
  install(PROGRAMS ${TQ_PACKAGING}/month-end/tq47150-month-end DESTINATION ${TQ_LIBEXEC_DIR} COMPONENT main)
  install(DIRECTORY DESTINATION ${TQ_CONFIGURATION_DIR}/month-end COMPONENT main)
endif()

# Building this target builds everything the packages hold.
add_custom_target(tq_package_files ALL DEPENDS ${TQ_PACKAGE_FILES})
foreach(program tq47150 tq47150-batch tq-remote-tier tq-demo-db)
  if(TARGET ${program})
    add_dependencies(tq_package_files ${program})
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL main demo)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TQ_DEBIAN_REVISION})
set(CPACK_PACKAGE_CONTACT "tq47150 maintainers <tq47150@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

set(CPACK_DEBIAN_MAIN_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_DEBIAN_MAIN_FILE_NAME DEB-DEFAULT)
string(JOIN "" CPACK_DEBIAN_MAIN_DESCRIPTION
  "batch copy and carry-forward of student fees\n"
  "The client of a school's tuition-billing database (學費管理--學生收費整批複製結轉).\n"
  "A branch clerk types a fee month, ticks classes and starts one batch run:\n"
  "for every class the program removes what its earlier run wrote for that\n"
  "month, writes each billable student's fee lines, carries last month's\n"
  "unpaid or overpaid balances forward, offsets prepayments and rebuilds the\n"
  "month's receivable summary.\n"
  "\n"
  "The package holds the clerk's screen with its menu entry and guide, the\n"
  "batch for scheduled month-end runs and the remote tier as a systemd\n"
  "service.")
# The screen's Chinese captions need a Ming face with Traditional Chinese
# glyphs, Qt's own dialogs (print, save) their Chinese texts, and "說明"
# a browser that xdg-open starts; no library names any of them.
set(CPACK_DEBIAN_MAIN_PACKAGE_RECOMMENDS "fonts-arphic-uming, qt6-translations-l10n, xdg-utils")

set(CPACK_DEBIAN_DEMO_PACKAGE_NAME ${PROJECT_NAME}-demo)
set(CPACK_DEBIAN_DEMO_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_DEMO_PACKAGE_SUGGESTS ${PROJECT_NAME})
string(JOIN "" CPACK_DEBIAN_DEMO_DESCRIPTION
  "demo database maker of tq47150\n"
  "tq-demo-db makes the fee tables of tq47150 with branches, classes,\n"
  "students and fee lines to try the program on, in a new SQLite file or in\n"
  "a MariaDB database (where --replace drops the tables first), and writes\n"
  "the connect.TXT that names it.\n"
  "\n"
  "It belongs on a machine for trying and teaching, not on a clerk's.")
include(CPack)
