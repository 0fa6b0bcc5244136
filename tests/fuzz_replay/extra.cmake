# The corpus replay compiles every fuzz target (fuzz/*_fuzz.cpp) into
# test_fuzz_replay, each registering itself under its name.
if(TARGET test_fuzz_replay)
  foreach(name ${QV_FUZZ_TARGETS})
    target_sources(test_fuzz_replay PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/${name}_fuzz.cpp)
  endforeach()
  target_compile_definitions(test_fuzz_replay PRIVATE QV_FUZZ_REPLAY
    QV_FUZZ_CORPUS_DIR="${CMAKE_SOURCE_DIR}/fuzz/corpus")
  target_link_libraries(test_fuzz_replay PRIVATE qvfuzz_support qvfuzz_entries)
endif()
