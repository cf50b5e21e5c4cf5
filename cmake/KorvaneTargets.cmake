# Shared helpers for our own targets: warnings, libraries, tests and benchmarks.
# Every target they make gets the build-speed settings of KorvaneBuildSpeed.cmake.

include(KorvaneBuildSpeed)

function(korvane_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(KORVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# korvane_add_library(NAME <target> [DEPS <targets...>])
# One static library per source folder; every .cpp and .h in the folder belongs to it.
function(korvane_add_library)
  cmake_parse_arguments(ARG "" "NAME" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT sources)
    # A library folder that has no code yet defines no target.
    return()
  endif()
  add_library(${ARG_NAME} STATIC ${sources})
  target_include_directories(${ARG_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
  korvane_target_warnings(${ARG_NAME})
  korvane_speed_up_target(${ARG_NAME})
endfunction()

# korvane_add_qtest(NAME <test> SOURCES <files...> LIBS <targets...>
#                   [GUI] [TIMEOUT <seconds>] [WRAPPER <command...>] [ENVIRONMENT <VAR=value...>])
# Builds one Qt Test executable and registers it with CTest. Every test runs in its own
# temporary home (see tests/support/KorvaneTestMain.h). GUI tests run on the offscreen platform.
# WRAPPER runs the test under another program, e.g. dbus-run-session.
function(korvane_add_qtest)
  cmake_parse_arguments(ARG "GUI" "NAME;TIMEOUT" "SOURCES;LIBS;WRAPPER;ENVIRONMENT" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE korvane_testsupport Qt6::Test ${ARG_LIBS})
  # A test that lists the store's fakes among its sources links their compiled part.
  if(ARG_SOURCES MATCHES "KorvaneStoreFakes\\.h")
    target_link_libraries(${ARG_NAME} PRIVATE korvane_store_fakes)
  endif()
  target_compile_definitions(${ARG_NAME} PRIVATE
    KORVANE_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    KORVANE_BIN_DIR="${KORVANE_BIN_DIR}")
  korvane_target_warnings(${ARG_NAME})
  # Marks a test for the shared precompiled headers (GCC gives them to tests only).
  set_target_properties(${ARG_NAME} PROPERTIES KORVANE_QTEST ON)
  # AUTOMOC's mocs_compilation.cpp holds moc's code for headers no source includes it for. A test
  # of .cpp files alone, none with a header of its name beside it, includes its own .moc, so the
  # file is empty; compiling it cost about half a second per test (with the sanitizers). A test
  # that lists a header keeps it.
  set(moc_headers OFF)
  foreach(source IN LISTS ARG_SOURCES)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    cmake_path(REPLACE_EXTENSION source LAST_ONLY .h OUTPUT_VARIABLE header)
    if(source MATCHES "\\.h$" OR EXISTS "${header}")
      set(moc_headers ON)
    endif()
  endforeach()
  if(NOT moc_headers)
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_autogen/mocs_compilation.cpp
      PROPERTIES HEADER_FILE_ONLY ON)
  endif()
  korvane_speed_up_target(${ARG_NAME})
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${ARG_NAME}>)
  set(env ${ARG_ENVIRONMENT})
  if(ARG_GUI)
    # A screen with room for every window at its own size (the offscreen platform's own screen
    # is 800 x 600, where windows are made smaller to fit).
    list(APPEND env "QT_QPA_PLATFORM=offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/support/offscreen-screen.json")
  endif()
  # Sanitizer run-time options (empty in a normal build), see KorvaneSanitizers.cmake.
  list(APPEND env ${KORVANE_SANITIZER_ENVIRONMENT})
  if(env)
    set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT "${env}")
  endif()
  if(ARG_TIMEOUT)
    # A test that needs a longer time-out is one of the long ones: CTest starts it early (the
    # cost counts until a run has recorded real durations), so it does not finish a run alone.
    korvane_test_timeout(${ARG_NAME} ${ARG_TIMEOUT})
    set_tests_properties(${ARG_NAME} PROPERTIES COST ${ARG_TIMEOUT})
  else()
    korvane_test_timeout(${ARG_NAME} 120)
  endif()
endfunction()

# korvane_test_timeout(<test> <seconds>)
# The time-out a test has in the normal build, scaled by KORVANE_TEST_TIME_FACTOR, so that an
# instrumented test keeps the same margin on a busy machine.
function(korvane_test_timeout test seconds)
  math(EXPR scaled "${seconds} * ${korvane_test_time_factor}")
  set_tests_properties(${test} PROPERTIES TIMEOUT ${scaled})
endfunction()

# korvane_add_benchmark(NAME <bench> SOURCES <files...> LIBS <targets...>)
# Benchmarks are built with everything else but are not registered as tests.
function(korvane_add_benchmark)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${ARG_NAME} PRIVATE benchmark::benchmark ${ARG_LIBS})
  set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  korvane_target_warnings(${ARG_NAME})
  korvane_speed_up_target(${ARG_NAME})
endfunction()

# korvane_add_fuzzer(NAME <target> SOURCES <files...> LIBS <targets...>)
# One libFuzzer target (KORVANE_FUZZ builds, and clang sanitizer builds). Its hand-written seeds live in
# fuzz/corpus/<target>/ and its dictionary, when it has one, in fuzz/dict/<target>.dict;
# scripts/fuzz runs every target it finds in the build's fuzz/ folder.
function(korvane_add_fuzzer)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS})
  # The target's own code is followed by the fuzzer too (in the fuzz configuration everything is).
  target_compile_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer-no-link)
  target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  korvane_target_warnings(${ARG_NAME})
  korvane_speed_up_target(${ARG_NAME})
endfunction()
