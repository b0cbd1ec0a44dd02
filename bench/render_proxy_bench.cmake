# The proxy display items, and their peer: the ffmpeg command line.
target_link_libraries(${_n} PRIVATE render content)
target_compile_definitions(${_n} PRIVATE KELD_RESOURCES="${PROJECT_SOURCE_DIR}/resources")
