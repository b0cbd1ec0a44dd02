# The movie player kind with its windows, and its peer: libavformat and
# libavcodec used bare.
find_package(PkgConfig REQUIRED)
pkg_check_modules(AVFORMAT REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
target_link_libraries(${_n} PRIVATE ui_players ui_media media players PkgConfig::AVFORMAT)
target_compile_definitions(${_n} PRIVATE KELD_BENCH_RESOURCES="${PROJECT_SOURCE_DIR}/resources")
