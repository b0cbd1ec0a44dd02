# The player server's status pushes to other stations; its peer is a plain
# send of the same bytes on the same pipes.
target_link_libraries(${_n} PRIVATE players)
