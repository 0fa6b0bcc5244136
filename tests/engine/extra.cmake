# A small image for the module-image tests: the test copies it into a
# printer store and loads it through EngLoadImage.
add_library(engine_test_image MODULE ${CMAKE_CURRENT_LIST_DIR}/modules/test_image.c)
set_target_properties(engine_test_image PROPERTIES PREFIX ""
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-modules)
add_dependencies(test_engine engine_test_image)
# The font objects' tests check the engine against FreeType directly.
find_package(Freetype REQUIRED)
target_link_libraries(test_engine PRIVATE Freetype::Freetype)
