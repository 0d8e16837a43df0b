// Critical sections with priority inheritance and a per-task stack of the
// sections held or waited for.
#include "oru_crit_sect.h"

#include "boot.h"
#include "oru.h"
#include "oru_internal.h"

// A fixed non-null marker stands for "none" in owner and tcb_link, because a null cs_next in a
// task already means "not blocked".
void oru_init_crit_sect(oru_crit_sect_type* cs) {
  cs->lock_count = 0;
  cs->owner = ORU_CRIT_SECT_FLAG;
  cs->tcb_link = ORU_CRIT_SECT_FLAG;
  cs->orig_pri = -1;
  cs->magic = ORU_CRIT_SECT_MAGIC;
}

namespace {

void check_room(void) {
  // cs_sp is the index of the top entry, so at 15 all 16 entries are used and another push would
  // write past cs_stack.
  ORU_ASSERT(oru_curr_task->cs_sp < ORU_CRIT_SECT_MAX - 1,
             "oru_curr_task->cs_sp < oru_curr_task->cs_stack + ORU_CRIT_SECT_MAX - 1");
}

void check_recursion(const oru_crit_sect_type* cs) {
  // lock_count has 8 bits: an enter at 255 would wrap it to 0, the count of a free section.
  ORU_ASSERT(cs->lock_count < 0xff, "crit_sect->lock_count < 0xff");
}

void take(oru_crit_sect_type* cs, ORU_TCB* self) {
  self->cs_stack[++self->cs_sp] = cs;
  cs->lock_count = 1;
  cs->owner = self;
  cs->tcb_link = ORU_CRIT_SECT_FLAG;
  cs->orig_pri = static_cast<int32_t>(self->pri);
}

}  // namespace

void oru_enter_crit_sect(oru_crit_sect_type* cs) {
  ORU_TCB* self = oru_curr_task;
  if (!self) return;  // the kernel is not running yet
  uint32_t s = oru_lock_save();
  // Checked before the owner is looked at, so with 16 entries in use even a recursive enter, which
  // pushes nothing, is fatal.
  check_room();
  ORU_ASSERT(cs->magic == ORU_CRIT_SECT_MAGIC, "crit_sect->magic == ORU_CRIT_SECT_MAGIC");
  if (cs->owner == self) {
    check_recursion(cs);
    cs->lock_count++;
    oru_lock_restore(s);
    return;
  }
  if (cs->owner == ORU_CRIT_SECT_FLAG) {
    take(cs, self);
    oru_lock_restore(s);
    return;
  }

  // Held by another task: wait at the head of the list.
  self->cs_stack[++self->cs_sp] = cs;
  // A non-null cs_next makes oru_is_ready false. The end marker is non-null too, so a sole waiter
  // also counts as blocked.
  self->cs_next = cs->tcb_link;
  self->cs_prev = ORU_CRIT_SECT_FLAG;
  if (cs->tcb_link != ORU_CRIT_SECT_FLAG) cs->tcb_link->cs_prev = self;
  cs->tcb_link = self;

  ORU_TCB* owner = cs->owner;
  if (self->pri > owner->pri) {
    // Sections the owner took after this one must not give the raise back when
    // it leaves them.
    for (int i = owner->cs_sp; i >= 0 && owner->cs_stack[i] != cs; --i) {
      oru_crit_sect_type* held = owner->cs_stack[i];
      // The owner's top entry may be a section it only waits for; that orig_pri belongs to another
      // task and stays.
      if (held->owner == owner) held->orig_pri = static_cast<int32_t>(self->pri);
    }
    oru_set_pri(owner, self->pri);
  }
  oru_autodog_suspend(self);
  oru_find_best_task(oru_list_head.next);
  oru_sched();
  // Back here as the owner: the leaving task handed the section over.
  oru_lock_restore(s);
}

// Never blocks: returns 1 when the caller holds the section afterwards, 0 when another task owns
// it. Before the kernel runs it returns 1 and changes nothing.
int oru_try_enter_crit_sect(oru_crit_sect_type* cs) {
  ORU_TCB* self = oru_curr_task;
  if (!self) return 1;
  uint32_t s = oru_lock_save();
  check_room();
  int result;
  if (cs->owner == self) {
    check_recursion(cs);
    cs->lock_count++;
    result = 1;
  } else if (cs->owner != ORU_CRIT_SECT_FLAG) {
    result = 0;
  } else {
    take(cs, self);
    result = 1;
  }
  oru_lock_restore(s);
  return result;
}

void oru_crit_sect_unlink_waiter(oru_crit_sect_type* cs, ORU_TCB* t) {
  if (t->cs_prev == ORU_CRIT_SECT_FLAG)
    cs->tcb_link = t->cs_next;
  else
    t->cs_prev->cs_next = t->cs_next;
  if (t->cs_next != ORU_CRIT_SECT_FLAG) t->cs_next->cs_prev = t->cs_prev;
  // Clearing cs_next ends the blocked state that oru_is_ready tests.
  t->cs_next = t->cs_prev = nullptr;
}

// Leaves one level for task. The last level pops the section, gives back the priority and passes
// ownership straight to a waiter, so the section is never free in between. With reschedule 0 the
// hand-over itself starts no switch.
void oru_leave_crit_sect_internals(oru_crit_sect_type* cs, ORU_TCB* task, int reschedule) {
  ORU_ASSERT(cs->magic == ORU_CRIT_SECT_MAGIC, "crit_sect->magic == ORU_CRIT_SECT_MAGIC");
  ORU_ASSERT(task->cs_sp >= 0 && cs->owner == task && task->cs_next == nullptr, "0");
  if (cs->lock_count > 1) {
    cs->lock_count--;
    return;
  }
  // Only the last level must be left in reverse order; inner levels returned above.
  ORU_ASSERT(task->cs_stack[task->cs_sp] == cs, "0");
  task->cs_stack[task->cs_sp--] = nullptr;
  if (cs->orig_pri != static_cast<int32_t>(task->pri)) oru_set_pri(task, static_cast<uint32_t>(cs->orig_pri));

  if (cs->tcb_link == ORU_CRIT_SECT_FLAG) {
    cs->lock_count = 0;
    cs->owner = ORU_CRIT_SECT_FLAG;
    cs->orig_pri = -1;
    return;
  }

  // The most important waiter; among equals the newest (nearest the head).
  ORU_TCB* pick = nullptr;
  // The strict comparison keeps the first of equal waiters and never picks one of priority 0.
  uint32_t best_pri = 0;
  for (ORU_TCB* w = cs->tcb_link; w != ORU_CRIT_SECT_FLAG; w = w->cs_next)
    if (w->pri > best_pri) {
      pick = w;
      best_pri = w->pri;
    }
  if (!pick) boot_ubsp_err_signal();  // the run-time library's abort

  oru_crit_sect_unlink_waiter(cs, pick);
  // lock_count is still 1 and the waiter pushed the section before it blocked, so only these two
  // fields change.
  cs->owner = pick;
  cs->orig_pri = static_cast<int32_t>(pick->pri);
  oru_autodog_resume(pick);

  // The new owner may still be suspended, hence the ready test.
  if (reschedule && oru_is_ready(pick) && oru_kernel.best && pick->pri > oru_kernel.best->pri) {
    oru_kernel.best = pick;
    oru_sched();
  }
}

void oru_leave_crit_sect(oru_crit_sect_type* cs) {
  if (!oru_curr_task) return;
  uint32_t s = oru_lock_save();
  oru_leave_crit_sect_internals(cs, oru_curr_task, 1);
  oru_lock_restore(s);
}

void oru_del_crit_sect(oru_crit_sect_type* cs) {
  ORU_ASSERT(cs != nullptr, "crit_sect != NULL");
  ORU_ASSERT(cs->owner == ORU_CRIT_SECT_FLAG, "crit_sect->owner == ORU_CRIT_SECT_FLAG");
  ORU_ASSERT(cs->tcb_link == ORU_CRIT_SECT_FLAG, "crit_sect->tcb_link == ORU_CRIT_SECT_FLAG");
  // A later enter or leave fails the magic assertion until the section is initialised again.
  cs->magic = 0;
}
