# The movie layer's libraries beyond those the platform links: scaling and
# sound conversion.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KELD_AVX REQUIRED IMPORTED_TARGET libswscale libswresample)
target_link_libraries(${name} PUBLIC PkgConfig::KELD_AVX)
# The JPEG library (libjpeg-turbo) for the still-image codecs.
pkg_check_modules(KELD_JPEG REQUIRED IMPORTED_TARGET libjpeg)
target_link_libraries(${name} PUBLIC PkgConfig::KELD_JPEG)
