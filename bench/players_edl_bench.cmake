# Edit decision list export of 10,000 events; the peer writes the same
# bytes with a plain fwrite loop.
target_link_libraries(${_n} PRIVATE players)
