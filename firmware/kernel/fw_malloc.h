// The standard allocation names for firmware sources: after this header,
// malloc, calloc, realloc and free mean the system heap's entry points.
//
// Include it LAST in a firmware .cpp/.c file, never from a header and never
// from host code or tests: it renames the tokens for the rest of the file.
// The C library's own declarations are read first so that they keep their names.
#ifndef FIRMWARE_KERNEL_FW_MALLOC_H
#define FIRMWARE_KERNEL_FW_MALLOC_H

#include <stdlib.h>
#ifdef __cplusplus
#include <cstdlib>
#endif

#include "sys_heap.h"

#define malloc sys_malloc
#define calloc sys_calloc
#define realloc sys_realloc
#define free sys_free

#endif
