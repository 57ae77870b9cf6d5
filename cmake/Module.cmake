# orvandel_module(TARGET LIBS ...)
# A folder is one static library of every .cpp directly in it (files are picked
# up on their own, so adding one needs no edit here). A folder with only
# headers so far becomes an interface library.
function(orvandel_module target)
  cmake_parse_arguments(M "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(libs ${M_LIBS})
  foreach(lib ${libs})
    # A module is added after the modules it uses (see the top-level list); a
    # name that is no target yet is a mistake, not a library to look for.
    if(NOT TARGET ${lib})
      message(FATAL_ERROR "${target} uses ${lib}, which is not defined before it")
    endif()
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${libs})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${libs})
  endif()
endfunction()
