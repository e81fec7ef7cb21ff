# The Debian package: the presets package (build-package/, make package) and
# arm64 set MEMROLL_PACKAGE, and `cpack --preset NAME` makes it there.
#
# The package takes only the install rules of the "deb" component below, so
# that the man page and changelog go in gzip-compressed as Debian wants while
# a plain `cmake --install` keeps the uncompressed man page.

# The changelog's newest entry must name the version being packaged, and
# gives the package's Debian revision: memroll (VERSION-REVISION).
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^memroll \\(${PROJECT_VERSION}-([0-9]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry is not for ${PROJECT_VERSION}-REVISION: ${changelog_head}")
endif()
set(debian_revision ${CMAKE_MATCH_1})

# gzip -9n: the best compression, with no file name or time stamp inside, so
# that the same file always compresses to the same bytes.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(deb_dir ${CMAKE_BINARY_DIR}/deb)
function(memroll_gzip source output)
  get_filename_component(plain ${output} NAME_WLE)
  add_custom_command(OUTPUT ${deb_dir}/${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${deb_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${deb_dir}/${plain}
    COMMAND ${GZIP_PROGRAM} -9nf ${deb_dir}/${plain}
    DEPENDS ${source}
    VERBATIM)
endfunction()
memroll_gzip(${PROJECT_SOURCE_DIR}/man/memroll.1 memroll.1.gz)
memroll_gzip(${PROJECT_SOURCE_DIR}/man/memroll-nightly.1 memroll-nightly.1.gz)
# The package's own changelog, with its Debian revision: changelog.Debian.gz.
memroll_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog changelog.Debian.gz)
# The sample USERS file of examples/sample-users.txt, which the package's
# README tries memroll on; in a cross build mkusers runs under the emulator.
add_custom_command(OUTPUT ${deb_dir}/SAMPLE.USR
  COMMAND ${CMAKE_COMMAND} -E make_directory ${deb_dir}
  COMMAND mkusers ${PROJECT_SOURCE_DIR}/examples/sample-users.txt ${deb_dir}/SAMPLE.USR
  DEPENDS mkusers ${PROJECT_SOURCE_DIR}/examples/sample-users.txt
  VERBATIM)
add_custom_target(deb_files ALL DEPENDS ${deb_dir}/memroll.1.gz ${deb_dir}/memroll-nightly.1.gz
  ${deb_dir}/changelog.Debian.gz ${deb_dir}/SAMPLE.USR)

# Debian's usual hardening: checked buffer functions, stack protector, read-only
# relocations bound at load.
foreach(target memroll memroll_core)
  target_compile_definitions(${target} PRIVATE _FORTIFY_SOURCE=2)
  target_compile_options(${target} PRIVATE -fstack-protector-strong)
endforeach()
target_link_options(memroll PRIVATE -Wl,-z,relro -Wl,-z,now)

install(TARGETS memroll RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT deb)
# cpack strips the binary (CPACK_STRIP_FILES); the compiler's .comment goes too.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/memroll\" COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT deb)
install(FILES ${deb_dir}/memroll.1.gz ${deb_dir}/memroll-nightly.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT deb)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${deb_dir}/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT deb)
# The first hour: the README, and what it tries memroll on before the
# board's own files, the sample USERS file and a title and caption that name
# one's own board.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/deb/README DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT deb)
install(FILES ${deb_dir}/SAMPLE.USR ${PROJECT_SOURCE_DIR}/examples/THANKS.TTL ${PROJECT_SOURCE_DIR}/examples/THANKS.CAP
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT deb)
# The nightly run: the wrapper, and systemd units that a sysop enables per
# bulletin (installing them enables and starts nothing), with an example of
# the file under /etc each bulletin needs.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/memroll-nightly DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT deb)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/memroll@.service ${PROJECT_SOURCE_DIR}/packaging/systemd/memroll@.timer
  DESTINATION lib/systemd/system COMPONENT deb)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/thanks.conf DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  COMPONENT deb)

# The maintainer scripts: the units' instances stopped on removal and their
# links dropped on purge; installing enables and starts nothing.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/deb/postinst ${PROJECT_SOURCE_DIR}/packaging/deb/prerm
  ${PROJECT_SOURCE_DIR}/packaging/deb/postrm)
# Their modes by Debian's rules, whatever the checkout's.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_GENERATOR DEB)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};deb;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_PACKAGE_NAME memroll)
set(CPACK_PACKAGE_VENDOR "The memroll developers")
set(CPACK_PACKAGE_CONTACT "memroll developers <memroll@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bulletin thanking the subscribers of one PCBoard security level")
set(CPACK_PACKAGE_DESCRIPTION
  "memroll reads the USERS file of a PCBoard bulletin board system and writes a
code page 437 text bulletin that thanks by name every user of one security
level, three to a line, in upper case while the membership is current and in
lower case once it has expired. The bulletin opens with a boxed heading or a
title file and closes with a legend or a caption file.

While it works it shows a banner and a spinner on the terminal, and it puts
the screen back as it found it when it ends.

memroll-nightly and the systemd units memroll@.service and memroll@.timer
rebuild a bulletin every night, whole or not at all, from a file the sysop
writes for it in /etc/memroll; installing the package enables none of them.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${debian_revision})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(CMAKE_CROSSCOMPILING)
  # dpkg-shlibdeps knows only the machine's own libraries: a cross build names
  # its one dependency itself, a C library at least as new as the newest
  # GLIBC_ symbol version the program takes (tests/dist/deb.sh checks it).
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL aarch64)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  else()
    message(FATAL_ERROR "no Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34)")
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
