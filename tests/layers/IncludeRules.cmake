# The module map of docs/ARCHITECTURE.md as the include check reads it, and
# the check itself, for scripts (cmake -P) to include:
#   orvandel_include_faults(ROOT OUT [SKIP DIRECTORY...])
# sets OUT to one line for each include of a source under ROOT that the map
# does not allow. The targets' links already keep SDL's and Qt's include
# paths from the rules; this also catches what a path of the system finds on
# its own (<SDL2/SDL.h>) and a platform header beyond the keyboard state in
# the rules or the relay link.

# folder | folders, headers and include macros it may use | SDL | Qt
# A folder below one of these follows it (game/extra/ is game/), and so do
# the headers in it; a top-level folder the map does not name holds no
# source of ours.
set(orvandel_module_map
  "platform|platform|SDL|"
  "multiplayer|multiplayer platform/Keyboard.h platform/VirtualKeys.h||"
  "game/sheet|game/sheet||"
  "game|game game/sheet multiplayer platform/Keyboard.h platform/VirtualKeys.h||"
  "game/device|game/device game game/sheet multiplayer platform||"
  "game/program|game/program game/device game game/sheet multiplayer platform|SDL|"
  "relay|relay relay/opener||"
  "relay/opener|relay/opener multiplayer||"
  "launcher|launcher multiplayer||Qt"
  "launcher/program|launcher/program launcher multiplayer||Qt"
  "tools|tools game game/sheet multiplayer platform/SdlHandles.h platform/SpriteFontFormat.h FT_FREETYPE_H|SDL|"
  "cmake|cmake||")
# Outside the picture: they may include anything, and nothing of ours
# includes them.
set(orvandel_outside_folders tests bench)
set(orvandel_source_patterns *.h *.hh *.hpp *.inl *.ipp *.c *.cc *.cpp *.cxx)

set(orvandel_module_folders)
foreach(entry ${orvandel_module_map})
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 folder)
  list(GET fields 1 allowed)
  list(GET fields 2 "orvandel_sdl_${folder}")
  list(GET fields 3 "orvandel_qt_${folder}")
  separate_arguments("orvandel_allowed_${folder}" UNIX_COMMAND "${allowed}")
  list(APPEND orvandel_module_folders ${folder})
endforeach()

# The folder of the map that a file (a path from the root) belongs to, or "".
function(orvandel_module_of path out)
  cmake_path(GET path PARENT_PATH folder)
  while(folder)
    if(folder IN_LIST orvandel_module_folders)
      set(${out} ${folder} PARENT_SCOPE)
      return()
    endif()
    cmake_path(GET folder PARENT_PATH folder)
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()

# The fault of one include line of the file where (a path from root) in
# folder, or "".
function(orvandel_include_fault root where folder line out)
  set(${out} "" PARENT_SCOPE)
  set(allowed ${orvandel_allowed_${folder}})
  string(REGEX REPLACE "^[ \t]*#[ \t]*include(_next)?[ \t]*" "" rest "${line}")
  if(rest MATCHES "^[<\"]([^>\"]*)([>\"])")
    set(header "${CMAKE_MATCH_1}")
    set(quoted "${CMAKE_MATCH_2}")
  else()
    string(REGEX MATCH "^[A-Za-z_][A-Za-z0-9_]*" macro "${rest}")
    if(NOT macro OR NOT macro IN_LIST allowed)
      set(${out} "${where}: ${rest} (an include through a macro, which this check cannot read)" PARENT_SCOPE)
    endif()
    return()
  endif()

  if(header MATCHES "(^|/)SDL2/" OR header MATCHES "(^|/)SDL[^/]*$")
    if(NOT orvandel_sdl_${folder})
      set(${out} "${where}: ${header} (SDL is not for ${folder}/)" PARENT_SCOPE)
    endif()
    return()
  endif()
  if(header MATCHES "(^|/)Q[A-Za-z]+(/|$)")
    if(NOT orvandel_qt_${folder})
      set(${out} "${where}: ${header} (Qt is not for ${folder}/)" PARENT_SCOPE)
    endif()
    return()
  endif()

  # As the compiler looks: a quoted path beside the including file first,
  # then from the include directories, of which the source root is our one.
  set(path "${header}")
  if(quoted STREQUAL "\"")
    cmake_path(GET where PARENT_PATH beside)
    cmake_path(APPEND beside "${header}")
    cmake_path(NORMAL_PATH beside)
    if(EXISTS "${root}/${beside}" OR header MATCHES "^\\.\\.?/")
      set(path "${beside}")
    endif()
  endif()
  cmake_path(NORMAL_PATH path)
  if(IS_ABSOLUTE "${path}" OR path MATCHES "^\\.\\.(/|$)")
    set(${out} "${where}: ${header} (reaches outside the source tree)" PARENT_SCOPE)
    return()
  endif()
  string(REGEX MATCH "^[^/]+" top "${path}")
  if(NOT path MATCHES "/" OR NOT IS_DIRECTORY "${root}/${top}")
    return() # not ours: the standard library, Boost, fmt and the like
  endif()
  orvandel_module_of("${path}" used)
  if(top IN_LIST orvandel_outside_folders)
    set(used ${top})
  elseif(NOT used)
    set(${out} "${where}: ${header} (${top}/ is not in the module map)" PARENT_SCOPE)
    return()
  endif()
  if(NOT used IN_LIST allowed AND NOT path IN_LIST allowed)
    set(${out} "${where}: ${header} (${folder}/ does not use ${used}/)" PARENT_SCOPE)
  endif()
endfunction()

function(orvandel_include_faults root out)
  cmake_parse_arguments(A "" "" "SKIP" ${ARGN})
  set(faults)
  file(GLOB tops LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
  foreach(top ${tops})
    # Build trees (in the source tree or beside it) hold generated sources.
    if(NOT IS_DIRECTORY ${root}/${top} OR top MATCHES "^\\." OR top IN_LIST orvandel_outside_folders OR
       EXISTS ${root}/${top}/CMakeCache.txt)
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH top BASE_DIRECTORY ${root} NORMALIZE OUTPUT_VARIABLE absolute)
    if(absolute IN_LIST A_SKIP)
      continue()
    endif()
    list(TRANSFORM orvandel_source_patterns PREPEND ${root}/${top}/ OUTPUT_VARIABLE patterns)
    file(GLOB_RECURSE files RELATIVE ${root} ${patterns})
    list(SORT files)
    foreach(where ${files})
      orvandel_module_of("${where}" folder)
      if(NOT folder)
        list(APPEND faults "${where}: (${top}/ is not in the module map)")
        continue()
      endif()
      file(STRINGS ${root}/${where} lines REGEX "^[ \t]*#[ \t]*include")
      foreach(line ${lines})
        orvandel_include_fault(${root} ${where} ${folder} "${line}" fault)
        if(fault)
          list(APPEND faults "${fault}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${out} "${faults}" PARENT_SCOPE)
endfunction()
