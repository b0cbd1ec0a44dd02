find_library(SQLITE3_LIBRARY sqlite3 REQUIRED)
target_link_libraries(${_n} PRIVATE events ${SQLITE3_LIBRARY})
target_compile_definitions(${_n} PRIVATE KELD_RESOURCES="${PROJECT_SOURCE_DIR}/resources")
