# The job harness plays jobs in-process through the host's job player and
# the driver module qvdrv.so, on printers made from the models.
if(TARGET test_order)
  target_link_libraries(test_order PRIVATE qvhost)
  target_include_directories(test_order PRIVATE ${CMAKE_SOURCE_DIR}/tests/host)
  add_dependencies(test_order qvdrv qvprint qvmodel)
endif()
