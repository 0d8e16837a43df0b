// The start-up sequencer. Every hand-over between "Main Task", "rcworker" and the
// tasks of a group goes through counted named events, so a signal that comes
// before its wait is never lost.
#include "rcinit.h"

#include <string.h>

#include "err.h"
#include "memheap.h"
#include "msg_const.h"
#include "oru.h"
#include "rcevt.h"
#include "sys_heap.h"

const rcinit_observer* rcinit_observer_hook;

namespace {

const rcinit_info* const* const kNoGroups[] = {nullptr};
const rcinit_table_type kNoTable = {kNoGroups, nullptr, 0};
const rcinit_table_type* g_table = &kNoTable;

const rcinit_table_type& Table() { return *g_table; }

constexpr const char* kFile = "rcinit";
const char* const kTermEvents[RCINIT_GROUPS] = {"rcinit:term:0", "rcinit:term:1", "rcinit:term:2",
                                                "rcinit:term:3", "rcinit:term:4", "rcinit:term:5",
                                                "rcinit:term:6", "rcinit:term:7"};
const char* const kTfcbEvents[RCINIT_GROUPS] = {"rcinit:tfcb:0", "rcinit:tfcb:1", "rcinit:tfcb:2",
                                                "rcinit:tfcb:3", "rcinit:tfcb:4", "rcinit:tfcb:5",
                                                "rcinit:tfcb:6", "rcinit:tfcb:7"};

struct rcinit_worker_type {
  uint8_t group;
  uint8_t init_phase;
  uint8_t define_phase;
  RCEVT_HANDLE initfn;
  RCEVT_HANDLE define;
  RCEVT_HANDLE defack;
  const rcinit_info* const* cursor;
};
rcinit_worker_type worker;
ORU_TCB rcworker_tcb;
alignas(8) uint8_t rcworker_stack[RCINIT_WORKER_STACK];

bool is_initfn(const rcinit_info* i) {
  return i->entry && !i->handle && i->stack_bytes == 0 && i->stack_base == RCINIT_STACK_NONE;
}
bool is_task(const rcinit_info* i) {
  return i->entry && i->handle && i->handle->type == RCINIT_TASK_ORU && i->stack_bytes != 0 &&
         i->stack_base != RCINIT_STACK_NONE;
}
bool has_task_handle(const rcinit_info* i) {
  return i->handle && i->handle->type == RCINIT_TASK_ORU && i->stack_bytes != 0;
}

void wait_count(RCEVT_HANDLE event, uint32_t count) {
  RCEVT_SIGEX_SIGORU self = {oru_self(), RCINIT_SIG_WAIT};
  rcevt_wait_for_count(event, count, RCEVT_SIGEX_TYPE_SIGORU, &self);
}

void define_task(rcinit_info* info, oru_task_func_type entry) {
  ORU_TCB* tcb = info->handle->tcb;
  memset(tcb, 0, sizeof *tcb);
  memset(reinterpret_cast<void*>(info->stack_base), 0, info->stack_bytes);
  oru_def_task_ext(tcb, reinterpret_cast<void*>(info->stack_base), info->stack_bytes,
                   info->priority, entry, 0, info->name, 0, -1);
}

oru_task_func_type task_entry(const rcinit_info* info) {
  return reinterpret_cast<oru_task_func_type>(info->entry);
}

void rcinit_init() {
  rcevt_init();
  memset(&rcworker_tcb, 0, sizeof rcworker_tcb);
  memset(rcworker_stack, 0, sizeof rcworker_stack);
  oru_def_task_ext(&rcworker_tcb, rcworker_stack, sizeof rcworker_stack, oru_self()->pri,
                   rcworker_task, 0, "rcworker", 0, -1);
  worker.initfn = rcevt_create_name("rcinit:initfn");
  worker.define = rcevt_create_name("rcinit:define");
  worker.defack = rcevt_create_name("rcinit:defack");
  if (!worker.initfn || !worker.define || !worker.defack)
    ERR_FATAL_FILE(kFile, "rcinit_init unable to initialize", 0, 0, 0);
}

void rcinit_alloc_stacks() {
  size_t words = 0;
  for (uint32_t g = 0; Table().groups[g]; ++g)
    for (const rcinit_info* const* p = Table().groups[g]; *p; ++p)
      if (has_task_handle(*p) && strcmp((*p)->name, "rcinit") != 0) words += (*p)->stack_bytes / 4;
  uint8_t* block = static_cast<uint8_t*>(mem_malloc(&sys_mem_heap, words * 4));
  if (!block) ERR_FATAL_FILE(kFile, "rcinit_init unable to allocate stacks", 0, 0, 0);
  for (uint32_t g = 0; Table().groups[g]; ++g)
    for (const rcinit_info* const* p = Table().groups[g]; *p; ++p) {
      rcinit_info* info = const_cast<rcinit_info*>(*p);
      if (has_task_handle(info) && strcmp(info->name, "rcinit") != 0) {
        info->stack_base = reinterpret_cast<uintptr_t>(block);
        block += info->stack_bytes & ~3u;
      } else {
        info->stack_base = RCINIT_STACK_NONE;
      }
    }
}

void rcinit_initgroups() {
  for (uint32_t g = 0; Table().groups[g]; ++g) {
    worker.group = static_cast<uint8_t>(g);
    if (rcinit_observer_hook && rcinit_observer_hook->group_begin) rcinit_observer_hook->group_begin(g);
    worker.init_phase = 1;
    const rcinit_info* const* first = Table().groups[g];
    while (*first && !is_initfn(*first)) ++first;
    if (*first) {
      worker.cursor = first;
      uint32_t n = rcevt_get_count(worker.initfn) + 1;
      oru_set_sigs(&rcworker_tcb, RCINIT_SIG_RUN_INITFNS);
      wait_count(worker.initfn, n);
    }
    worker.init_phase = 0;
    worker.define_phase = 1;
    uint32_t n = rcevt_get_count(worker.define);
    uint32_t defined = 0;
    for (const rcinit_info* const* p = Table().groups[g]; *p; ++p) {
      rcinit_info* info = const_cast<rcinit_info*>(*p);
      if (!is_task(info)) continue;
      if (rcinit_observer_hook && rcinit_observer_hook->task_defined)
        rcinit_observer_hook->task_defined(info);
      define_task(info, task_entry(info));
      ++defined;
    }
    if (defined) {
      wait_count(worker.define, n + defined);
      rcevt_signal(worker.defack);
    }
    if (rcinit_observer_hook && rcinit_observer_hook->group_released)
      rcinit_observer_hook->group_released(g, defined);
    worker.define_phase = 0;
  }
}

void rcinit_termgroups() {
  for (int g = RCINIT_GROUPS - 1; g >= 0; --g) {
    worker.group = static_cast<uint8_t>(g);
    worker.define_phase = 1;
    uint32_t k = rcevt_registered_count_name(kTermEvents[g]);
    uint32_t n = rcevt_get_count_name("rcinit:trmack");
    rcevt_signal_name(kTermEvents[g]);
    if (k > 0) wait_count(rcevt_create_name("rcinit:trmack"), n + k);
    worker.define_phase = 0;
    worker.init_phase = 1;
    rcevt_cb_signal_name(kTfcbEvents[g]);
    worker.init_phase = 0;
  }
}

int compare_name(const char* entry, const char* key) { return strncmp(entry, key, strlen(key) + 1); }

}  // namespace

void rcinit_install_table(const rcinit_table_type* table) { g_table = table ? table : &kNoTable; }
const rcinit_table_type* rcinit_table(void) { return g_table; }

// --- Lookups ------------------------------------------------------------------------

rcinit_info* rcinit_lookup(const char* name) {
  if (!name || Table().name_count < 2) return nullptr;
  int low = 0, high = static_cast<int>(Table().name_count) - 2;
  while (low <= high) {
    int middle = (low + high) / 2;
    int c = compare_name(Table().registry[middle].name, name);
    if (c == 0) return Table().registry[middle].info;
    if (c > 0)
      high = middle - 1;
    else
      low = middle + 1;
  }
  return nullptr;
}

namespace {
template <typename T>
T field_of(const char* name, T rcinit_info::*field, T none) {
  rcinit_info* i = rcinit_lookup(name);
  return i ? i->*field : none;
}
}  // namespace

rcinit_entry_type rcinit_lookup_entry(const char* name) {
  return field_of<rcinit_entry_type>(name, &rcinit_info::entry, nullptr);
}
uint32_t rcinit_lookup_prio(const char* name) { return field_of(name, &rcinit_info::priority, 0u); }
uint32_t rcinit_lookup_stack_size(const char* name) {
  return field_of(name, &rcinit_info::stack_bytes, 0u);
}
uintptr_t rcinit_lookup_stack_base(const char* name) {
  return field_of<uintptr_t>(name, &rcinit_info::stack_base, 0);
}
uint32_t rcinit_lookup_cpu_mask(const char* name) {
  return field_of(name, &rcinit_info::cpu_mask, 0u);
}
ORU_TCB* rcinit_lookup_task(const char* name) {
  rcinit_info* i = rcinit_lookup(name);
  return i && i->handle && i->handle->type == RCINIT_TASK_ORU ? i->handle->tcb : nullptr;
}

uint32_t rcinit_lookup_group(const char* name) {
  if (!name) return RCINIT_GROUP_NONE;
  for (uint32_t g = 0; Table().groups[g]; ++g)
    for (const rcinit_info* const* p = Table().groups[g]; *p; ++p)
      if (strcmp((*p)->name, name) == 0) return g;
  return RCINIT_GROUP_NONE;
}

rcinit_info* rcinit_lookup_info_tcb(const ORU_TCB* tcb) {
  if (!tcb) return nullptr;
  for (uint32_t g = 0; Table().groups[g]; ++g)
    for (const rcinit_info* const* p = Table().groups[g]; *p; ++p)
      if ((*p)->handle && (*p)->handle->tcb == tcb) return const_cast<rcinit_info*>(*p);
  return nullptr;
}

uint32_t rcinit_lookup_group_tcb(const ORU_TCB* tcb) {
  rcinit_info* i = rcinit_lookup_info_tcb(tcb);
  return i ? rcinit_lookup_group(i->name) : RCINIT_GROUP_NONE;
}

// --- For tasks and components ------------------------------------------------------

void rcinit_handshake_init(void) {
  ORU_TCB* self = oru_self();
  rcinit_info* info = rcinit_lookup_info_tcb(self);
  if (!info) return;
  uint32_t group = rcinit_lookup_group(info->name);
  if (group == 0 && !info->entry) {
    MSG_SEND_0(kFile, MSG_LEGACY_HIGH, "rcinit_handshake_init client implicit start");
    return;
  }
  if (worker.define_phase && worker.group == group && info->entry) {
    uint32_t n = rcevt_get_count(worker.defack) + 1;
    rcevt_signal(worker.define);
    wait_count(worker.defack, n);
    return;
  }
  ERR_FATAL_FILE(kFile, "rcinit_handshake_init client does not meet requirements", 0, 0, 0);
}

void rcinit_handshake_ready(void) { rcinit_handshake_init(); }

void rcinit_initfn_spawn_task(rcinit_info* info, oru_task_func_type entry) {
  bool ok = info && entry && oru_self() == &rcworker_tcb && worker.init_phase && worker.group == 0 &&
            !info->entry && has_task_handle(info) && info->stack_base != RCINIT_STACK_NONE;
  if (!ok) ERR_FATAL_FILE(kFile, "rcinit_initfn_spawn_task client, does not meet requirements", 0, 0, 0);
  if (rcinit_observer_hook && rcinit_observer_hook->task_defined) rcinit_observer_hook->task_defined(info);
  define_task(info, entry);
}

void rcinit_register_term_group(uint32_t group, uint32_t type, const void* data) {
  if (group >= RCINIT_GROUPS)
    ERR_FATAL_FILE(kFile, "rcinit_register_term_group client does not meet requirements", 0, 0, 0);
  rcevt_register_signal_name(kTermEvents[group], type, data);
}

void rcinit_unregister_term_group(uint32_t group, uint32_t type, const void* data) {
  if (group >= RCINIT_GROUPS)
    ERR_FATAL_FILE(kFile, "rcinit_unregister_term_group client does not meet requirements", 0, 0, 0);
  rcevt_unregister_signal_name(kTermEvents[group], type, data);
}

void rcinit_register_termfn_group(uint32_t group, void (*callback)(void)) {
  if (group >= RCINIT_GROUPS)
    ERR_FATAL_FILE(kFile, "rcinit_register_termfn_group client does not meet requirements", 0, 0, 0);
  rcevt_cb_register_name(kTfcbEvents[group], callback);
}

void rcinit_term_ack(void) { rcevt_signal_name("rcinit:trmack"); }

// --- The sequencer and its worker ----------------------------------------------------

void rcinit_task(oru_task_param_type) {
  rcinit_init();
  rcinit_alloc_stacks();
  rcinit_initgroups();
  RCEVT_SIGEX_SIGORU self = {oru_self(), RCINIT_SIG_SHUTDOWN};
  rcevt_register_signal_name("ssr:shutdown", RCEVT_SIGEX_TYPE_SIGORU, &self);
  rcevt_signal_name("rcinit:initgroups");
  if (rcinit_observer_hook && rcinit_observer_hook->initgroups_done) rcinit_observer_hook->initgroups_done();
  oru_wait(RCINIT_SIG_SHUTDOWN);
  rcevt_unregister_signal_name("ssr:shutdown", RCEVT_SIGEX_TYPE_SIGORU, &self);
  oru_clr_sigs(oru_self(), RCINIT_SIG_SHUTDOWN);
  rcevt_signal_name("rcinit:termgroups");
  rcinit_termgroups();
  rcevt_signal_name("ssr:ack");
}

void rcworker_task(oru_task_param_type) {
  RCEVT_SIGEX_SIGORU self = {oru_self(), RCINIT_SIG_SHUTDOWN};
  rcevt_register_signal_name("ssr:shutdown", RCEVT_SIGEX_TYPE_SIGORU, &self);
  for (;;) {
    oru_sigs_type sigs = oru_wait(RCINIT_SIG_SHUTDOWN | RCINIT_SIG_RUN_INITFNS);
    if (sigs & RCINIT_SIG_RUN_INITFNS) {
      oru_clr_sigs(oru_self(), RCINIT_SIG_RUN_INITFNS);
      for (const rcinit_info* const* p = worker.cursor; p && *p; ++p) {
        if (!is_initfn(*p)) continue;
        if (rcinit_observer_hook && rcinit_observer_hook->init_function)
          rcinit_observer_hook->init_function(*p);
        (*p)->entry();
      }
      rcevt_signal(worker.initfn);
    }
    if (sigs & RCINIT_SIG_SHUTDOWN) break;
  }
  rcevt_unregister_signal_name("ssr:shutdown", RCEVT_SIGEX_TYPE_SIGORU, &self);
  oru_clr_sigs(oru_self(), RCINIT_SIG_SHUTDOWN);
  rcevt_signal_name("ssr:ack");
}
