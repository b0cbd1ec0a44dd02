# What the version pane of the appearance editor shows: the system the
# program was built on.
target_compile_definitions(${name} PRIVATE
    KELD_BUILD_SYSTEM="${CMAKE_SYSTEM_NAME}"
    KELD_BUILD_KERNEL="${CMAKE_SYSTEM_VERSION}"
    KELD_BUILD_MACHINE="${CMAKE_SYSTEM_PROCESSOR}")
# Printed pages are written as PDF for the print service (print.cpp).
find_package(PkgConfig REQUIRED)
pkg_check_modules(KELD_CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(${name} PUBLIC PkgConfig::KELD_CAIRO)
