# cmake -DSOURCE_DIR=<tree> [-DBINARY_DIR=<build tree>] -P tests/layers/CheckIncludes.cmake
# Every #include of every source of ours, SDL's and Qt's among them, against
# the module map (IncludeRules.cmake). A folder of the map that holds no
# sources means the map is out of date.

cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/IncludeRules.cmake)

orvandel_include_faults(${SOURCE_DIR} faults SKIP ${BINARY_DIR})
foreach(folder ${orvandel_module_folders})
  list(TRANSFORM orvandel_source_patterns PREPEND ${SOURCE_DIR}/${folder}/ OUTPUT_VARIABLE patterns)
  file(GLOB files ${patterns})
  if(NOT files)
    list(APPEND faults "${folder}: no sources (the map is out of date)")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes against the module map:\n  ${text}")
endif()
