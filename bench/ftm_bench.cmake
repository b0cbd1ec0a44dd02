# The receiving station is keld itself.
target_link_libraries(${_n} PRIVATE comm)
target_compile_definitions(${_n} PRIVATE KELD_BINARY="$<TARGET_FILE:keld>")
add_dependencies(${_n} keld)
