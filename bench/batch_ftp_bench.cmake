target_link_libraries(${_n} PRIVATE batch)
target_compile_definitions(${_n} PRIVATE KELD_BENCH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
