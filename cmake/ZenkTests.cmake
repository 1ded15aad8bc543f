# zenk_add_gtest(<target> [SHARDS n] [TIMEOUT seconds] [COST c] [ENV NAME=VALUE...])
#
# Registers a GoogleTest executable with ctest (ENV: variables its runs get).
#
# Run time (README, "Keeping the build fast"): starting a sanitizer-built test
# process costs a few tenths of a second before the first test runs (loading
# and relocating a large binary, mapping the shadow memory, the leak check at
# exit), far more than most tests take. So ctest runs each executable in a few
# shards (GoogleTest's GTEST_TOTAL_SHARDS/GTEST_SHARD_INDEX) instead of one
# process per test: ctest names them <target>.<index>of<count>, and a failing
# shard prints the failing tests by name. SHARDS defaults to one per three
# source files of the target, so the shards stay small enough for ctest -j to
# spread them over the cores.
#
# Order: ctest starts the tests it has no recorded time for (a fresh build
# directory) in the order they were added, and a long one started last runs
# alone at the end while the other cores idle. COST gives a program's shards
# a cost for ctest to start them first (longest first); the end-to-end
# programs, whose shards take the longest, set one, and the short unit-test
# shards fill the cores at the end. Once ctest has run the tests it orders
# them by their recorded times instead.
#
# -DZENK_TEST_PER_CASE=ON registers every test case as its own ctest test
# instead (gtest_discover_tests), for `ctest -R Suite.Case` at the price of a
# process per test.
option(ZENK_TEST_PER_CASE "Register every GoogleTest case as its own ctest test" OFF)

function(zenk_add_gtest target)
  cmake_parse_arguments(ARG "" "SHARDS;TIMEOUT;COST" "ENV" ${ARGN})
  if(NOT ARG_TIMEOUT)
    # A shard may take as long as several slow tests together.
    set(ARG_TIMEOUT 600)
  endif()
  if(ZENK_TEST_PER_CASE)
    set(env_property)
    if(ARG_ENV)
      set(env_property ENVIRONMENT "${ARG_ENV}")
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES TIMEOUT ${ARG_TIMEOUT} ${env_property})
    return()
  endif()
  set(shards ${ARG_SHARDS})
  if(NOT shards)
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|c)$")
    list(LENGTH sources count)
    math(EXPR shards "(${count} + 2) / 3")
    if(shards LESS 1)
      set(shards 1)
    elseif(shards GREATER 16)
      set(shards 16)
    endif()
  endif()
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    set(test ${target}.${i}of${shards})
    add_test(NAME ${test} COMMAND ${target})
    set(env GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${i} ${ARG_ENV})
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${ARG_TIMEOUT})
    if(ARG_COST)
      set_tests_properties(${test} PROPERTIES COST ${ARG_COST})
    endif()
  endforeach()
endfunction()

# zenk_test_runs(<target> <program>...): the test program <target> starts the
# built <program>s, so building it builds them too. Only its link waits for
# them (LINK_DEPENDS), not its units: with add_dependencies every unit of the
# end-to-end tests would queue behind the link of zenk, the last step of the
# longest chain of the build, and compile at the end on few cores.
function(zenk_test_runs target)
  foreach(program IN LISTS ARGN)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${program}>)
  endforeach()
endfunction()
