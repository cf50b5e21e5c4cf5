# Build speed for the targets our helpers make (KorvaneTargets.cmake): shared precompiled headers,
# unity batches for libraries and a faster linker. None of it changes what is compiled or tested.
#
# Precompiled headers: the system headers nearly every file includes are parsed once per "flavour"
# and reused by every target of that flavour. A compiler takes a precompiled header only when the
# macros it mentions are defined exactly as when it was made, so a flavour is the set of compile
# definitions and options a target gets from the libraries it links, and the headers those
# libraries provide. CMake adds -Winvalid-pch, so a target whose own definitions clash with its
# flavour's header is reported (an error with KORVANE_WERROR), never silently compiled without it.
# Qt Test would put each test's folder into its QT_TESTCASE_SOURCEDIR/BUILDDIR definitions, which
# its header mentions; korvane_trim_qtest_definitions() leaves them out (they only serve
# QFINDTESTDATA, which no test uses), so the tests of all folders share their flavours' headers.
#
# Clang (the sanitizer and fuzz builds) reads a precompiled header lazily and keeps the templates
# it instantiated, so it gets the whole set below: the standard library, Qt, QCoro,
# nlohmann::json, cpp-httplib and Google Benchmark headers, for every target. GCC 12 maps the
# whole file and instantiates its pending templates again in every file that uses it, so a large
# header costs more than it saves (one test of tests/model, user+sys CPU seconds: an empty file
# with the full 240 MB header 10.5 s, the test without it 9.5 s, with it 15 s). GCC therefore gets
# a lean header for the tests only, of what every test reads through tests/support/KorvaneTestMain.h
# (QtCore, Qt Test and, for widget tests, QApplication): that test took 9.8 s without and 6.2 s
# with it; the libraries and tools compile as few unity batches and get none.
# ccache cannot cache files compiled with a precompiled header either, so it is off when a
# compiler launcher is set; CI has none.

if(NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(korvane_pch_default ON)
else()
  set(korvane_pch_default OFF)
endif()
option(KORVANE_PRECOMPILED_HEADERS "Share precompiled system headers between targets of the same flags"
  ${korvane_pch_default})
# Unity batches recompile a whole batch when one file changes, so they suit a clean build (CI,
# scripts/test, scripts/fuzz) more than editing; they are off unless asked for.
# Every .cpp file of a library whose header declares a QObject ends with
# #include "moc_<header>.cpp": moc's code is then compiled in the file (or batch) that has read
# the headers already. Left to AUTOMOC, it goes into one more file per library that reads them
# all again: 6 to 13 s of one processor per library with GCC, 80 s in all (30 s with clang).
option(KORVANE_UNITY_BUILD "Compile each library as unity batches of a few files" OFF)
# Each batch reads its files' headers once and compiles the inline functions and templates they
# share once, so larger batches cost less in all: the store's 27 files took 96 s of CPU as four
# batches of eight with GCC, 60 s as two of up to sixteen (52 s as one). Sixteen keeps two or
# more batches per large library for a two-processor build to run side by side.
set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
# Lean test code: tests, their support code and the tools (stand-in service, gallery) compile
# with little optimisation and line tables only (-g1). They are compiled far more often than they
# run; the application's libraries keep the build type's flags. GCC takes -Og (its -O0 emits so
# much more code that the file takes longer; -O1 took about 40 % off a test file, -Og another 5 to
# 15 %: it runs fewer optimisation passes); clang
# (the sanitizer pass) takes -O0, which takes another 35 % off an instrumented test file with
# its precompiled header (the header is made with the same flags, see _korvane_use_shared_pch).
# On in scripts/test, off by default so a debugger sees everything.
option(KORVANE_LEAN_TEST_CODE "Compile tests and tools with little optimisation and -g1" OFF)
macro(korvane_lean_test_code)
  if(KORVANE_LEAN_TEST_CODE)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      add_compile_options(-O0 -g1)
    else()
      add_compile_options(-Og -g1)
    endif()
  endif()
endmacro()
option(KORVANE_FAST_LINKER "Link with lld when the compiler can use it" ON)

if(KORVANE_FAST_LINKER)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=lld)
  check_cxx_source_compiles("int main() { return 0; }" KORVANE_HAVE_LLD)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(KORVANE_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Headers each library brings into the shared precompiled header, when a target uses it.
set(KORVANE_PCH_HEADERS_STD
  <algorithm> <array> <chrono> <cstdint> <expected> <functional> <map> <memory> <optional> <string>
  <string_view> <utility> <variant> <vector>)
set(KORVANE_PCH_HEADERS_Qt6::Core
  <QtCore/QByteArray> <QtCore/QCoreApplication> <QtCore/QDateTime> <QtCore/QDir> <QtCore/QElapsedTimer>
  <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QHash> <QtCore/QList> <QtCore/QObject> <QtCore/QPointer>
  <QtCore/QProcess> <QtCore/QRegularExpression> <QtCore/QSet> <QtCore/QStandardPaths> <QtCore/QString>
  <QtCore/QStringList> <QtCore/QTemporaryDir> <QtCore/QTimer> <QtCore/QUrl> <QtCore/QVariant>)
set(KORVANE_PCH_HEADERS_Qt6::Network
  <QtNetwork/QNetworkAccessManager> <QtNetwork/QNetworkReply> <QtNetwork/QNetworkRequest>
  <QtNetwork/QTcpServer> <QtNetwork/QTcpSocket>)
set(KORVANE_PCH_HEADERS_Qt6::DBus
  <QtDBus/QDBusConnection> <QtDBus/QDBusMessage> <QtDBus/QDBusPendingReply>)
set(KORVANE_PCH_HEADERS_Qt6::Gui <QtGui/QGuiApplication>)
set(KORVANE_PCH_HEADERS_Qt6::Widgets
  <QtWidgets/QApplication> <QtWidgets/QBoxLayout> <QtWidgets/QLabel> <QtWidgets/QLineEdit>
  <QtWidgets/QPushButton> <QtWidgets/QWidget>)
set(KORVANE_PCH_HEADERS_Qt6::Test <QtTest/QTest> <QtTest/QSignalSpy>)
set(KORVANE_PCH_HEADERS_QCoro6::Core <QCoro/QCoroTask>)
set(KORVANE_PCH_HEADERS_QCoro6::Network <QCoro/QCoroNetworkReply>)
set(KORVANE_PCH_HEADERS_nlohmann_json::nlohmann_json <nlohmann/json.hpp>)
set(KORVANE_PCH_HEADERS_PkgConfig::CPPHTTPLIB <httplib.h>)
set(KORVANE_PCH_HEADERS_benchmark::benchmark <benchmark/benchmark.h>)
# Order of the libraries in the header: lowest first.
set(KORVANE_PCH_LIBRARIES Qt6::Core Qt6::Network Qt6::DBus Qt6::Gui Qt6::Widgets Qt6::Test QCoro6::Core
  QCoro6::Network nlohmann_json::nlohmann_json PkgConfig::CPPHTTPLIB benchmark::benchmark)
# GCC's lean header for the tests: what tests/support/KorvaneTestMain.h reads, and QApplication for
# the tests that link Qt Widgets.
set(KORVANE_PCH_HEADERS_GCC_TESTS
  <QtCore/QByteArray> <QtCore/QString> <QtCore/QTemporaryDir> <QtCore/QCoreApplication> <QtTest/QTest>)
set(KORVANE_PCH_HEADERS_GCC_WIDGET_TESTS <QtWidgets/QApplication>)

# Qt Test defines QT_TESTCASE_SOURCEDIR and QT_TESTCASE_BUILDDIR as each test target's own folders.
# Its header mentions them, so they would make every test folder a flavour of its own with its own
# precompiled header. They serve QFINDTESTDATA alone (QTEST_SET_MAIN_SOURCE_PATH then passes the
# source file's absolute path without the build folder, which is where QFINDTESTDATA looks);
# our tests find their files through KORVANE_FIXTURES_DIR instead. Call it before the tests.
function(korvane_trim_qtest_definitions)
  get_target_property(definitions Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
  if(definitions)
    list(FILTER definitions EXCLUDE REGEX "^QT_TESTCASE_(SOURCE|BUILD)DIR=")
    set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${definitions}")
  endif()
endfunction()

# Every target reached through the link libraries of the given ones (usage requirements only:
# $<LINK_ONLY:...> entries carry none and are skipped).
function(_korvane_usage_closure out)
  set(pending ${ARGN})
  set(seen "")
  while(pending)
    list(POP_FRONT pending item)
    if(item MATCHES "^\\$<LINK_ONLY:" OR NOT TARGET "${item}")
      continue()
    endif()
    get_target_property(aliased "${item}" ALIASED_TARGET)
    if(aliased)
      set(item "${aliased}")
    endif()
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${item}")
    get_target_property(libraries "${item}" INTERFACE_LINK_LIBRARIES)
    if(libraries)
      list(APPEND pending ${libraries})
    endif()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# The values the given targets have for the given properties, one list (unset ones give nothing).
function(_korvane_collect_properties out)
  cmake_parse_arguments(ARG "" "" "TARGETS;PROPERTIES" ${ARGN})
  set(collected "")
  foreach(item IN LISTS ARG_TARGETS)
    foreach(property IN LISTS ARG_PROPERTIES)
      get_target_property(values ${item} ${property})
      if(values)
        list(APPEND collected ${values})
      endif()
    endforeach()
  endforeach()
  set(${out} "${collected}" PARENT_SCOPE)
endfunction()

# Gives the target the shared precompiled header of its flavour, making the flavour's header the
# first time it is needed. Runs at the end of the folder that made the target, when its links are
# complete (see korvane_speed_up_target).
function(_korvane_use_shared_pch target)
  get_target_property(links ${target} LINK_LIBRARIES)
  if(NOT links)
    set(links "")
  endif()
  _korvane_usage_closure(closure ${links})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    get_target_property(test ${target} KORVANE_QTEST)
    if(NOT test)
      return()
    endif()
    set(headers ${KORVANE_PCH_HEADERS_GCC_TESTS})
    if("Qt6::Widgets" IN_LIST closure)
      list(APPEND headers ${KORVANE_PCH_HEADERS_GCC_WIDGET_TESTS})
    endif()
  else()
    set(headers ${KORVANE_PCH_HEADERS_STD})
    foreach(library IN LISTS KORVANE_PCH_LIBRARIES)
      if(library IN_LIST closure)
        list(APPEND headers ${KORVANE_PCH_HEADERS_${library}})
      endif()
    endforeach()
  endif()
  _korvane_collect_properties(flags TARGETS ${closure}
    PROPERTIES INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # The lean header is Qt's alone: other libraries' definitions (nlohmann's, cpp-httplib's) do
    # not reach it, and a test with them shares its Qt modules' header (-Winvalid-pch would say
    # if one did).
    list(FILTER flags INCLUDE REGEX "^(QT_|-DQT_|-[^D])")
  endif()
  list(SORT flags)
  list(REMOVE_DUPLICATES flags)
  get_target_property(options ${target} COMPILE_OPTIONS)
  set(key "${headers}|${flags}|${options}")
  string(MD5 key "${key}")

  get_property(donor GLOBAL PROPERTY KORVANE_PCH_${key})
  if(NOT donor)
    get_property(count GLOBAL PROPERTY KORVANE_PCH_COUNT)
    if(NOT count)
      set(count 0)
    endif()
    math(EXPR count "${count} + 1")
    set_property(GLOBAL PROPERTY KORVANE_PCH_COUNT ${count})
    # The header's own target: an empty file compiled with the flavour's flags and nothing else.
    set(donor korvane_pch_${count})
    set(source ${CMAKE_BINARY_DIR}/korvane_pch/${donor}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// Holds the precompiled header shared by targets of one flavour.\n")
    add_library(${donor} OBJECT EXCLUDE_FROM_ALL ${source})
    set_target_properties(${donor} PROPERTIES AUTOMOC OFF)
    target_link_libraries(${donor} PRIVATE ${links})
    if(options)
      target_compile_options(${donor} PRIVATE ${options})
    endif()
    target_precompile_headers(${donor} PRIVATE ${headers})
    set_property(GLOBAL PROPERTY KORVANE_PCH_${key} ${donor})
  endif()
  set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${donor})
  # AUTOMOC's mocs_compilation.cpp holds only what moc made for headers that no .cpp file of
  # the target includes: nothing, for every target here (a library's .cpp files include their
  # header's moc file, tests include their own .moc). Reading the shared header for an empty
  # file cost clang about a second per target (93 s for 109 tests).
  get_target_property(automoc ${target} AUTOMOC)
  if(automoc)
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# Applies the build-speed settings to one of our targets. Call it after the target's own links,
# definitions and options are set; the precompiled header is chosen when the folder is complete.
function(korvane_speed_up_target target)
  get_target_property(type ${target} TYPE)
  if(KORVANE_UNITY_BUILD AND type STREQUAL "STATIC_LIBRARY")
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # GCC checks -Wsubobject-linkage only outside the main file, and in a unity batch every
      # .cpp is outside it: coroutine frames that hold a lambda or a type of the file's anonymous
      # namespace would be reported. Our headers keep the check wherever a test or the normal
      # build includes them.
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  if(KORVANE_PRECOMPILED_HEADERS)
    # A deferred call's arguments are read when it runs, so the name is written into it now.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _korvane_use_shared_pch [[${target}]])")
  endif()
endfunction()

# moc for AUTOMOC without the compiler's own include folders. AUTOMOC hands moc every folder the
# compiler searches, the standard library's and the C library's included, and moc then reads
# every standard header the file reaches (about a second per file). moc needs none of them: it
# skips an include it cannot find, the compiler's macros come from AUTOMOC's moc_predefs.h, and
# Qt's own folders stay. The generated code is byte for byte the same (compared over every moc
# run of both builds); moc runs about three times faster. korvane_use_lean_moc() gives the
# wrapper to every target with AUTOMOC below the top folder; call it at the end of that folder.
#
# Tests (the targets of tests/) get a wrapper that leaves out Qt's own folders too: moc then reads
# only our headers. Run over every file moc reads in a build, that takes 16 s of one processor
# instead of 123 s. The code it makes for the tests and their helpers is byte for byte the same
# (compared over all of them); for a few widget headers of the libraries moc adds an include of a
# Qt header it saw a type in, so the libraries keep Qt's folders.
function(korvane_use_lean_moc)
  get_target_property(moc Qt6::moc LOCATION)
  if(NOT moc OR NOT CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    return()
  endif()
  set(KORVANE_MOC "${moc}")
  set(qt_modules "")
  foreach(module Core Network Gui Widgets DBus Test)
    if(TARGET Qt6::${module})
      list(APPEND qt_modules Qt6::${module})
    endif()
  endforeach()
  _korvane_collect_properties(qt_dirs TARGETS ${qt_modules} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES)
  list(REMOVE_DUPLICATES qt_dirs)
  set(wrapper ${CMAKE_BINARY_DIR}/korvane_moc/moc)
  set(test_wrapper ${CMAKE_BINARY_DIR}/korvane_moc/moc-tests)
  foreach(kind library test)
    set(skipped ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
    set(file ${wrapper})
    if(kind STREQUAL "test")
      list(APPEND skipped ${qt_dirs})
      set(file ${test_wrapper})
    endif()
    list(JOIN skipped "\" \"" KORVANE_MOC_SKIPPED_DIRS)
    set(KORVANE_MOC_SKIPPED_DIRS "\"${KORVANE_MOC_SKIPPED_DIRS}\"")
    configure_file(${PROJECT_SOURCE_DIR}/cmake/korvane-lean-moc.in ${file} @ONLY
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()

  set(tests_folder ${PROJECT_SOURCE_DIR}/tests)
  set(pending ${PROJECT_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending folder)
    get_property(children DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${children})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(automoc ${target} AUTOMOC)
      if(automoc)
        get_target_property(target_folder ${target} SOURCE_DIR)
        cmake_path(IS_PREFIX tests_folder "${target_folder}" in_tests)
        if(in_tests)
          set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${test_wrapper})
        else()
          set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${wrapper})
        endif()
      endif()
    endforeach()
  endwhile()
endfunction()
