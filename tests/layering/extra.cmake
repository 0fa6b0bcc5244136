# The layering check over src/ (tools/layering/), and a check that it fails
# on planted violations.
set(QV_LAYERING_DIR ${CMAKE_SOURCE_DIR}/tools/layering)
add_test(NAME layering COMMAND ${CMAKE_COMMAND}
  -DSOURCE_DIR=${CMAKE_SOURCE_DIR}/src
  -DALLOW_LIST=${QV_LAYERING_DIR}/allowed_includes.txt
  -P ${QV_LAYERING_DIR}/check_layers.cmake)
add_test(NAME layering_planted COMMAND ${CMAKE_COMMAND}
  -DCHECKER=${QV_LAYERING_DIR}/check_layers.cmake
  -DALLOW_LIST=${QV_LAYERING_DIR}/allowed_includes.txt
  -DSOURCE_DIR=${CMAKE_SOURCE_DIR}/src
  -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/layering_trees
  -P ${CMAKE_CURRENT_LIST_DIR}/planted_violations.cmake)
