find_package(LibXml2 REQUIRED)
target_link_libraries(${_n} PRIVATE batch LibXml2::LibXml2)
