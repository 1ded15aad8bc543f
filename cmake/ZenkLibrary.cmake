# zenk_library(<name> [DEPS ...] [PRIVATE_DEPS ...] [TEST_DEPS ...] [NO_TEST_PCH] [NO_UNITY]
#              [UNITY_BATCH <n>] [HOT [HOT_DIRS <folder>...]])
#
# One static library per module. Sources are every .cpp/.c below src/, public
# headers live below include/, unit tests are every .cpp below tests/ and build
# into one GoogleTest executable <name>_tests registered with ctest.
#
# DEPS are public (their headers appear in this library's headers),
# PRIVATE_DEPS are used by the sources only, TEST_DEPS by the tests only.
#
# Build time (README, "Keeping the build fast"):
# - The test executable reuses one precompiled header of GoogleTest and the
#   common standard headers (see zenk_test_pch). NO_TEST_PCH turns that off.
#   A library that sets its own precompiled headers on <name>_tests (for
#   example Asio) gets GoogleTest added to them instead.
# - -DZENK_PCH=OFF builds without it, for example to check that every test
#   file includes what it uses.
# - The library's sources, and its test files, compile as unity units of
#   ZENK_UNITY_BATCH files each, so the headers they share are parsed once
#   per batch. A file that clashes with its batch (two files defining the
#   same name in an anonymous namespace, or the same TEST) is set apart with
#   SKIP_UNITY_BUILD_INCLUSION in the library's CMakeLists.txt; NO_UNITY
#   turns it off for a whole library and its tests, and -DZENK_UNITY=OFF for
#   the whole build (for example to check that every file includes what it
#   uses). UNITY_BATCH sets another batch for a library and its tests: a
#   smaller one where each file is slow to compile, a larger one where a
#   library has many files that share most of their cost (the server).
#   Sixteen files a unit: most of a unit's cost is what it shares with its
#   neighbours (loading the precompiled header, instantiating and generating
#   the same templates, GoogleTest's), so one unit of sixteen costs about a
#   third less than two of eight (measured on the server, its tests and
#   zenk-core's tests). The build has more units than cores even so.
#
# Test time (README, "Keeping the build fast"): a HOT library compiles at
# -O1 in the sanitized build (both sanitizers stay on; its tests stay at
# -O0). For the few libraries whose loops every test process runs over
# large inputs: the codec and the read buffer of every frame, text and
# hashing, the emulator and the layout model, the client library's
# conversion of pane snapshots. -DZENK_SANITIZED_HOT_O1=OFF
# builds them at -O0 like the rest (to step through one in a debugger).
# HOT_DIRS names the folders of src/ that hold those loops, where a library
# has others that run once per command or message (parsers of command
# lines, option and key tables, the codec tables of the message
# catalogue): only these folders compile at -O1, in an object library
# <name>-hot of their own, and the rest at -O0. -O1 doubles the CPU time of
# a sanitized unit, and most of it went to code that runs once per command.
option(ZENK_SANITIZED_HOT_O1 "Compile the HOT libraries at -O1 in the sanitized build" ON)
option(ZENK_UNITY "Compile each library's sources and tests in unity batches" ON)
set(ZENK_UNITY_BATCH 16 CACHE STRING "Sources per unity unit of a library or test program")

# zenk_unity(<target> [BATCH <n>]): compiles the target's sources in unity
# batches of ZENK_UNITY_BATCH files, or of <n> (unless -DZENK_UNITY=OFF). For
# test programs too: their test files then share one unit per batch, so a
# TEST name and a file-local helper must be unique within the program
# (README, "Keeping the build fast"). A target whose files are each slow to
# compile takes smaller batches, so that no one unit holds up a build on
# two cores.
function(zenk_unity target)
  cmake_parse_arguments(ARG "" "BATCH" "" ${ARGN})
  if(NOT ZENK_UNITY)
    return()
  endif()
  set(batch ${ZENK_UNITY_BATCH})
  if(ARG_BATCH)
    set(batch ${ARG_BATCH})
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
endfunction()

function(zenk_library name)
  cmake_parse_arguments(ARG "NO_TEST_PCH;NO_UNITY;HOT" "UNITY_BATCH" "DEPS;PRIVATE_DEPS;TEST_DEPS;HOT_DIRS" ${ARGN})
  set(batch)
  if(ARG_UNITY_BATCH)
    set(batch BATCH ${ARG_UNITY_BATCH})
  endif()
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/src/*.cpp ${dir}/src/*.c)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${dir}/include PRIVATE ${dir}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra>)
    if(NOT ARG_NO_UNITY)
      zenk_unity(${name} ${batch})
    endif()
    if(ARG_HOT AND ZENK_SANITIZE AND ZENK_SANITIZED_HOT_O1)
      if(ARG_HOT_DIRS)
        _zenk_hot_objects(${name} "${ARG_HOT_DIRS}" "${ARG_DEPS};${ARG_PRIVATE_DEPS}" "${batch}")
      else()
        target_compile_options(${name} PRIVATE -O1)
      endif()
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${dir}/include)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()

  if(ZENK_TESTS)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
    if(tests)
      add_executable(${name}_tests ${tests})
      target_include_directories(${name}_tests PRIVATE ${dir}/src ${dir}/tests)
      target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
      target_compile_options(${name}_tests PRIVATE -Wall -Wextra)
      if(NOT ARG_NO_TEST_PCH)
        zenk_test_pch(${name}_tests)
      endif()
      if(NOT ARG_NO_UNITY)
        zenk_unity(${name}_tests ${batch})
      endif()
      zenk_add_gtest(${name}_tests)
    endif()
  endif()
endfunction()

# _zenk_hot_objects(<name> <folders> <deps> <batch>): moves the sources
# below the given folders of the library's src/ into the object library
# <name>-hot, compiled at -O1 (in unity batches where <name> is) and linked
# into <name>.
function(_zenk_hot_objects name folders deps batch)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  set(hot)
  foreach(folder IN LISTS folders)
    if(NOT IS_DIRECTORY ${dir}/src/${folder})
      message(FATAL_ERROR "${name}: HOT_DIRS names ${folder}, which is no folder of src/")
    endif()
    file(GLOB_RECURSE folder_srcs CONFIGURE_DEPENDS ${dir}/src/${folder}/*.cpp ${dir}/src/${folder}/*.c)
    list(APPEND hot ${folder_srcs})
  endforeach()
  get_target_property(srcs ${name} SOURCES)
  list(REMOVE_ITEM srcs ${hot})
  set_property(TARGET ${name} PROPERTY SOURCES ${srcs})
  add_library(${name}-hot OBJECT ${hot})
  target_include_directories(${name}-hot PRIVATE ${dir}/include ${dir}/src)
  target_link_libraries(${name}-hot PRIVATE ${deps})
  target_compile_options(${name}-hot PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra> -O1)
  get_target_property(unity ${name} UNITY_BUILD)
  if(unity)
    zenk_unity(${name}-hot ${batch})
  endif()
  target_sources(${name} PRIVATE $<TARGET_OBJECTS:${name}-hot>)
endfunction()

# The headers that every test file parses: GoogleTest and the standard
# headers that GoogleTest and our public headers pull in anyway.
set(ZENK_TEST_PCH_HEADERS
  <gtest/gtest.h>
  <cstdint> <expected> <optional> <span> <string> <string_view> <variant> <vector>
  CACHE INTERNAL "")

# zenk_test_pch(<target>): gives a GoogleTest executable the shared
# precompiled test header. Decided once the directory that defines the target
# is processed, so that a library may still give the target headers of its
# own (they are then precompiled together with GoogleTest).
function(zenk_test_pch target)
  if(NOT ZENK_PCH)
    return()
  endif()
  if(NOT TARGET zenk_test_pch)
    # Compiled once; every test target reuses it. It links what every test
    # target links so that the compile flags (and so the header) match.
    file(WRITE ${CMAKE_BINARY_DIR}/zenk_test_pch.cpp "// the shared test header is precompiled here\n")
    add_library(zenk_test_pch OBJECT ${CMAKE_BINARY_DIR}/zenk_test_pch.cpp)
    target_link_libraries(zenk_test_pch PRIVATE GTest::gmock GTest::gtest_main Threads::Threads)
    target_compile_options(zenk_test_pch PRIVATE -Wall -Wextra)
    target_precompile_headers(zenk_test_pch PRIVATE ${ZENK_TEST_PCH_HEADERS})
  endif()
  target_link_libraries(${target} PRIVATE Threads::Threads)
  # A deferred call expands its arguments when it runs: pass the name now.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _zenk_finish_test_pch [[${target}]])")
endfunction()

function(_zenk_finish_test_pch target)
  get_target_property(own ${target} PRECOMPILE_HEADERS)
  if(own)
    target_precompile_headers(${target} PRIVATE ${ZENK_TEST_PCH_HEADERS})
  else()
    target_precompile_headers(${target} REUSE_FROM zenk_test_pch)
  endif()
endfunction()
