# Resources: JSON source files (nlohmann-json, header only), PNG pictures
# (libpng, linked through the platform library), and where the source
# tree's resources/ folder is when none lies beside the program.
find_package(nlohmann_json REQUIRED)
target_link_libraries(${name} PUBLIC nlohmann_json::nlohmann_json)
# Only the one file that reads it, so the other objects stay the same in
# every clone.
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/core/resources.cpp PROPERTIES COMPILE_DEFINITIONS
    KELD_RESOURCE_DIR="${PROJECT_SOURCE_DIR}/resources")
