# Installing the two programs with their manual pages, and the Debian package.
#
#   cmake --install build --prefix ~/.local     (or /usr/local, or any prefix)
#   cpack --config build/CPackConfig.cmake      (builds orv_<version>_<arch>.deb)

include(GNUInstallDirs)

# --version reports the project version.
target_compile_definitions(platform PRIVATE ORV_VERSION="${PROJECT_VERSION}")

install(TARGETS orv installer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages, compressed at build time as Debian keeps them.
find_program(ORV_GZIP gzip)
set(orv_man_pages)
foreach(page orv.1 installer.1)
  set(source ${PROJECT_SOURCE_DIR}/docs/${page})
  if(ORV_GZIP)
    set(copy ${CMAKE_BINARY_DIR}/man/${page})
    # -n keeps the name and time stamp out, so the output depends on the text alone.
    add_custom_command(OUTPUT ${copy}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
      COMMAND ${ORV_GZIP} -9nf ${copy}
      DEPENDS ${source}
      COMMENT "Compressing manual page ${page}"
      VERBATIM)
    list(APPEND orv_man_pages ${copy}.gz)
  else()
    list(APPEND orv_man_pages ${source})
  endif()
endforeach()
add_custom_target(man_pages ALL DEPENDS ${orv_man_pages})
install(FILES ${orv_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# --- Debian package --------------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "orv maintainers <maintainers@orv.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "orv maintainers <maintainers@orv.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small full-screen text editor and package installer for 80x25 terminals")
set(CPACK_PACKAGE_DESCRIPTION
"Two DOS text-mode programs rebuilt for Linux terminals, on a layer of their
own that emulates an 80x25 PC text screen, DOS key codes and DOS drives.
orv is a small full-screen text editor with insert and overwrite typing, tab
stops every 8 columns, a highlighted block, a help page and saving with a .BAK
backup of the file being replaced. installer copies a package's files from
the drive it was started from into a directory on a hard drive and brings
C:\\AUTOEXEC.BAT up to date. Drives map to host directories through the
environment variables DOS_DRIVE_A to DOS_DRIVE_Z.")
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

# The dependencies are what the programs are linked against, as dpkg-shlibdeps
# finds them; without it, the C and C++ runtime at the versions built with.
find_program(ORV_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ORV_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(orv_depends)
  foreach(dependency libc6 libstdc++6 libgcc-s1)
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${dependency}
      OUTPUT_VARIABLE version ERROR_QUIET RESULT_VARIABLE failed)
    string(REGEX REPLACE "^([0-9]+:)?([0-9][0-9.]*).*$" "\\2" version "${version}")
    if(NOT failed AND version)
      list(APPEND orv_depends "${dependency} (>= ${version})")
    else()
      list(APPEND orv_depends "${dependency}")
    endif()
  endforeach()
  list(JOIN orv_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
endif()

include(CPack)
