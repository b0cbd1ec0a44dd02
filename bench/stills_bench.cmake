# Ours: the still-image codecs (the media folder). The peers: the JPEG
# library's stdio source and FFmpeg's GIF encoder.
find_package(PkgConfig REQUIRED)
pkg_check_modules(AVCODEC REQUIRED IMPORTED_TARGET libavcodec libavutil)
target_link_libraries(${_n} PRIVATE media PkgConfig::AVCODEC)
