# The video transcoder stream module, and its peer: libavcodec and
# libswscale called directly.
target_link_libraries(${_n} PRIVATE media)
