# The host tests play jobs in-process too: the job reader, the job player and
# the printer command are compiled into test_host (qvprint's main is not),
# and the player loads the driver module qvdrv.so from the build's bin folder.
if(TARGET test_host)
  target_link_libraries(test_host PRIVATE qvhost)
  add_dependencies(test_host qvdrv qvprint qvmodel)
endif()
# The text tests compare the glyphs of downloaded fonts with FreeType's.
if(TARGET test_host)
  find_package(Freetype REQUIRED)
  target_link_libraries(test_host PRIVATE Freetype::Freetype)
endif()
# The plug-in module tests install the scripted test module of the driver
# tests into a printer store.
if(TARGET test_host AND TARGET driver_extension_full)
  add_dependencies(test_host driver_extension_full)
endif()
# The open-failure sweep runs qvprint with a library put before the C
# library that fails every open from a chosen one on (EMFILE). Such a
# library cannot come before a sanitizer's run time, so the sanitizer
# builds leave it out and the sweep skips there.
if(TARGET test_host AND NOT QV_SANITIZE)
  add_library(qvtest_open_failures SHARED ${CMAKE_SOURCE_DIR}/tests/support/open_failure_shim.c)
  target_link_libraries(qvtest_open_failures PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(test_host qvtest_open_failures)
endif()
