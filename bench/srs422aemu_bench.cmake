# The 9-pin VTR emulator's reply over a pseudo-terminal, and its peer: a
# bare read-and-write echo on a pseudo-terminal.
target_link_libraries(${_n} PRIVATE devices comm)
