target_link_libraries(${_n} PRIVATE content db)
target_include_directories(${_n} PRIVATE ${PROJECT_SOURCE_DIR}/tests/content)
