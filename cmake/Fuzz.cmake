# libFuzzer targets, built only in the fuzzing tree (-DFUZZ=ON with clang; see
# scripts/fuzz.sh). Every library of that tree is compiled with coverage
# instrumentation and AddressSanitizer + UndefinedBehaviorSanitizer; a target links
# libFuzzer's driver.
#
#   fuzz_target(<name> SOURCES <files...> [DEPS <targets...>] [LINK_OPTIONS <opts...>])
#
# The target's seed corpus is the folder fuzz_corpus/<name>/ beside its sources and its
# dictionary, when the format has magic words, fuzz_corpus/<name>.dict. Targets land in
# <build>/fuzz/ and are listed in <build>/fuzz/targets.txt ("name corpus dict" a line),
# which scripts/fuzz.sh reads.
if(FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "FUZZ=ON needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(SIM_SANITIZE_ADDRESS=1 FUZZING_BUILD=1)
  add_custom_target(fuzz_targets)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz/targets.txt "")
endif()

function(fuzz_target name)
  # Every target starts from a committed seed corpus; a missing one fails every
  # configure (plain trees too), not only the fuzz run.
  if(NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_corpus/${name})
    message(FATAL_ERROR "fuzz target ${name} has no seed corpus fuzz_corpus/${name}/")
  endif()
  if(NOT FUZZ)
    return()
  endif()
  cmake_parse_arguments(FT "" "" "SOURCES;DEPS;LINK_OPTIONS" ${ARGN})
  add_executable(${name} ${FT_SOURCES})
  if(FT_DEPS)
    target_link_libraries(${name} PRIVATE ${FT_DEPS})
  endif()
  target_link_options(${name} PRIVATE -fsanitize=fuzzer ${FT_LINK_OPTIONS})
  # The targets' shared helpers (fuzz_input.h, fuzz_stall_guard.h).
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/host/testing)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzz_targets ${name})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_corpus/${name})
  set(dict ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_corpus/${name}.dict)
  if(NOT EXISTS ${dict})
    set(dict -)
  endif()
  file(APPEND ${CMAKE_BINARY_DIR}/fuzz/targets.txt "${name} ${corpus} ${dict}\n")
endfunction()
