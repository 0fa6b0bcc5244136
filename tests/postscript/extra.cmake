# The Type 1 download's outlines are held against FreeType's: only the test
# program links it.
find_package(Freetype REQUIRED)
target_link_libraries(test_postscript PRIVATE Freetype::Freetype)
