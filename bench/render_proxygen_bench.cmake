# Ours: the render manager's proxy generation with render machines running
# ffmpeg. The peer: one ffmpeg command line.
target_link_libraries(${_n} PRIVATE render)
target_compile_definitions(${_n} PRIVATE KELD_RESOURCES="${PROJECT_SOURCE_DIR}/resources")
