# The Debian package, made with `cpack -G DEB` in the build directory (or
# scripts/package.sh): what `cmake --install` installs, under /usr. The
# libraries it needs come from dpkg-shlibdeps (dpkg-dev); the debug
# window's font is read from its Debian path at run time, so its package
# is named here.
set(CPACK_PACKAGE_NAME dravik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Dravik developers <dravik@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "emulator of the Plenix pocket computer")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Dravik emulates the Plenix handheld pocket computer: its processor, ROM and\n"
  "RAM, LCD, keys, I/O port, serial interface and floppy drive, in a window that\n"
  "shows the machine's face. It comes with a debugger, an assembler, a\n"
  "disassembler, a serial transfer window, the headless tool dravik-cli and a\n"
  "small demo firmware to run before you bring the ROM images of your own machine.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(DRAVIK_GUI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-liberation)
endif()
include(CPack)
