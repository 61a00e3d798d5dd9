# The Debian package: `cpack -G DEB` in a build directory. It holds what
# `cmake --install` installs (programs, manual pages) under /usr, and the
# examples and copyright under /usr/share/doc/dos-suite.

set(suite_package dos-suite)
set(suite_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${suite_package})

install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${suite_docdir})
# The tags lintian still reports, each with its reason.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
  RENAME ${suite_package})

# Debian wants a changelog in every package, compressed.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND sh -c "\"$0\" -9n < \"$1\" > \"$2\"" ${GZIP_EXECUTABLE} changelog changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/packaging
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${suite_docdir})
# The example script stays a program that runs as it is.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${suite_docdir}/examples
  PATTERN "*.sh" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# A stripped program (the package, `cmake --install --strip`) loses the
# compiler's notes too, as Debian's own packages do. The programs were
# installed before this runs: their folders come first in the build.
foreach(program STRIKO LETTRO benchmark bootsetup kettenbruch prn2png)
  if(TARGET ${program})
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${suite_package})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "German DOS plot printer, plot text compiler and utilities")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "German-language console programs of the PC under DOS, at home on Linux:\n"
  "STRIKO prints plot files on 24-pin printers or into files, LETTRO sets the\n"
  "texts of a plot file in a stroke font, prn2png shows a 24-pin print as a\n"
  "PNG, benchmark times six fixed workloads, bootsetup makes a disk image\n"
  "holding OS/2 start DOS or OS/2, and kettenbruch expands a number into a\n"
  "continued fraction.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "dos-suite developers <dos-suite@users.noreply.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies are the shared libraries the programs link, as
# dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
