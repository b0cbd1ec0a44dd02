# Glyphs through FreeType, the list of installed fonts through fontconfig.
find_package(Freetype REQUIRED)
find_package(Fontconfig REQUIRED)
target_link_libraries(${name} PUBLIC Freetype::Freetype Fontconfig::Fontconfig)
