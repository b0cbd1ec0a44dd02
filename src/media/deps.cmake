# The movie layer's libraries beyond those the platform links: scaling and
# sound conversion.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KELD_AVX REQUIRED IMPORTED_TARGET libswscale libswresample)
target_link_libraries(${name} PUBLIC PkgConfig::KELD_AVX)
