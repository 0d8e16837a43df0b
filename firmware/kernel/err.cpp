#include "err.h"

#include "chip.h"

// Until the crash record and report exist, a fatal error stops the core with the
// message, file and line for whoever looks at it.
void err_fatal(const msg_const_record* desc, uint32_t a1, uint32_t a2, uint32_t a3) {
  const char* fmt = desc && desc->fmt ? desc->fmt : "";
  const char* file = desc && desc->fname ? desc->fname : "";
  uint32_t line = desc ? desc->line : 0;
  sim::Chip::current().core().halt(fmt, file, line, a1, a2, a3);
}
