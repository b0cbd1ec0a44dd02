find_package(ZLIB REQUIRED)
target_link_libraries(${_n} PRIVATE ZLIB::ZLIB)
