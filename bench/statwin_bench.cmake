# The application resources the timeline is built from.
target_compile_definitions(${_n} PRIVATE KELD_BENCH_RESOURCES="${PROJECT_SOURCE_DIR}/resources")
