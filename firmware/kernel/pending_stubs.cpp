#include "pending_stubs.h"

#include <stdarg.h>
#include <string.h>

#include "txt.h"

pending_msg_log_type pending_msg_log;

namespace {

pending_msg_entry* NextEntry(const msg_const_record* desc, uint32_t nargs) {
  pending_msg_entry* e = &pending_msg_log.ring[pending_msg_log.sent % PENDING_MSG_RING];
  ++pending_msg_log.sent;
  memset(e, 0, sizeof *e);
  e->desc = desc;
  e->nargs = nargs;
  return e;
}

void Record(const msg_const_record* desc, uint32_t nargs, uint32_t a1, uint32_t a2, uint32_t a3) {
  pending_msg_entry* e = NextEntry(desc, nargs);
  e->args[0] = a1;
  e->args[1] = a2;
  e->args[2] = a3;
  // Word arguments cannot stand for strings: such formats are kept as they are.
  if (strstr(desc->fmt, "%s") != nullptr) {
    txt_strlcpy(e->text, desc->fmt, sizeof e->text);
  } else {
    txt_snprintf(e->text, sizeof e->text, desc->fmt, a1, a2, a3);
  }
}

}  // namespace

const pending_msg_entry* pending_msg_recent(uint32_t age) {
  if (age >= pending_msg_log.sent || age >= PENDING_MSG_RING) return nullptr;
  return &pending_msg_log.ring[(pending_msg_log.sent - 1 - age) % PENDING_MSG_RING];
}

void msg_send_plain(const msg_const_record* desc) { Record(desc, 0, 0, 0, 0); }
void msg_send_args_1(const msg_const_record* desc, uint32_t a1) { Record(desc, 1, a1, 0, 0); }
void msg_send_args_2(const msg_const_record* desc, uint32_t a1, uint32_t a2) {
  Record(desc, 2, a1, a2, 0);
}
void msg_send_args_3(const msg_const_record* desc, uint32_t a1, uint32_t a2, uint32_t a3) {
  Record(desc, 3, a1, a2, a3);
}

void msg_send_sprintf(const msg_const_record* desc, ...) {
  pending_msg_entry* e = NextEntry(desc, 0);
  va_list ap;
  va_start(ap, desc);
  txt_vsnprintf_fp(e->text, sizeof e->text, desc->fmt, ap);
  va_end(ap);
}

void msg_trace_args_3(const msg_const_record*, uint32_t, uint32_t, uint32_t) {
  ++pending_msg_log.traced;
}
