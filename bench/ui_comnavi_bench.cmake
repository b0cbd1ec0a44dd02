# The content navigator on a real server over loopback (keld, started
# here), with the application resources its window is built from.
target_link_libraries(${_n} PRIVATE ui_content content db)
target_compile_definitions(${_n} PRIVATE KELD_BINARY="$<TARGET_FILE:keld>"
                                         KELD_BENCH_RESOURCES="${PROJECT_SOURCE_DIR}/resources")
add_dependencies(${_n} keld)
