# The soft-font tests rebuild downloaded TrueType fonts and render them with
# FreeType next to the original; only the test program links it.
find_package(Freetype REQUIRED)
target_link_libraries(test_pcl PRIVATE Freetype::Freetype)
