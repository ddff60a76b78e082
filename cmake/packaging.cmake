# Installing the two programs with their manual pages, and the Debian package.
#
#   cmake --install build --strip --prefix ~/.local   (or /usr/local, or any prefix)
#   cpack --config build/CPackConfig.cmake            (builds orv_<version>_<arch>.deb)

include(GNUInstallDirs)

# --version reports the project version.
target_compile_definitions(platform PRIVATE ORV_VERSION="${PROJECT_VERSION}")

# The installer keeps its DOS name, INSTALLER, on the distribution disk
# (build/disk); in a bin directory shared with every other package its
# command has a name of its own.
install(PROGRAMS $<TARGET_FILE:orv> DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS $<TARGET_FILE:installer> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME zantir-installer)
# --strip and cpack strip the programs as Debian's packages are: no symbols,
# no debug information, no compiler notes (.comment).
foreach(command orv zantir-installer)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${command}\" COMMAND_ERROR_IS_FATAL ANY)
endif()")
endforeach()

# Manual pages and the changelog, compressed at build time as Debian keeps them.
find_program(ORV_GZIP gzip)
function(orv_compressed source dir out)
  get_filename_component(name ${source} NAME)
  if(ORV_GZIP)
    set(copy ${CMAKE_BINARY_DIR}/${dir}/${name})
    # -n keeps the name and time stamp out, so the output depends on the text alone.
    add_custom_command(OUTPUT ${copy}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/${dir}
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
      COMMAND ${ORV_GZIP} -9nf ${copy}
      DEPENDS ${source}
      COMMENT "Compressing ${name}"
      VERBATIM)
    set(${out} ${copy}.gz PARENT_SCOPE)
  else()
    set(${out} ${source} PARENT_SCOPE)
  endif()
endfunction()

set(orv_man_pages)
foreach(page orv.1 zantir-installer.1)
  orv_compressed(${PROJECT_SOURCE_DIR}/docs/${page} man compressed)
  list(APPEND orv_man_pages ${compressed})
endforeach()
install(FILES ${orv_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The package's documents, where Debian looks for them: the changelog (of a
# package that is its own upstream, so changelog.gz) and the licence as a
# machine-readable copyright file, made from LICENSE.
set(orv_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/orv)
orv_compressed(${PROJECT_SOURCE_DIR}/docs/changelog doc orv_changelog)
add_custom_target(package_docs ALL DEPENDS ${orv_man_pages} ${orv_changelog})

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE orv_licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" orv_holder "${orv_licence}")
set(orv_holder ${CMAKE_MATCH_1})
string(FIND "${orv_licence}" "Permission is hereby granted" orv_terms_at)
string(SUBSTRING "${orv_licence}" ${orv_terms_at} -1 orv_terms)
string(STRIP "${orv_terms}" orv_terms)
# Continuation lines start with a blank; an empty line is a lone dot.
string(REPLACE "\n\n" "\n.\n" orv_terms "${orv_terms}")
string(REPLACE "\n" "\n " orv_terms "${orv_terms}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/doc/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: orv

Files: *
Copyright: ${orv_holder}
License: Expat
 ${orv_terms}
" @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright ${orv_changelog} DESTINATION ${orv_doc_dir})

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
backup of the file being replaced. zantir-installer copies a package's files
from the drive it was started from into a directory on a hard drive and
brings C:\\AUTOEXEC.BAT up to date. Drives map to host directories through the
environment variables DOS_DRIVE_A to DOS_DRIVE_Z.")
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
# The values reach cpack as written here, backslashes included.
set(CPACK_VERBATIM_VARIABLES ON)

# The dependencies are what the programs are linked against, as dpkg-shlibdeps
# finds them; without it, the C library (and the C++ runtime unless it is
# linked in) at the versions built with.
find_program(ORV_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ORV_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(orv_depends)
  set(orv_runtime libc6)
  if(NOT ORV_PROGRAM_LINK_OPTIONS)
    list(APPEND orv_runtime libstdc++6 libgcc-s1)
  endif()
  foreach(dependency ${orv_runtime})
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
