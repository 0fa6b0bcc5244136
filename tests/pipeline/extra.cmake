# A scripted add-on module for the peripheral-chain tests. It derives its
# peripheral from the driver's classes, which it takes from the test program
# that loads it: the program exports its symbols, the module links none.
add_library(pipeline_addon MODULE ${CMAKE_CURRENT_LIST_DIR}/modules/addon_peripheral_module.cpp)
target_include_directories(pipeline_addon PRIVATE
  ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/classlib/include ${CMAKE_SOURCE_DIR}/engine/include)
set_target_properties(pipeline_addon PROPERTIES PREFIX ""
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-modules)
if(TARGET test_pipeline)
  set_target_properties(test_pipeline PROPERTIES ENABLE_EXPORTS ON)
  add_dependencies(test_pipeline pipeline_addon)
endif()
