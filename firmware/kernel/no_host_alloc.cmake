# Fails when a firmware library calls the host process's allocator: firmware code
# allocates on the system heap (sys_malloc and friends, or the standard names
# through fw_malloc.h), so no object of the library may reference malloc,
# calloc, realloc or free.  Run as: cmake -DNM=<nm> -DLIB=<archive> -P no_host_alloc.cmake
execute_process(COMMAND ${NM} -u ${LIB} OUTPUT_VARIABLE undefined RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "U (malloc|calloc|realloc|free)\n" hits "${undefined}\n")
if(hits)
  message(FATAL_ERROR "${LIB} references the host allocator: ${hits}")
endif()
