# The tests whose threads share the driver: jobs played at once through one
# loaded driver module, one settings codec used by several threads. They
# are the programs tools/run-tests also builds and runs under
# ThreadSanitizer (QV_SANITIZE=thread builds only these).
if(TARGET test_threads)
  target_link_libraries(test_threads PRIVATE qvhost)
  target_include_directories(test_threads PRIVATE ${CMAKE_SOURCE_DIR}/tests/host ${CMAKE_SOURCE_DIR}/tests/framework)
  add_dependencies(test_threads qvdrv qvprint qvmodel)
endif()
