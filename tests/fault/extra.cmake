# The fault sweeps and the concurrent jobs play jobs in-process through the
# host's job player and the driver module qvdrv.so.
if(TARGET test_fault)
  target_link_libraries(test_fault PRIVATE qvhost)
  target_include_directories(test_fault PRIVATE ${CMAKE_SOURCE_DIR}/tests/host)
  add_dependencies(test_fault qvdrv qvprint qvmodel)
endif()
# The write sweep's printers with plug-in modules install the scripted
# test module of the driver tests.
if(TARGET test_fault AND TARGET driver_extension_full)
  add_dependencies(test_fault driver_extension_full)
endif()
