# The layering check: a layer of the driver includes only its own headers and
# those of the layers below it. Run as
#
#   cmake -DSOURCE_DIR=<src> -DALLOW_LIST=<file> -P check_layers.cmake
#
# It reads every .h and .cpp file in SOURCE_DIR/<layer>/ and each
# `#include "<layer>/..."` in it; an include of a higher layer that no line
# of the allow-list permits is a violation, and so is a folder that has no
# place in the order. It lists every violation and fails when there is one.
#
# The allow-list has one exception a line: a pattern for the including file,
# a pattern for the included header (both relative to SOURCE_DIR, `*` stands
# for any part of one name) and the reason after a `#`. A line that permits
# nothing any more is a violation too, so the list shrinks with the code.

# From the bottom up. engine/ and classlib/ (the stand-ins) are below all.
# Folders joined by `|` are siblings of one rank: none of them may include
# another. The page filters sit directly above the driver and need no page
# language; the page languages sit above the Windows device; the entry
# points, which choose the Windows NT implementations and start every
# layer, are the top.
set(QV_LAYERS runtime framework platform fonts graphics pipeline driver filters winnt "pcl|pclxl|postscript" entry)

# The rank of folder `name` in QV_LAYERS, -1 when it has none.
function(layer_rank name out)
  set(rank 0)
  foreach(group IN LISTS QV_LAYERS)
    string(REPLACE "|" ";" members "${group}")
    list(FIND members "${name}" found)
    if(NOT found EQUAL -1)
      set(${out} ${rank} PARENT_SCOPE)
      return()
    endif()
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
endfunction()

if(SOURCE_DIR)
  get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
endif()
if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "check_layers: SOURCE_DIR names no folder: '${SOURCE_DIR}'")
endif()

# The allow-list as pairs of regular expressions.
set(allowed_files "")
set(allowed_headers "")
set(allowed_lines "")
set(allowed_used "")
if(ALLOW_LIST)
  file(STRINGS "${ALLOW_LIST}" lines)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" entry "${line}")
    string(STRIP "${entry}" entry)
    if(entry STREQUAL "")
      continue()
    endif()
    string(REGEX MATCHALL "[^ \t]+" parts "${entry}")
    list(LENGTH parts count)
    if(NOT count EQUAL 2)
      message(FATAL_ERROR "check_layers: ${ALLOW_LIST}: a line needs a file and a header pattern: '${line}'")
    endif()
    set(patterns "")
    foreach(part IN LISTS parts)
      string(REPLACE "." "\\." part "${part}")
      string(REPLACE "*" "[^/]*" part "${part}")
      list(APPEND patterns "^${part}$")
    endforeach()
    list(GET patterns 0 file_pattern)
    list(GET patterns 1 header_pattern)
    list(APPEND allowed_files "${file_pattern}")
    list(APPEND allowed_headers "${header_pattern}")
    list(APPEND allowed_lines "${entry}")
  endforeach()
endif()
list(LENGTH allowed_lines allowed_count)

set(violations "")
file(GLOB folders LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
list(SORT folders)
foreach(layer IN LISTS folders)
  if(NOT IS_DIRECTORY "${SOURCE_DIR}/${layer}")
    continue()
  endif()
  layer_rank("${layer}" layer_rank)
  if(layer_rank EQUAL -1)
    list(APPEND violations "${layer}/: a folder with no place in the layer order (add it to QV_LAYERS)")
    continue()
  endif()
  file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
  list(SORT sources)
  foreach(source IN LISTS sources)
    # Quoted and angle-bracket includes alike; a relative path ("../pcl/x.h")
    # is read from the including file's folder, so no spelling escapes.
    file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
    get_filename_component(source_dir "${source}" DIRECTORY)
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" header "${line}")
      if(header MATCHES "^\\.\\.?/")
        get_filename_component(resolved "${SOURCE_DIR}/${source_dir}/${header}" ABSOLUTE)
        file(RELATIVE_PATH header "${SOURCE_DIR}" "${resolved}")
      endif()
      string(REGEX MATCH "^[^/]+" target "${header}")
      layer_rank("${target}" target_rank)
      if(NOT header MATCHES "/" OR target_rank LESS layer_rank)
        continue()
      endif()
      if(target_rank EQUAL layer_rank AND target STREQUAL layer)
        continue()
      endif()
      set(permitted FALSE)
      if(allowed_count GREATER 0)
        math(EXPR last "${allowed_count} - 1")
        foreach(i RANGE ${last})
          list(GET allowed_files ${i} file_pattern)
          list(GET allowed_headers ${i} header_pattern)
          if(source MATCHES "${file_pattern}" AND header MATCHES "${header_pattern}")
            set(permitted TRUE)
            list(APPEND allowed_used ${i})
            break()
          endif()
        endforeach()
      endif()
      if(NOT permitted)
        if(target_rank EQUAL layer_rank)
          list(APPEND violations "${source} includes ${header}: ${layer} and ${target} are siblings")
        else()
          list(APPEND violations "${source} includes ${header}: ${layer} is below ${target}")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(allowed_count GREATER 0)
  math(EXPR last "${allowed_count} - 1")
  foreach(i RANGE ${last})
    list(FIND allowed_used ${i} found)
    if(found EQUAL -1)
      list(GET allowed_lines ${i} entry)
      list(APPEND violations "allow-list line '${entry}' permits nothing any more: remove it")
    endif()
  endforeach()
endif()

if(violations)
  list(LENGTH violations count)
  string(REPLACE ";" "\n  " listed "${violations}")
  message(FATAL_ERROR "layering: ${count} violation(s) of the order ${QV_LAYERS}:\n  ${listed}")
endif()
message(STATUS "layering: no layer includes a higher one")
