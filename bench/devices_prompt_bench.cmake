target_link_libraries(${_n} PRIVATE devices)
