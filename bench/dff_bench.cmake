# Ours: media file access (the media folder). The peer: libavformat's muxer.
find_package(PkgConfig REQUIRED)
pkg_check_modules(AVFORMAT REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
target_link_libraries(${_n} PRIVATE media PkgConfig::AVFORMAT)
