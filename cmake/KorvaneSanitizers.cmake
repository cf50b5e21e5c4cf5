# Instrumented builds: the whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer
# (KORVANE_SANITIZE), and the libFuzzer targets of fuzz/ (KORVANE_FUZZ, clang only). Both compile
# every one of our targets with the sanitizers; Qt and the other system libraries stay as Debian
# ships them, so only our code (and the inline library code it instantiates) is checked.
#
# A sanitizer build made with clang builds the fuzz targets too (KORVANE_SANITIZE_FUZZ_TARGETS):
# the sanitizers are the same, so only the libraries the targets read input with need libFuzzer's
# coverage hooks (korvane_fuzzed_library), and scripts/test fuzzes from that build instead of
# compiling those libraries a third time. Outside a fuzzer the hooks call the sanitizer runtime's
# empty defaults.

option(KORVANE_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KORVANE_FUZZ "Build the libFuzzer targets in fuzz/ (and only what they need); needs clang" OFF)

if(KORVANE_SANITIZE AND KORVANE_FUZZ)
  message(FATAL_ERROR "KORVANE_SANITIZE and KORVANE_FUZZ are separate configurations; choose one.")
endif()
include(CMakeDependentOption)
cmake_dependent_option(KORVANE_SANITIZE_FUZZ_TARGETS "With KORVANE_SANITIZE and clang, build the fuzz targets as well"
  ON "KORVANE_SANITIZE;CMAKE_CXX_COMPILER_ID STREQUAL \"Clang\"" OFF)

# Flags both instrumented builds share: undefined behaviour stops the program instead of printing
# and going on, frames stay walkable for readable reports, and libstdc++ checks its own
# preconditions (indexes, front() of an empty container, ...), which the sanitizers cannot see.
set(KORVANE_SANITIZER_COMPILE_FLAGS
  -fno-sanitize-recover=undefined
  -fno-omit-frame-pointer
  -D_GLIBCXX_ASSERTIONS)

if(KORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined ${KORVANE_SANITIZER_COMPILE_FLAGS})
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12's flow analysis misreads the instrumented code and reports std::optional members as
    # maybe used uninitialized; the normal build keeps the warning (as an error) for our code.
    add_compile_options(-Wno-maybe-uninitialized)
  else()
    # See the libFuzzer build below: libstdc++ 12's own deprecated call inside std::stable_sort.
    add_compile_options(-Wno-deprecated-declarations)
  endif()

  # Run-time options for every test (and the programs it starts, which inherit them).
  # LeakSanitizer stays on: it needs ptrace-free access to the process, which a plain container
  # gives. The suppression list holds only leaks that belong to Qt or system libraries.
  set(KORVANE_SANITIZER_SUPPRESSIONS ${PROJECT_SOURCE_DIR}/tests/sanitizers)
  set(KORVANE_SANITIZER_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:abort_on_error=0:halt_on_error=1"
    "LSAN_OPTIONS=suppressions=${KORVANE_SANITIZER_SUPPRESSIONS}/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  message(STATUS "Korvane: AddressSanitizer and UndefinedBehaviorSanitizer build")
endif()

# Instrumented tests run about three times slower than the normal build's (the stand-in service's
# test: 9 s normally, 25 s instrumented, twice that beside a build), so every time-out a test has,
# CTest's and the waits of the test support code, is that many times longer there. Tests read the
# factor from KORVANE_TEST_TIME_FACTOR (tests/support/KorvaneTestTime.h).
#
# The factor follows KORVANE_SANITIZE on every configure: a folder switched from one to the other
# must not keep the other's factor. Only a factor the person configuring gives
# (-DKORVANE_TEST_TIME_FACTOR=N) is kept; an empty value goes back to following the build.
set(KORVANE_TEST_TIME_FACTOR "" CACHE STRING
  "How many times longer every test time-out is; empty: 3 in a sanitizer build, else 1")
# Folders configured before the factor followed the build hold the default they were given then
# (with the description of that time), which is no choice of the person configuring.
get_property(korvane_time_factor_help CACHE KORVANE_TEST_TIME_FACTOR PROPERTY HELPSTRING)
if(korvane_time_factor_help STREQUAL "How many times longer every test time-out is (3 in a sanitizer build, else 1)")
  if(KORVANE_TEST_TIME_FACTOR MATCHES "^[13]$")
    set_property(CACHE KORVANE_TEST_TIME_FACTOR PROPERTY VALUE "")
  endif()
  set_property(CACHE KORVANE_TEST_TIME_FACTOR PROPERTY HELPSTRING
    "How many times longer every test time-out is; empty: 3 in a sanitizer build, else 1")
endif()
if(KORVANE_TEST_TIME_FACTOR STREQUAL "")
  if(KORVANE_SANITIZE)
    set(korvane_test_time_factor 3)
  else()
    set(korvane_test_time_factor 1)
  endif()
else()
  set(korvane_test_time_factor ${KORVANE_TEST_TIME_FACTOR})
endif()
if(NOT korvane_test_time_factor MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "KORVANE_TEST_TIME_FACTOR must be a whole number of at least 1, or empty")
endif()
list(APPEND KORVANE_SANITIZER_ENVIRONMENT "KORVANE_TEST_TIME_FACTOR=${korvane_test_time_factor}")

if(KORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KORVANE_FUZZ needs clang (libFuzzer), e.g. -DCMAKE_CXX_COMPILER=clang++-19.")
  endif()
  # Libraries carry the coverage hooks but not libFuzzer's main(); the targets in fuzz/ link it.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined ${KORVANE_SANITIZER_COMPILE_FLAGS})
  # libstdc++ 12 calls its own deprecated std::get_temporary_buffer inside std::stable_sort, and
  # clang 19 reports that against whoever sorts. Deprecated calls in our own code are still
  # caught by the normal (GCC) build, which keeps the warning and treats it as an error.
  add_compile_options(-Wno-deprecated-declarations)
  add_link_options(-fsanitize=address,undefined)
  message(STATUS "Korvane: libFuzzer build")
endif()

# A library a fuzz target links: in a sanitizer build that also builds the fuzz targets, it
# carries libFuzzer's coverage hooks (the fuzz configuration gives them to everything).
function(korvane_fuzzed_library target)
  if(KORVANE_SANITIZE_FUZZ_TARGETS AND TARGET ${target})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()
