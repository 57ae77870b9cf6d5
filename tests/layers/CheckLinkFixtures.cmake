# cmake -DWORK_DIR=<scratch folder> [-DGENERATOR=<name>] -P tests/layers/CheckLinkFixtures.cmake
# Each way round the link rules, in the stand-in build of links/: the
# configuration must fail on it with the message given, and the stand-ins as
# the build links them must configure.

cmake_minimum_required(VERSION 3.25)

# what | CMake code | the error it must end in ("" for none)
set(cases
  "the layers as they are||"
  "a relay library on the relay link, as the session opener may be|add_library(orvandel_relay_opener INTERFACE)\ntarget_link_libraries(orvandel_relay_opener INTERFACE orvandel_relay_server orvandel_multiplayer)|"
  "a plain link|target_link_libraries(orvandel_game INTERFACE orvandel_platform)|orvandel_game must not use orvandel_platform"
  "a generator expression that holds|target_link_libraries(orvandel_game INTERFACE $<$<BOOL:1>:orvandel_platform>)|orvandel_game must not use orvandel_platform"
  "a generator expression that does not hold|target_link_libraries(orvandel_multiplayer INTERFACE $<$<BOOL:0>:orvandel_platform>)|orvandel_game must not use orvandel_platform"
  "through a target of no layer, linked only|add_library(extra INTERFACE)\ntarget_link_libraries(extra INTERFACE $<LINK_ONLY:orvandel_game_device>)\ntarget_link_libraries(orvandel_sprite_sheet INTERFACE extra)|orvandel_game must not use orvandel_game_device"
  "SDL's include path by hand|target_include_directories(orvandel_relay_server INTERFACE $<BUILD_INTERFACE:/usr/include/SDL2>)|orvandel_relay_server must not see /usr/include/SDL2"
  "SDL's library by hand|target_link_options(orvandel_keys INTERFACE -lSDL2)|must not see -lSDL2"
  "a folder of the tree on the include path|target_include_directories(orvandel_game INTERFACE \${CMAKE_SOURCE_DIR}/platform)|our headers are included from the source root"
  "a misspelt library, linked without orvandel_module|target_link_libraries(orvandel_relay_server INTERFACE orvandel_multiplayr)|orvandel_multiplayr which is not a target")

if(NOT GENERATOR)
  set(GENERATOR Ninja)
endif()
set(faults)
set(number 0)
foreach(entry ${cases})
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 what)
  list(GET fields 1 code)
  list(GET fields 2 error)
  math(EXPR number "${number} + 1")
  set(build ${WORK_DIR}/${number})
  file(REMOVE_RECURSE ${build})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/links -B ${build} -G ${GENERATOR} "-DCASE=${code}"
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE output)
  # CMake wraps its messages: the words count, not where the lines break.
  string(REGEX REPLACE "[ \t\n]+" " " flat "${output}")
  if(error STREQUAL "" AND NOT result EQUAL 0)
    list(APPEND faults "${what}: does not configure:\n${output}")
  elseif(NOT error STREQUAL "" AND result EQUAL 0)
    list(APPEND faults "${what}: configures")
  elseif(NOT error STREQUAL "" AND NOT flat MATCHES "${error}")
    list(APPEND faults "${what}: fails, but not with \"${error}\":\n${output}")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}")
endif()
