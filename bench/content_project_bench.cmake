target_link_libraries(${_n} PRIVATE content db)
target_include_directories(${_n} PRIVATE ${PROJECT_SOURCE_DIR}/tests/content)
target_compile_definitions(${_n} PRIVATE KELD_BINARY="$<TARGET_FILE:keld>")
add_dependencies(${_n} keld)
