# The media data router, and its peer: libavutil's reference-counted buffers.
target_link_libraries(${_n} PRIVATE media)
