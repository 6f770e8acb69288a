# Debian packages, one per component (scripts/package runs CPack on the default build):
#   libnli3       the shared library            libnli-dev     header, pkg-config file, pages, example
#   tessan3       the window                    tessan3-cli    the terminal front end, tessan3-pack
#   tessan3-tools tessan3-mkimage, -flash       tessan3-sim    the simulator and its demo plant
# The version is the project's; the library's package name carries its SONAME.

set(TESSAN_PACKAGES libnli3 libnli-dev tessan3 tessan3-cli tessan3-tools tessan3-sim)
set(TESSAN_MAINTAINER "Veltrac Engineering <support@veltrac.example>")

# Every package carries the copyright file and the changelog (compressed without a time stamp, so
# the same sources make the same package).
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
    COMMAND gzip -9n -c ${PROJECT_BINARY_DIR}/debian/changelog > ${PROJECT_BINARY_DIR}/debian/changelog.gz
    DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
foreach(package ${TESSAN_PACKAGES})
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${package})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessan3)
set(CPACK_PACKAGE_VENDOR "Veltrac Engineering")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TESSAN_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${TESSAN_PACKAGES})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TESSAN_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://veltrac.example/tessan3")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libnli.so.3 comes from this build, not the system: shlibdeps finds it here, and the packages
# that link it depend on libnli3 of the same version (below).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# The library's package declares its SONAME (shlibs) and lets dpkg's trigger run ldconfig.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# CPack also writes scripts that run ldconfig themselves (lintian's warning is overridden there).
set(CPACK_DEBIAN_LIBNLI3_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/libnli3/triggers)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/libnli3/lintian-overrides RENAME libnli3
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT libnli3)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Each package: name, section, the packages of this build it needs, summary and description.
function(tessan_package component section depends summary description)
    string(TOUPPER ${component} c)
    set(CPACK_DEBIAN_${c}_PACKAGE_NAME ${component} PARENT_SCOPE)
    set(CPACK_DEBIAN_${c}_PACKAGE_SECTION ${section} PARENT_SCOPE)
    set(CPACK_COMPONENT_${c}_DEPENDS ${depends} PARENT_SCOPE)
    set(CPACK_COMPONENT_${c}_DESCRIPTION "${summary}\n${description}" PARENT_SCOPE)
endfunction()

set(about "Tessan 3 configures the Ethernet and serial communication modules that sit
in PLC bases: it finds every module on the link, shows and edits its settings,
tests its access to the PLC, reports the I/O modules in its bases and programs
firmware.")
tessan_package(libnli3 libs ""
    "device protocol library for PLC communication modules"
    "libnli talks to the communication modules in PLC bases over UDP, IPX and serial
links: discovery, settings, base definitions and I/O, memory, PLC requests and
firmware programming, through a plain C interface.")
tessan_package(libnli-dev libdevel "libnli3"
    "device protocol library for PLC communication modules (development)"
    "The C header, the pkg-config file, the manual pages and an example program
for building programs on libnli.")
tessan_package(tessan3 electronics "libnli3"
    "configuration utility for PLC communication modules (window)"
    "${about}
This package holds the desktop window.")
tessan_package(tessan3-cli electronics "libnli3"
    "configuration utility for PLC communication modules (terminal)"
    "${about}
This package holds tessan3-cli, every module operation from a terminal and
from scripts (backup, restore, clone, address assignment, a journal of every
write), and tessan3-pack, which packs image files for the download server.")
tessan_package(tessan3-tools electronics "libnli3"
    "firmware image tools for PLC communication modules"
    "tessan3-mkimage builds firmware image files from binaries or Intel HEX and
shows their headers; tessan3-flash programs an image into a module.")
tessan_package(tessan3-sim electronics ""
    "simulated PLC communication modules for tests, demos and training"
    "tessan3-sim answers as a plant of communication modules would, on loopback UDP
and a pseudo-terminal, so that Tessan 3 and libnli can be tried, taught and
tested without hardware. A demonstration plant comes with it.")

include(CPack)
