# The SDL2 display backend and PNG output of the test harness.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KELD_SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(KELD_PNG REQUIRED IMPORTED_TARGET libpng)
target_link_libraries(${name} PUBLIC PkgConfig::KELD_SDL2 PkgConfig::KELD_PNG)
# Window activation through the window manager (activate.cpp).
pkg_check_modules(KELD_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(${name} PUBLIC PkgConfig::KELD_X11)
# The movie layer's libraries (movielib.cpp).
pkg_check_modules(KELD_AV REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
target_link_libraries(${name} PUBLIC PkgConfig::KELD_AV)
# The DV bus on FireWire (dvfw.cpp).
pkg_check_modules(KELD_FW REQUIRED IMPORTED_TARGET libraw1394 libiec61883 libavc1394)
target_link_libraries(${name} PUBLIC PkgConfig::KELD_FW)
# USB HID devices through hidapi's hidraw backend (hid.cpp).
pkg_check_modules(KELD_HIDAPI REQUIRED IMPORTED_TARGET hidapi-hidraw)
target_link_libraries(${name} PUBLIC PkgConfig::KELD_HIDAPI)
# Audio CD drives and disc images (cddrive.cpp).
pkg_check_modules(KELD_CDIO REQUIRED IMPORTED_TARGET libcdio libcdio_cdda libcdio_paranoia)
target_link_libraries(${name} PUBLIC PkgConfig::KELD_CDIO)
