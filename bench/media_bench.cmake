# The movie layer, and its peers: libavformat and libavcodec used bare.
target_link_libraries(${_n} PRIVATE media)
