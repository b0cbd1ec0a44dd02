# Resources: JSON source files (nlohmann-json, header only), PNG pictures
# (libpng, linked through the platform library), and where the source
# tree's resources/ folder is when none lies beside the program.
find_package(nlohmann_json REQUIRED)
target_link_libraries(${name} PUBLIC nlohmann_json::nlohmann_json)
target_compile_definitions(${name} PRIVATE KELD_RESOURCE_DIR="${PROJECT_SOURCE_DIR}/resources")
