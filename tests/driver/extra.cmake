# Scripted plug-in modules for the extension tests, built from one source:
# one that hands out its entry points and one without QVExt_QueryInterface.
# The tests copy them into a scratch printer store's driver directory under
# the file names the settings give and find them through QV_BIN_DIR.
foreach(variant full noquery)
  add_library(driver_extension_${variant} MODULE ${CMAKE_CURRENT_LIST_DIR}/modules/extension_module.c)
  set_target_properties(driver_extension_${variant} PROPERTIES C_STANDARD 11)
  target_include_directories(driver_extension_${variant} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  set_target_properties(driver_extension_${variant} PROPERTIES PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-modules)
endforeach()
target_compile_definitions(driver_extension_full PRIVATE QV_WITH_QUERY)
add_dependencies(test_driver driver_extension_full driver_extension_noquery)

# The refused-job test plays a job through qvprint's job player on the
# driver linked into test_driver itself: the player opens the program as its
# driver module, so the program exports its symbols.
target_link_libraries(test_driver PRIVATE qvhost)
target_link_libraries(test_driver PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(test_driver PROPERTIES ENABLE_EXPORTS ON)
