# The fault sweeps and the concurrent jobs play jobs in-process through the
# host's job player and the driver module qvdrv.so.
if(TARGET test_fault)
  target_sources(test_fault PRIVATE
    ${CMAKE_SOURCE_DIR}/host/job_description.cpp
    ${CMAKE_SOURCE_DIR}/host/image_file.cpp
    ${CMAKE_SOURCE_DIR}/host/job_devmode.cpp
    ${CMAKE_SOURCE_DIR}/host/job_player.cpp
    ${CMAKE_SOURCE_DIR}/host/driver_module.cpp
    ${CMAKE_SOURCE_DIR}/host/entry_names.cpp
    ${CMAKE_SOURCE_DIR}/host/printer_command.cpp)
  target_include_directories(test_fault PRIVATE ${CMAKE_SOURCE_DIR}/host ${CMAKE_SOURCE_DIR}/tests/host)
  target_link_libraries(test_fault PRIVATE PNG::PNG JPEG::JPEG ${CMAKE_DL_LIBS})
  add_dependencies(test_fault qvdrv qvprint qvmodel)
endif()
