# The host tests play jobs in-process too: the job reader, the job player and
# the printer command are compiled into test_host (qvprint's main is not),
# and the player loads the driver module qvdrv.so from the build's bin folder.
if(TARGET test_host)
  target_sources(test_host PRIVATE
    ${CMAKE_SOURCE_DIR}/host/job_description.cpp
    ${CMAKE_SOURCE_DIR}/host/image_file.cpp
    ${CMAKE_SOURCE_DIR}/host/job_player.cpp
    ${CMAKE_SOURCE_DIR}/host/job_devmode.cpp
    ${CMAKE_SOURCE_DIR}/host/driver_module.cpp
    ${CMAKE_SOURCE_DIR}/host/entry_names.cpp
    ${CMAKE_SOURCE_DIR}/host/printer_command.cpp)
  target_include_directories(test_host PRIVATE ${CMAKE_SOURCE_DIR}/host)
  target_link_libraries(test_host PRIVATE PNG::PNG JPEG::JPEG ${CMAKE_DL_LIBS})
  add_dependencies(test_host qvdrv qvprint qvmodel)
endif()
