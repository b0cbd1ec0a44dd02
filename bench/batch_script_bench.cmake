find_library(SQLITE3_LIBRARY sqlite3 REQUIRED)
target_link_libraries(${_n} PRIVATE batch ${SQLITE3_LIBRARY})
