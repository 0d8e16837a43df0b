#include "err.h"

#include <stdio.h>
#include <stdlib.h>

void err_fatal(const msg_const_record* desc, uint32_t a1, uint32_t a2, uint32_t a3) {
  fprintf(stderr, "%s:%u: %s (%u, %u, %u)\n", desc->fname, desc->line, desc->fmt, a1, a2, a3);
  abort();
}
