# The layering guard's own test: it must name a planted upward reference found
# in the second archive of the list above, and pass once that archive is not
# above; a weak reference to the same function passes. The archives are copied into
# a folder whose name holds characters that mean something in a regular expression.
#   cmake -DNM=<nm> -DGUARD=<no_upward_refs.cmake> -DLOWER=<a> -DABOVE=<a> -DOTHER=<a> -DWEAK=<a> -DWORK=<dir> -P check_guard.cmake
set(dir "${WORK}/x-build [a-b]+(c)")
file(REMOVE_RECURSE "${dir}")
file(MAKE_DIRECTORY "${dir}")
foreach(a LOWER ABOVE OTHER WEAK)
  get_filename_component(name "${${a}}" NAME)
  file(COPY "${${a}}" DESTINATION "${dir}")
  set(${a}_copy "${dir}/${name}")
endforeach()

function(run upper out_rc out_text)
  set(lib "${LOWER_copy}")
  if(ARGN)
    set(lib "${ARGN}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -DNM=${NM} "-DLIB=${lib}" "-DUPPER=${upper}" -P "${GUARD}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  set(${out_rc} "${rc}" PARENT_SCOPE)
  set(${out_text} "${o}${e}" PARENT_SCOPE)
endfunction()

run("${OTHER_copy}|${ABOVE_copy}" rc text)
if(rc EQUAL 0 OR NOT text MATCHES "refers to symbols of a layer above it:[ \n]+_Z18upward_guard_abovev")
  message(FATAL_ERROR "the guard missed the planted reference (exit ${rc}):\n${text}")
endif()
run("${OTHER_copy}" rc text)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the guard failed with nothing above referred to:\n${text}")
endif()
run("${OTHER_copy}|${ABOVE_copy}" rc text "${WEAK_copy}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the guard failed on a weak reference upwards:\n${text}")
endif()
message(STATUS "the guard names the planted reference, passes without it and passes a weak reference")
