# The value-point tracks; their peers are the standard library's bisection
# and a plain byte-swapping copy.
target_link_libraries(${_n} PRIVATE routers)
