# The TrueType reader's tests use FreeType as their oracle; only the test
# program links it, the driver never does.
find_package(Freetype REQUIRED)
target_link_libraries(test_fonts PRIVATE Freetype::Freetype)
