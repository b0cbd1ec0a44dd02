# The peer: libavutil's time code helpers.
find_package(PkgConfig REQUIRED)
pkg_check_modules(AVUTIL REQUIRED IMPORTED_TARGET libavutil)
target_link_libraries(${_n} PRIVATE PkgConfig::AVUTIL)
