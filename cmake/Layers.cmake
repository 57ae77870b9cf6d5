# The layers of docs/ARCHITECTURE.md as the configuration holds them. Included
# once from the top-level CMakeLists.txt, before the modules: the checks below
# run when every CMakeLists.txt has been read, so a link added anywhere, in
# any order, counts.

# A name in target_link_libraries that is no target is a mistake (a misspelt
# library, a module named before it is added), not a system library to look
# for: the configuration fails on it, whichever CMakeLists.txt links it.
set(CMAKE_LINK_LIBRARIES_ONLY_TARGETS ON)

# orvandel_property_items(TARGET OUT PROPERTY...)
# The names in TARGET's values of each PROPERTY, generator expressions taken
# apart: `$<$<BOOL:0>:lib>` gives lib, whichever way its condition goes, since
# a rule that holds only while a condition stays false is no rule. The words
# of the expressions themselves (BOOL, LINK_ONLY) come out too, and name no
# target of ours.
function(orvandel_property_items target out)
  set(items)
  foreach(property ${ARGN})
    get_target_property(values ${target} ${property})
    if(NOT values)
      continue()
    endif()
    foreach(value ${values})
      string(REPLACE "::" "@@" value "${value}")
      string(REGEX REPLACE "[$<>:,]" ";" value "${value}")
      string(REPLACE "@@" "::" value "${value}")
      list(APPEND items ${value})
    endforeach()
  endforeach()
  list(REMOVE_ITEM items "")
  set(${out} ${items} PARENT_SCOPE)
endfunction()

# orvandel_forbid_links(TARGET PATTERN...)
# Fails the configuration when TARGET, or anything it links, directly or
# through other targets, matches one of the regular expressions: include
# directories and link options come only through linked targets, so a target
# that links no SDL or Qt target cannot compile an SDL or Qt include
# (`#include <SDL.h>` does not find the header) nor link SDL or Qt. Its own
# include directories, link options and compile options are checked too,
# against a path or a flag added by hand.
function(orvandel_forbid_links target)
  set(patterns ${ARGN})
  set(seen)
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    foreach(pattern ${patterns})
      if(current MATCHES "${pattern}")
        message(FATAL_ERROR "${target} must not use ${current} (the layers: see docs/ARCHITECTURE.md)")
      endif()
    endforeach()
    if(NOT TARGET ${current})
      continue()
    endif()
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND pending ${aliased})
    endif()
    get_target_property(type ${current} TYPE)
    set(links INTERFACE_LINK_LIBRARIES)
    set(others INTERFACE_INCLUDE_DIRECTORIES INTERFACE_LINK_OPTIONS INTERFACE_COMPILE_OPTIONS)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND links LINK_LIBRARIES)
      list(APPEND others INCLUDE_DIRECTORIES LINK_OPTIONS COMPILE_OPTIONS)
    endif()
    orvandel_property_items(${current} linked ${links})
    list(APPEND pending ${linked})
    orvandel_property_items(${current} used ${others})
    foreach(item ${used})
      foreach(pattern ${patterns})
        if(item MATCHES "${pattern}")
          message(FATAL_ERROR "${target} must not see ${item} (through ${current})")
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()

# orvandel_forbid_include_roots(DIRECTORY)
# Our headers are included by their path from the source root: a target of
# DIRECTORY or below whose include directories reach into a folder of the
# tree (platform/, say) would let `#include "SpriteBatch.h"` past the include
# check, which reads a path from the root.
function(orvandel_forbid_include_roots directory)
  get_directory_property(targets DIRECTORY ${directory} BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    orvandel_property_items(${target} paths INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
    foreach(path ${paths})
      cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${path}" NORMALIZE in_tree)
      cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${path}" NORMALIZE in_build)
      cmake_path(COMPARE "${path}" EQUAL "${CMAKE_SOURCE_DIR}" at_root)
      if(in_tree AND NOT in_build AND NOT at_root)
        message(FATAL_ERROR "${target} includes from ${path}: our headers are included from the source root")
      endif()
    endforeach()
  endforeach()
  get_directory_property(subdirectories DIRECTORY ${directory} SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    orvandel_forbid_include_roots(${subdirectory})
  endforeach()
endfunction()

# The game's rules, the relay link and the relay are free of SDL, Qt and the
# platform layer.
function(orvandel_check_layers)
  set(ui_libraries "^Qt6" "^orvandel_(platform|game_device|program|launcher)$" "SDL2" "qt6")
  foreach(target orvandel_game orvandel_sprite_sheet orvandel_multiplayer orvandel_keys orvandel_relay_server
                 orvandel_relay_opener)
    orvandel_forbid_links(${target} ${ui_libraries})
  endforeach()
  orvandel_forbid_include_roots(${CMAKE_SOURCE_DIR})
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL orvandel_check_layers)
