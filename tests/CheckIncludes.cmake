# cmake -DSOURCE_DIR=<tree> -P tests/CheckIncludes.cmake
# Every #include of our own headers and of SDL or Qt, folder by folder, against
# the module map of docs/ARCHITECTURE.md. The targets' links already keep SDL's
# and Qt's include paths from the rules; this also catches what a path of the
# system finds on its own (<SDL2/SDL.h>) and a platform header beyond the
# keyboard state in the rules or the relay link.

cmake_minimum_required(VERSION 3.25)

# folder | folders and headers it may include | SDL | Qt
set(module_map
  "platform|platform|SDL|"
  "multiplayer|multiplayer platform/Keyboard.h platform/VirtualKeys.h||"
  "game/sheet|game/sheet||"
  "game|game game/sheet multiplayer platform/Keyboard.h platform/VirtualKeys.h||"
  "game/device|game/device game game/sheet multiplayer platform||"
  "game/program|game/program game/device game game/sheet multiplayer platform|SDL|"
  "relay|relay||"
  "launcher|launcher multiplayer||Qt"
  "launcher/program|launcher/program launcher multiplayer||Qt"
  "tools|tools game game/sheet multiplayer platform/SdlHandles.h platform/SpriteFontFormat.h|SDL|")

set(faults)
foreach(entry ${module_map})
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 folder)
  list(GET fields 1 allowed)
  list(GET fields 2 sdl)
  list(GET fields 3 qt)
  separate_arguments(allowed)
  file(GLOB files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  if(NOT files)
    list(APPEND faults "${folder}: no sources (the map is out of date)")
  endif()
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" header "${line}")
      cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE where)
      if(header MATCHES "^(SDL2/)?SDL")
        if(NOT sdl)
          list(APPEND faults "${where}: ${header} (SDL is not for ${folder}/)")
        endif()
      elseif(header MATCHES "^(qt6/)?Q[A-Za-z]+(/|$)")
        if(NOT qt)
          list(APPEND faults "${where}: ${header} (Qt is not for ${folder}/)")
        endif()
      elseif(header MATCHES "^(platform|multiplayer|game|relay|launcher|tools)/")
        cmake_path(GET header PARENT_PATH header_folder)
        if(NOT header_folder IN_LIST allowed AND NOT header IN_LIST allowed)
          list(APPEND faults "${where}: ${header} (${folder}/ does not use ${header_folder}/)")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes against the module map:\n  ${text}")
endif()
