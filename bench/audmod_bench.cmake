# The audio transcoder stream module, and its peer: libswresample and
# libavcodec called directly.
target_link_libraries(${_n} PRIVATE media)
