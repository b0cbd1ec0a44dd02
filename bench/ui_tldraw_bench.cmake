# The timeline element on the content client's local world, with the
# application resources its pane is built from.
target_link_libraries(${_n} PRIVATE ui_timeline content db)
target_include_directories(${_n} PRIVATE ${PROJECT_SOURCE_DIR}/tests/content)
target_compile_definitions(${_n} PRIVATE KELD_BENCH_RESOURCES="${PROJECT_SOURCE_DIR}/resources")
