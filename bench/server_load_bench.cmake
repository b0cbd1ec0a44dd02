# The load test links PostgreSQL's client library for its peer run; without
# it the program runs the server's side alone.
pkg_check_modules(KELD_PQ IMPORTED_TARGET libpq)
if(KELD_PQ_FOUND)
    target_link_libraries(${_n} PRIVATE PkgConfig::KELD_PQ)
    target_compile_definitions(${_n} PRIVATE KELD_HAVE_LIBPQ=1)
endif()
target_link_libraries(${_n} PRIVATE db)
target_include_directories(${_n} PRIVATE ${PROJECT_SOURCE_DIR}/tests/content)
target_compile_definitions(${_n} PRIVATE KELD_BINARY="$<TARGET_FILE:keld>")
add_dependencies(${_n} keld)
