# The house clock, and its peer: the C library's clock_gettime.
target_link_libraries(${_n} PRIVATE devices comm)
