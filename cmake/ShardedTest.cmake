# A long GoogleTest test over a list (photos, frames, seeds) run as shards that CTest
# schedules side by side, one processor each (the test reads its share through
# facelib/testing/test_shard.h):
#
#   sharded_gtest(<program> <Suite.Name> SHARDS <n> [SANITIZE_SHARDS <n>] [GATHER]
#                 [LABELS <labels...>] [TIMEOUT <s>])
#
# registers <Suite.Name>/shard-k-of-n for k = 0 .. n - 1, each running the test with
# TEST_SHARD=k/n (SANITIZE_SHARDS of them in the sanitizer build, where the test is
# slower). With GATHER, <Suite.Name> itself runs after every shard (TEST_SHARD=gather/n,
# a CTest fixture, so selecting it alone brings its shards along) and checks the
# bounds over the whole list from the tallies the shards wrote.
#
#   gtest_discover_unsharded(<program> <gtest_discover_tests arguments...>)
#
# registers the program's other tests, as gtest_discover_tests does.
function(sharded_gtest program test)
  cmake_parse_arguments(ST "GATHER" "SHARDS;SANITIZE_SHARDS;TIMEOUT" "LABELS" ${ARGN})
  if(SANITIZE AND ST_SANITIZE_SHARDS)
    set(ST_SHARDS ${ST_SANITIZE_SHARDS})
  endif()
  set_property(TARGET ${program} APPEND PROPERTY SHARDED_GTESTS ${test})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/test-shards/${test})
  set(props SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  if(ST_LABELS)
    list(APPEND props LABELS "${ST_LABELS}")
  endif()
  if(ST_TIMEOUT)
    list(APPEND props TIMEOUT ${ST_TIMEOUT})
  endif()
  math(EXPR last "${ST_SHARDS} - 1")
  foreach(k RANGE ${last})
    set(name "${test}/shard-${k}-of-${ST_SHARDS}")
    add_test(NAME ${name} COMMAND ${program} --gtest_filter=${test})
    set_tests_properties(${name} PROPERTIES ${props}
                         ENVIRONMENT "TEST_SHARD=${k}/${ST_SHARDS};TEST_SHARD_DIR=${dir}")
    if(ST_GATHER)
      set_tests_properties(${name} PROPERTIES FIXTURES_SETUP ${test}.shards)
    endif()
  endforeach()
  if(ST_GATHER)
    add_test(NAME ${test} COMMAND ${program} --gtest_filter=${test})
    set_tests_properties(${test} PROPERTIES ${props} FIXTURES_REQUIRED ${test}.shards
                         ENVIRONMENT "TEST_SHARD=gather/${ST_SHARDS};TEST_SHARD_DIR=${dir}")
  endif()
endfunction()

function(gtest_discover_unsharded program)
  gtest_discover_tests(${program} TEST_FILTER "-$<JOIN:$<TARGET_PROPERTY:${program},SHARDED_GTESTS>,:>"
                       ${ARGN})
endfunction()
