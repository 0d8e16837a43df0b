# One static library per folder, built from the folder's sources; tests and
# benchmarks beside the code they exercise.
#
#   subsystem_library(<target> LABEL <label> [AIR_CAPTURE] [DEPS <targets...>] [EXCLUDE <files...>]
#                     [ALSO_TESTS <labels...> [ALSO_MATCHING <regex>]])
#
# takes every *.cpp and *.c of the folder except *_test.cpp, *_bench.cpp, *_fuzz.cpp and the
# EXCLUDE list into the static library <target>; every *_test.cpp into the test
# program <target>_tests (GoogleTest, registered with CTest under <label>); every
# *_bench.cpp into the benchmark program <target>_bench. With AIR_CAPTURE every test
# writes the WLAN frames its chip sent and heard into the build's wlan-air folder,
# which the test WlanAir.CapturesDecodeClean judges after them (sim/CMakeLists.txt).
# ALSO_TESTS names labels whose sources these tests exercise too (code built into another
# folder's library): the tests also carry "also-tests:<label>", so `ctest -L <label>` runs
# them, while the label's own sources stay those of its own programs' libraries; with
# ALSO_MATCHING only the tests whose names match it.
function(subsystem_library target)
  cmake_parse_arguments(SL "AIR_CAPTURE" "LABEL;ALSO_MATCHING" "DEPS;TEST_DEPS;EXCLUDE;ALSO_TESTS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cpp)
  list(REMOVE_ITEM sources ${tests} ${benches} ${fuzzers} "")
  foreach(ex IN LISTS SL_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  if(SL_DEPS)
    target_link_libraries(${target} PUBLIC ${SL_DEPS})
  endif()
  if(tests)
    add_executable(${target}_tests ${tests})
    target_link_libraries(${target}_tests PRIVATE ${target} ${SL_TEST_DEPS}
                          GTest::gmock GTest::gtest_main Threads::Threads)
    set(air "")
    if(SL_AIR_CAPTURE)
      set(air ENVIRONMENT "WLAN_AIR_PCAP_DIR=${CMAKE_BINARY_DIR}/wlan-air" FIXTURES_REQUIRED wlan_air)
    endif()
    gtest_discover_tests(${target}_tests
                         PROPERTIES LABELS "${SL_LABEL}" ${air}
                         DISCOVERY_TIMEOUT 60)
    if(SL_ALSO_TESTS)
      # Runs after the discovered tests are included (a list given to the discovery is
      # split into separate properties on its way there).
      set(labels ${SL_LABEL})
      foreach(also IN LISTS SL_ALSO_TESTS)
        list(APPEND labels "also-tests:${also}")
      endforeach()
      set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_tests_labels.cmake)
      if(NOT SL_ALSO_MATCHING)
        set(SL_ALSO_MATCHING ".")
      endif()
      file(WRITE ${script} "foreach(t IN LISTS ${target}_tests_TESTS)\n"
           "  if(t MATCHES \"${SL_ALSO_MATCHING}\")\n"
           "    set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${labels}\")\n"
           "  endif()\nendforeach()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
    endif()
  endif()
  if(benches AND BUILD_BENCHMARKS)
    add_executable(${target}_bench ${benches})
    target_link_libraries(${target}_bench PRIVATE ${target} ${SL_TEST_DEPS}
                          benchmark::benchmark_main)
  endif()
endfunction()
