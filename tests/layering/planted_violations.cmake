# Runs the layering check on small trees made here and on a copy of src/
# with a planted violation, and fails unless each run passes or fails as
# expected and names what it found.
#
#   cmake -DCHECKER=... -DALLOW_LIST=... -DSOURCE_DIR=<src> -DWORK_DIR=... -P planted_violations.cmake

set(failures "")

# Runs the checker on `tree` with `allow` (a file, or empty) and checks the
# outcome: `expect` is PASS or FAIL; `text`, when given, must be in the output.
function(expect_check name tree allow expect text)
  set(args -DSOURCE_DIR=${tree})
  if(allow)
    list(APPEND args -DALLOW_LIST=${allow})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} ${args} -P ${CHECKER}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(out "${out}${err}")
  string(REGEX REPLACE "[ \t\r\n]+" " " folded "${out}")
  if(expect STREQUAL "PASS" AND NOT rc EQUAL 0)
    set(failures "${failures}\n${name}: expected to pass, failed:\n${out}" PARENT_SCOPE)
  elseif(expect STREQUAL "FAIL" AND rc EQUAL 0)
    set(failures "${failures}\n${name}: expected to fail, passed:\n${out}" PARENT_SCOPE)
  elseif(NOT text STREQUAL "")
    string(FIND "${folded}" "${text}" at)
    if(at EQUAL -1)
      set(failures "${failures}\n${name}: '${text}' not in:\n${out}" PARENT_SCOPE)
    endif()
  endif()
endfunction()

# A tree of `case` from pairs "path|first include" (empty include: none).
function(make_tree case)
  set(root ${WORK_DIR}/${case})
  file(REMOVE_RECURSE ${root})
  foreach(entry IN LISTS ARGN)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 path)
    list(GET parts 1 header)
    file(WRITE ${root}/${path} "// planted\n#include \"${header}\"\n#include <vector>\n")
  endforeach()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(clean "runtime/heap.h|engine/ddi.h" "runtime/heap.cpp|runtime/heap.h" "framework/object.cpp|runtime/heap.h"
          "pcl/pjl.cpp|framework/object.h" "winnt/device_nt.h|driver/device.h")

make_tree(clean ${clean})
expect_check("a tree in order" ${WORK_DIR}/clean "" PASS "no layer includes a higher one")

make_tree(upward ${clean} "runtime/lock.cpp|framework/object.h")
expect_check("runtime includes framework" ${WORK_DIR}/upward "" FAIL
  "runtime/lock.cpp includes framework/object.h: runtime is below framework")

make_tree(upward_header ${clean} "graphics/state.h|pcl/pcl5e.h")
expect_check("a header includes a page language" ${WORK_DIR}/upward_header "" FAIL
  "graphics/state.h includes pcl/pcl5e.h: graphics is below pcl")

file(WRITE ${WORK_DIR}/allowed.txt "# a reason\nruntime/lock.cpp  framework/*.h  # why it may\n")
expect_check("an allowed exception" ${WORK_DIR}/upward ${WORK_DIR}/allowed.txt PASS "")
expect_check("an exception nothing uses" ${WORK_DIR}/clean ${WORK_DIR}/allowed.txt FAIL
  "allow-list line 'runtime/lock.cpp framework/*.h' permits nothing any more")

make_tree(sibling ${clean} "pclxl/stream.cpp|pcl/pcl_stream.h")
expect_check("one page language includes another" ${WORK_DIR}/sibling "" FAIL
  "pclxl/stream.cpp includes pcl/pcl_stream.h: pclxl and pcl are siblings")

make_tree(sibling_down ${clean} "pcl/pcl5e.cpp|postscript/post_script.h")
expect_check("PCL includes PostScript" ${WORK_DIR}/sibling_down "" FAIL
  "pcl/pcl5e.cpp includes postscript/post_script.h: pcl and postscript are siblings")

make_tree(filter_language ${clean} "filters/nup.cpp|pcl/pcl5e.h")
expect_check("a filter includes a page language" ${WORK_DIR}/filter_language "" FAIL
  "filters/nup.cpp includes pcl/pcl5e.h: filters is below pcl")

# Other spellings of an include: angle brackets, a path relative to the
# including file's folder (one that stays in the layer is fine).
make_tree(spelled_angle ${clean})
file(WRITE ${WORK_DIR}/spelled_angle/pclxl/text.cpp "#include <pcl/pcl5e.h>\n")
expect_check("a page language includes another in angle brackets" ${WORK_DIR}/spelled_angle "" FAIL
  "pclxl/text.cpp includes pcl/pcl5e.h: pclxl and pcl are siblings")
make_tree(spelled_relative ${clean})
file(WRITE ${WORK_DIR}/spelled_relative/filters/nup.cpp "#include \"../postscript/post_script.h\"\n")
expect_check("a filter includes a page language by a relative path" ${WORK_DIR}/spelled_relative "" FAIL
  "filters/nup.cpp includes postscript/post_script.h: filters is below postscript")
make_tree(spelled_own ${clean})
file(WRITE ${WORK_DIR}/spelled_own/pcl/pcl5e.cpp "#include \"../pcl/pjl.h\"\n#include \"./pcl5e.h\"\n#include \"../framework/object.h\"\n")
expect_check("relative includes of the own layer and a lower one" ${WORK_DIR}/spelled_own "" PASS "")

make_tree(filter_device ${clean} "filters/nup.cpp|driver/device.h" "filters/scale.h|pipeline/peripheral.h")
expect_check("a filter over the device and the pipeline" ${WORK_DIR}/filter_device "" PASS "")

make_tree(device_entry ${clean} "winnt/device_nt.cpp|entry/entry_points.h")
expect_check("the Windows device calls back into the entry points" ${WORK_DIR}/device_entry "" FAIL
  "winnt/device_nt.cpp includes entry/entry_points.h: winnt is below entry")

make_tree(stranger ${clean} "extras/thing.h|runtime/heap.h")
expect_check("a folder outside the order" ${WORK_DIR}/stranger "" FAIL "extras/: a folder with no place")

# The driver's own tree with one planted include: the framework's root
# includes the PJL writer.
file(COPY ${SOURCE_DIR}/ DESTINATION ${WORK_DIR}/src)
file(APPEND ${WORK_DIR}/src/framework/object.h "\n#include \"pcl/pjl.h\"\n")
expect_check("a violation planted in src/" ${WORK_DIR}/src ${ALLOW_LIST} FAIL
  "framework/object.h includes pcl/pjl.h: framework is below pcl")

# The driver's own tree with a page language planted in another and in a
# filter.
file(REMOVE_RECURSE ${WORK_DIR}/src)
file(COPY ${SOURCE_DIR}/ DESTINATION ${WORK_DIR}/src)
file(APPEND ${WORK_DIR}/src/postscript/post_script.cpp "\n#include \"pcl/pcl_stream.h\"\n")
file(WRITE ${WORK_DIR}/src/filters/planted_filter.cpp "#include \"driver/device.h\"\n#include \"pcl/pcl5e.h\"\n")
expect_check("a page language planted in src/" ${WORK_DIR}/src ${ALLOW_LIST} FAIL
  "postscript/post_script.cpp includes pcl/pcl_stream.h: postscript and pcl are siblings")
expect_check("a page language planted in a filter of src/" ${WORK_DIR}/src ${ALLOW_LIST} FAIL
  "filters/planted_filter.cpp includes pcl/pcl5e.h: filters is below pcl")
expect_check("src/ as it is" ${SOURCE_DIR} ${ALLOW_LIST} PASS "")

file(REMOVE_RECURSE ${WORK_DIR})
if(failures)
  message(FATAL_ERROR "layering check:${failures}")
endif()
message(STATUS "layering check: every planted violation found")
