// Shared between the RAM log modules: locks, the ring's copy helpers and the
// multi-log handle.
#pragma once

#include <cstdint>

#include "ulog.h"

struct ULogMultiNode {
  ULogMultiNode* next;
  ULogStruct* log;
};
struct ULogMulti {
  ULogMulti* next;
  int32_t kind;  // ULOG_KIND_MULTI
  ULogMultiNode* members;
  ULogStruct* enabled_member;
  uint32_t count;
  CoreMutex* lock;
};

namespace ulog_internal {

inline bool is_multi(ULogHandle h) {
  return h && static_cast<const ULogStruct*>(h)->kind < 0;
}
void global_lock(void);
void global_unlock(void);
void log_lock(ULogStruct* log);
void log_unlock(ULogStruct* log);
ULogStruct* first_log(void);
// Clears the write and oldest indexes (write flags get the reset bit), the read state,
// and counts the reset; the caller holds the log's lock.
void reset_log(ULogStruct* log);
// The RAM buffer's interface (also used by the text-mode trace port's formatter).
extern const ULOG_CORE_VTABLE ram_vtable;
// Formats one record into text for the trace port's text mode (multipart not allowed).
ULogResult format_record(ULogStruct* log, const char* record, uint32_t record_len, char* out,
                         uint32_t out_size, bool multipart_allowed);

}  // namespace ulog_internal
