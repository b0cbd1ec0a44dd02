# Ours: the wrapper writer through media file access. The peer: libavformat's QuickTime muxer.
find_package(PkgConfig REQUIRED)
pkg_check_modules(AVFORMAT REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
target_link_libraries(${_n} PRIVATE media PkgConfig::AVFORMAT)
