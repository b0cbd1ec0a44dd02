# The movie libraries' scaler, the peer of the pixel conversions.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KELD_SWSCALE REQUIRED IMPORTED_TARGET libswscale)
target_link_libraries(${_n} PRIVATE PkgConfig::KELD_SWSCALE)
