# Fails when a firmware library refers to a symbol that only a library above it
# defines: each layer may use only those below it (sim, kernel, host
# communication, power, radios); what stands above is reached through links the
# upper layer or the image installs at run time, or through weak references, which
# stay null in an image without the layer above.
#   cmake -DNM=<nm> -DLIB=<archive> -DUPPER=<archive|archive...> -P no_upward_refs.cmake
# The archives above are joined with '|': a ';' on the command line arrives here
# as part of one value, which would make one path of them all.
function(symbols archive kinds out)
  execute_process(COMMAND ${NM} -P "${archive}" OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${archive}")
  endif()
  string(REGEX MATCHALL "\n[^ \n]+ [${kinds}]" lines "\n${text}")
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^\n([^ ]+) .$" "\\1" name "${line}")
    list(APPEND names "${name}")
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

symbols(${LIB} "U" needed)
symbols(${LIB} "TDBRVWGS" own)
list(REMOVE_ITEM needed ${own} "")
string(REPLACE "|" ";" uppers "${UPPER}")
if(NOT uppers)
  message(FATAL_ERROR "no archive above ${LIB} given")
endif()
set(above)
foreach(upper IN LISTS uppers)
  symbols("${upper}" "TDBRVWGS" defined)
  list(APPEND above ${defined})
endforeach()
# needed minus (needed minus above): the names both lists hold.
set(rest ${needed})
if(above)
  list(REMOVE_ITEM rest ${above})
endif()
set(hits ${needed})
if(rest)
  list(REMOVE_ITEM hits ${rest})
endif()
if(hits)
  list(JOIN hits "\n  " shown)
  message(FATAL_ERROR "${LIB} refers to symbols of a layer above it:\n  ${shown}")
endif()
