# The control-surface poll; its peer is a bare loop over the same values.
target_link_libraries(${_n} PRIVATE routers)
