// Start-up sequencer: runs the initialisation functions and defines the tasks of
// the static start-up table group by group, and takes the groups down again
// before a subsystem restart.
#pragma once

#include <cstdint>

#include "oru.h"

constexpr uint32_t RCINIT_GROUPS = 8;
constexpr uint32_t RCINIT_GROUP_NONE = 8;
constexpr uint32_t RCINIT_TASK_ORU = 3;
constexpr uintptr_t RCINIT_STACK_NONE = ~uintptr_t{0};
constexpr uint32_t RCINIT_CPU_ALL = 0xffffffffu;
constexpr uint32_t RCINIT_WORKER_STACK = 6144;
// Signals: the sequencer's and the worker's own, and the one every rcinit wait uses.
constexpr oru_sigs_type RCINIT_SIG_SHUTDOWN = 0x1;
constexpr oru_sigs_type RCINIT_SIG_RUN_INITFNS = 0x2;
constexpr oru_sigs_type RCINIT_SIG_WAIT = 0x40000000;

typedef void (*rcinit_entry_type)(void);  // init function; task entries are cast

struct rcinit_handle {
  uint32_t type;  // RCINIT_TASK_ORU
  ORU_TCB* tcb;
};

struct rcinit_info {
  const char* name;
  rcinit_entry_type entry;
  uint32_t priority;
  rcinit_handle* handle;
  uint32_t stack_bytes;
  uintptr_t stack_base;  // RCINIT_STACK_NONE when the sequencer gives no stack
  uint32_t cpu_mask;
};

struct rcinit_name_map {
  const char* name;
  rcinit_info* info;
};

// The start-up table the sequencer runs: the eight group lists then a null list
// pointer, and the name registry sorted by byte value (the real pairs, then a
// null pair). The firmware image installs its table before reset; without one
// the sequencer has nothing to start and every lookup fails.
struct rcinit_table_type {
  const rcinit_info* const* const* groups;
  const rcinit_name_map* registry;
  uint32_t name_count;  // real pairs + the null pair
};
void rcinit_install_table(const rcinit_table_type* table);
const rcinit_table_type* rcinit_table(void);

// Lookups by name (0 / group 8 for an unknown name).
rcinit_info* rcinit_lookup(const char* name);
rcinit_entry_type rcinit_lookup_entry(const char* name);
uint32_t rcinit_lookup_prio(const char* name);
uint32_t rcinit_lookup_stack_size(const char* name);
uintptr_t rcinit_lookup_stack_base(const char* name);
uint32_t rcinit_lookup_cpu_mask(const char* name);
ORU_TCB* rcinit_lookup_task(const char* name);
uint32_t rcinit_lookup_group(const char* name);
uint32_t rcinit_lookup_group_tcb(const ORU_TCB* tcb);
rcinit_info* rcinit_lookup_info_tcb(const ORU_TCB* tcb);

// For tasks and components.
void rcinit_handshake_ready(void);
void rcinit_handshake_init(void);
void rcinit_initfn_spawn_task(rcinit_info* info, oru_task_func_type entry);
void rcinit_register_term_group(uint32_t group, uint32_t type, const void* data);
void rcinit_unregister_term_group(uint32_t group, uint32_t type, const void* data);
void rcinit_register_termfn_group(uint32_t group, void (*callback)(void));
void rcinit_term_ack(void);

// The sequencer ("Main Task") and its worker.
void rcinit_task(oru_task_param_type param);
void rcworker_task(oru_task_param_type param);
void tmc_task(oru_task_param_type param);

// What a boot log shows of the start-up; null members are skipped. The program
// that runs the firmware may install one; the firmware never needs it.
struct rcinit_observer {
  void (*group_begin)(uint32_t group);
  void (*init_function)(const rcinit_info* info);
  void (*task_defined)(const rcinit_info* info);
  void (*group_released)(uint32_t group, uint32_t tasks);
  void (*initgroups_done)(void);
};
extern const rcinit_observer* rcinit_observer_hook;
