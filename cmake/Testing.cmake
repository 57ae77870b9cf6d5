include(GoogleTest)

# orvandel_add_test(NAME SOURCES ... LIBS ...)
# One GoogleTest program per suite, registered with CTest and labelled with the
# program's name (ctest -L relay_test). Every test runs headless: SDL on its
# offscreen and dummy drivers, Qt on offscreen.
function(orvandel_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    ORVANDEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ORVANDEL_RUN_DIR="${ORVANDEL_RUN_DIR}"
    ORVANDEL_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/fixtures")
  # Through env rather than the ENVIRONMENT property: gtest_discover_tests
  # hands each element of a property's list on as an argument of its own, so
  # ENVIRONMENT would keep only the first variable.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "env;SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/xdg-runtime")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${ORVANDEL_RUN_DIR}
    PROPERTIES TIMEOUT 120 LABELS ${name})
endfunction()

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/xdg-runtime)
file(CHMOD ${CMAKE_BINARY_DIR}/xdg-runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
