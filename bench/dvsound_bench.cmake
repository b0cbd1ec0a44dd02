# The DV frame tools, and their peer: libavformat's DV demuxer used bare.
target_link_libraries(${_n} PRIVATE media)
