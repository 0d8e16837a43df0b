// Kernel critical sections: recursive mutexes between tasks with priority
// inheritance, left in the reverse order of entering.
#pragma once

#include <cstdint>

#include "oru.h"

#define ORU_CRIT_SECT_FLAG (reinterpret_cast<ORU_TCB*>(uintptr_t{1}))
constexpr uint32_t ORU_CRIT_SECT_MAGIC = 0x1234abcd;

struct oru_crit_sect_type {
  uint8_t lock_count;  // recursion depth of the owner; 0 when free
  ORU_TCB* owner;      // ORU_CRIT_SECT_FLAG when free
  ORU_TCB* tcb_link;   // newest waiter; ORU_CRIT_SECT_FLAG when none
  int32_t orig_pri;    // owner's priority when it took the section; -1 when free
  uint32_t magic;
};

void oru_init_crit_sect(oru_crit_sect_type* cs);
void oru_enter_crit_sect(oru_crit_sect_type* cs);
int oru_try_enter_crit_sect(oru_crit_sect_type* cs);
void oru_leave_crit_sect(oru_crit_sect_type* cs);
void oru_leave_crit_sect_internals(oru_crit_sect_type* cs, ORU_TCB* task, int reschedule);
void oru_del_crit_sect(oru_crit_sect_type* cs);
