# Build facts compiled into the model library (see src/model/KorvaneBundleInfo.h). Each can be given
# on the cmake command line; left empty, the version is the project's, the commit is asked of git
# when the source tree is a checkout, the date is the configure time (SOURCE_DATE_EPOCH when set),
# and the others are left out, so the application shows its fallbacks for them.

set(KORVANE_BUILD_NUMBER "" CACHE STRING "Build number shown beside the version")
set(KORVANE_BUILD_ID "" CACHE STRING "12 hexadecimal digits naming this build; empty derives it from the commit")
set(KORVANE_BUILD_COMMIT "" CACHE STRING "Source commit of this build; empty asks git at configure time")
set(KORVANE_BUILD_DATE "" CACHE STRING "Build date; empty uses the configure time")
set(KORVANE_BUILD_CHANNEL "dev" CACHE STRING "Release channel of this build")
set(KORVANE_SITE_URL "" CACHE STRING "Product web site address; empty uses the built-in one")

# The commit checked out in the source tree, or empty when git or a checkout is missing.
# Configuring again is arranged for when HEAD moves, so a new commit reaches the next build.
function(korvane_git_commit out)
  set(${out} "" PARENT_SCOPE)
  find_package(Git QUIET)
  if(NOT GIT_FOUND)
    return()
  endif()
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --verify --quiet HEAD
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    RESULT_VARIABLE result OUTPUT_VARIABLE commit ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    return()
  endif()
  set(watched HEAD packed-refs)
  execute_process(COMMAND "${GIT_EXECUTABLE}" symbolic-ref --quiet HEAD
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    RESULT_VARIABLE result OUTPUT_VARIABLE branch_ref ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(result EQUAL 0)
    list(APPEND watched "${branch_ref}")
  endif()
  foreach(name IN LISTS watched)
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --git-path "${name}"
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      RESULT_VARIABLE result OUTPUT_VARIABLE path ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(result EQUAL 0)
      get_filename_component(path "${path}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
      if(EXISTS "${path}")
        set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
      endif()
    endif()
  endforeach()
  set(${out} "${commit}" PARENT_SCOPE)
endfunction()

# The text as a C string body of hexadecimal byte escapes ("\x61\x62"), so that quotes,
# backslashes or line breaks in a fact cannot change the generated code.
function(korvane_c_escaped out text)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  set(${out} "${escaped}" PARENT_SCOPE)
endfunction()

# Generates the source file that holds the facts and adds it to the target.
function(korvane_add_build_facts target)
  set(commit "${KORVANE_BUILD_COMMIT}")
  if(commit STREQUAL "")
    korvane_git_commit(commit)
  endif()
  set(date "${KORVANE_BUILD_DATE}")
  if(date STREQUAL "")
    string(TIMESTAMP date "%Y-%m-%dT%H:%M:%SZ" UTC)
  endif()
  korvane_c_escaped(KORVANE_FACT_VERSION "${PROJECT_VERSION}")
  korvane_c_escaped(KORVANE_FACT_BUILD_NUMBER "${KORVANE_BUILD_NUMBER}")
  korvane_c_escaped(KORVANE_FACT_BUILD_ID "${KORVANE_BUILD_ID}")
  korvane_c_escaped(KORVANE_FACT_BUILD_COMMIT "${commit}")
  korvane_c_escaped(KORVANE_FACT_BUILD_DATE "${date}")
  korvane_c_escaped(KORVANE_FACT_BUILD_CHANNEL "${KORVANE_BUILD_CHANNEL}")
  korvane_c_escaped(KORVANE_FACT_SITE_URL "${KORVANE_SITE_URL}")
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/KorvaneBundleInfo.cpp")
  configure_file("${CMAKE_CURRENT_SOURCE_DIR}/KorvaneBundleInfo.cpp.in" "${generated}" @ONLY)
  target_sources(${target} PRIVATE "${generated}")
  if(commit STREQUAL "")
    set(commit "(none)")
  endif()
  message(STATUS "Korvane build facts: version ${PROJECT_VERSION}, commit ${commit}, channel ${KORVANE_BUILD_CHANNEL}")
endfunction()
