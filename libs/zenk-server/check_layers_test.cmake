# The folder check's own test (zenk-server.layers-check): each case plants
# one file in a two-folder tree (low, then high) and runs check_layers.cmake
# over it, which must fail naming the file, the line and the fault, or pass
# where nothing is wrong. Run as
#
#   cmake -DCHECK=libs/zenk-server/check_layers.cmake -DWORK=<scratch dir> -P libs/zenk-server/check_layers_test.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED CHECK OR NOT DEFINED WORK)
  message(FATAL_ERROR "check_layers_test: pass -DCHECK=<check_layers.cmake> -DWORK=<scratch dir>")
endif()

set(failures "")
set(case_number 0)

# `expected` empty: the check passes. Otherwise it fails and prints
# `expected`, in which @SRC@ stands for the planted tree's src/.
function(plant name path content expected)
  math(EXPR n "${case_number} + 1")
  set(case_number ${n} PARENT_SCOPE)
  set(root "${WORK}/case_${n}")
  file(REMOVE_RECURSE "${root}")
  file(WRITE "${root}/layers.txt" "low\nhigh\n")
  file(WRITE "${root}/src/low/base.hpp" "#pragma once\n")
  file(WRITE "${root}/src/high/top.hpp" "#pragma once\n#include \"low/base.hpp\"\n")
  file(WRITE "${root}/src/${path}" "${content}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DTABLE=${root}/layers.txt -DSOURCES=${root}/src -P "${CHECK}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REPLACE "@SRC@" "${root}/src" expected "${expected}")
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      set(failures "${failures}${name}: the check failed on a sound tree:\n${output}\n" PARENT_SCOPE)
    endif()
    return()
  endif()
  string(FIND "${output}" "${expected}" found)
  if(result EQUAL 0 OR found LESS 0)
    set(failures "${failures}${name}: expected the check to fail with\n  ${expected}\nit gave (${result}):\n${output}\n"
        PARENT_SCOPE)
  endif()
endfunction()

plant("sound tree" "high/user.cpp" [=[
#include "high/top.hpp"
#include "low/base.hpp"
#include <vector>
#include "user.hpp"
]=] "")

plant("include up the order" "low/user.cpp" [=[
#include "low/base.hpp"
#include "high/top.hpp"
]=] [=[@SRC@/low/user.cpp:2: low/ includes high/top.hpp, but high/ comes after low/]=])

plant("angle brackets" "low/user.cpp" [=[
#include <vector>

#include <high/top.hpp>
]=] [=[@SRC@/low/user.cpp:3: low/ includes <high/top.hpp> in angle brackets]=])

plant("angle brackets down the order" "high/user.cpp" [=[
#include <low/base.hpp>
]=] [=[@SRC@/high/user.cpp:1: high/ includes <low/base.hpp> in angle brackets]=])

plant("a path that climbs" "low/user.cpp" [=[
#include "base.hpp"
#include "../high/top.hpp"
]=] [=[@SRC@/low/user.cpp:2: low/ includes ../high/top.hpp by a path that climbs]=])

plant("a file directly in src" "stray.cpp" [=[
#include "high/top.hpp"
]=] [=[@SRC@/stray.cpp: a file directly in src/ has no place in the order]=])

# The include's own line, past a comment that quotes it and a line of
# non-ASCII text, however it is spaced.
plant("spaced include after its quote" "low/user.cpp" [=[
// Not: #include "high/top.hpp"
// café, naïve … ☃
#  include "high/top.hpp"
]=] [=[@SRC@/low/user.cpp:3: low/ includes high/top.hpp, but]=])

plant("space before the quote" "low/user.cpp" [=[
#include "low/base.hpp"

#include  "high/top.hpp"
// end
]=] [=[@SRC@/low/user.cpp:3: low/ includes high/top.hpp, but]=])

if(NOT failures STREQUAL "")
  message(NOTICE "${failures}")
  message(FATAL_ERROR "the folder check misses what it should find (above)")
endif()
message(STATUS "the folder check finds all ${case_number} planted cases")
