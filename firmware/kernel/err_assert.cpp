/*
 * Prints "file:line: text" to stderr and then aborts the process.
 */
#include "err_assert.h"

#include <stdio.h>
#include <stdlib.h>

void err_assert_pending(const char* file, uint32_t line, const char* text) {
  fprintf(stderr, "%s:%u: %s\n", file, line, text);
  abort();
}
