# cmake -P tests/layers/CheckIncludeFixtures.cmake
# The include check over a small tree (includes/) of the ways round it: each
# file below must give exactly its fault, and Rules.cpp, which includes only
# what the map allows, none.

cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/IncludeRules.cmake)

set(expected
  # a path relative to the including file
  "game/RelativePath.cpp: ../platform/SpriteBatch.h (game/ does not use platform/)"
  "relay/GameBeside.cpp: ../game/Box.h (relay/ does not use game/)"
  # the source root, which every module's include path holds
  "relay/GameFromTheRoot.cpp: game/Box.h (relay/ does not use game/)"
  # a folder the map does not name, below a module or beside them
  "game/extra/SdlInANewFolder.cpp: SDL2/SDL.h (SDL is not for game/)"
  "engine/Engine.h: (engine/ is not in the module map)"
  "game/NewTopFolder.cpp: engine/Engine.h (engine/ is not in the module map)"
  # a path the check cannot follow
  "game/IncludeThroughAMacro.cpp: SPRITES (an include through a macro, which this check cannot read)"
  "game/OutsideTheTree.cpp: ../../outside.h (reaches outside the source tree)")

orvandel_include_faults(${CMAKE_CURRENT_LIST_DIR}/includes found)
set(missed ${expected})
list(REMOVE_ITEM missed ${found})
set(extra ${found})
list(REMOVE_ITEM extra ${expected})
if(missed OR extra)
  list(JOIN missed "\n  " missed)
  list(JOIN extra "\n  " extra)
  message(FATAL_ERROR "The include check missed:\n  ${missed}\nand reported besides:\n  ${extra}")
endif()
