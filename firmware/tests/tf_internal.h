// The framework's own records: the operating-system layer, the registry, the run
// manager, the output layer and its queue, the start list and the device context
// that holds them. Private to firmware/tests.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "dalsys.h"
#include "daltf.h"
#include "oru_crit_sect.h"

// --- Configuration (from the DalTF device's properties) ------------------------------
constexpr uint32_t TF_MAX_PORTS = 16;
struct tf_config {
  uint32_t max_tests;
  uint32_t instances_per_test;
  uint32_t max_output_line;
  uint32_t queue_units;  // of 64 bytes
  uint32_t queue_overwrite;
  uint32_t reserved;
  uint32_t sample_tests;
  uint32_t forward_output;
  uint32_t port_count;
  uint32_t instance;
  uint32_t ports[TF_MAX_PORTS];
  char proc_name[32];
};
// Defaults, then the properties; 0 or the failing read's result.
int32_t tf_config_load(tf_config* cfg);

// --- tf_osal ----------------------------------------------------------------------
constexpr uint32_t TF_OSAL_MAX_WORKLOOPS = 7;
// delay_failed: the period delay could not be applied before this call.
typedef void (*tf_wl_handler)(void* context, uint32_t delay_failed);
struct tf_osal_wl {
  uint32_t index;
  DALSYSWorkLoopHandle workloop;
  DALSYSEventHandle event;
  void* context;
  tf_wl_handler handler;
  uint32_t reserved;
  uint32_t delay_ms;
  uint32_t in_use;
};

int32_t tf_osal_init(void);
void tf_osal_deinit(void);
uint32_t tf_osal_wl_create(tf_osal_wl** out, tf_wl_handler handler, void* context);
uint32_t tf_osal_wl_trigger(tf_osal_wl* wl, uint32_t delay_ms);
void tf_osal_wl_release(tf_osal_wl* wl);
uint64_t tf_osal_elapsed_us(void);
void tf_osal_time_of_day(uint32_t* h, uint32_t* m, uint32_t* s, uint32_t* ms);
void tf_osal_print(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void* tf_osal_malloc(uint32_t size);
void tf_osal_free(void* p);
void tf_osal_memcpy(void* dst, const void* src, uint32_t size);
void tf_osal_memset(void* dst, int value, uint32_t size);
// Lock wrappers: a failed creation is printed and leaves a null lock, on which
// enter and leave do nothing.
void tf_osal_lock_create(DALSYSSyncHandle* lock);
void tf_osal_lock_destroy(DALSYSSyncHandle lock);
uint32_t tf_osal_lock_enter(DALSYSSyncHandle lock);
uint32_t tf_osal_lock_leave(DALSYSSyncHandle lock);
// Test seam: the timer device's delay fails (the run then ends).
void tf_osal_set_delay_failure(bool fail);

// --- Registry --------------------------------------------------------------------------
struct tf_run_slot;
constexpr uint8_t TF_INST_FREE = 0;
constexpr uint8_t TF_INST_STOPPED = 1;
constexpr uint8_t TF_INST_RUNNING = 2;
struct tf_instance {
  int32_t number;  // -1 free
  uint32_t reserved;
  uint8_t state;
  tf_run_slot* slot;
};
struct tf_entry {
  const TF_TestCase* test;  // null when free
  uint32_t name_len;
  uint32_t instance_count;
  tf_instance* instances;
};
struct tf_registry {
  tf_entry* entries;
  uint32_t capacity;
  uint32_t high_water;
  uint32_t holes;
  uint32_t valid;
};

int32_t tf_registry_init(tf_registry* r, uint32_t capacity, uint32_t instances);
void tf_registry_deinit(tf_registry* r);
int32_t tf_registry_add(tf_registry* r, const TF_TestCase* t);
int32_t tf_registry_remove(tf_registry* r, const TF_TestCase* t);
uint32_t tf_registry_count(const tf_registry* r);
tf_entry* tf_registry_entry(tf_registry* r, uint32_t index);  // null when free or out of range
tf_entry* tf_registry_find_name(tf_registry* r, const char* name, uint32_t* index);
tf_instance* tf_instance_find(tf_entry* e, int32_t number);
tf_instance* tf_instance_claim(tf_entry* e, int32_t number);
void tf_instance_release(tf_instance* inst);

// --- Runs ---------------------------------------------------------------------------
constexpr uint8_t TF_SLOT_IDLE = 2;
constexpr uint8_t TF_SLOT_CLAIMED = 4;
constexpr uint8_t TF_SLOT_RUNNING = 8;
constexpr uint32_t TF_RETURN_CHUNK = 512;
constexpr uint32_t TF_FREE_RECORDS = 20;

struct tf_run_manager;
struct tf_run_slot {
  uint32_t index;
  tf_osal_wl* wl;
  uint32_t test_index;
  tf_entry* entry;
  TF_RunStats stats;
  uint32_t argc;
  const char** argv;
  char* args;
  uint8_t* ret_buf;
  uint32_t ret_len;
  uint32_t instance;
  int32_t claimed_index;  // -1 while free
  uint8_t state;
  DALSYSSyncHandle lock;
  tf_run_manager* manager;
};

struct tf_finished {
  uint32_t instance;
  uint32_t test_index;
  TF_RunStats stats;
  uint8_t* ret_buf;
  uint32_t ret_len;
  tf_finished* prev;
  tf_finished* next;
};
struct tf_finished_list {
  tf_finished* head;
  tf_finished* tail;
  uint32_t count;
};
struct tf_finished_lists {
  tf_finished_list results;
  tf_finished_list free;
  DALSYSSyncHandle lock;
};

struct tf_run_manager {
  tf_run_slot* slots;
  tf_finished_lists* finished;
  uint32_t slot_count;
  uint32_t busy;
  uint32_t valid;
  DALSYSSyncHandle lock;
};

struct tf_id_map_entry {
  uint32_t in_use;
  uint32_t instance;
  uintptr_t task;
};

int32_t tf_runs_init(tf_run_manager* m, uint32_t slots);
void tf_runs_deinit(tf_run_manager* m);
int32_t tf_id_map_init(uint32_t entries);
void tf_id_map_deinit(void);
uint32_t tf_id_map_current_instance(void);
void tf_id_map_crit_init(void);
void tf_id_map_crit_delete(void);
// The start list's entry into the run manager; the argument array and copy
// belong to the run on success.
int32_t tf_nondal_test_start(tf_entry* e, uint32_t instance, uint32_t index, uint32_t argc,
                             const char** argv, char* args, uint32_t iterations, uint32_t period_ms,
                             uint32_t stop_flag);
int32_t tf_nondal_test_stop(tf_entry* e, uint32_t instance);
// Splits a copy of the argument bytes into argc texts; the copy has a zero byte
// appended so that the last text always ends. 0, TF_ERR_NO_MEMORY, or
// TF_ERR_START_FAILED when the bytes hold fewer texts than argc (nothing kept).
int32_t tf_split_args(const uint8_t* bytes, uint32_t len, uint32_t argc, const char*** argv,
                      char** copy);

// --- Output ------------------------------------------------------------------------
constexpr uint16_t TF_Q_MARKER = 0xFDFD;
constexpr uint16_t TF_Q_VALID = 0x80;
constexpr uint16_t TF_Q_WRAPPED = 0x01;
constexpr uint16_t TF_Q_CUT = 0x02;
constexpr uint32_t TF_Q_HEADER = 6;
constexpr uint32_t TF_Q_DISCARD = 0x0FFFFFFF;

struct tf_queue {
  uint32_t read;
  uint32_t write;
  uint32_t capacity;
  uint8_t* base;
  void* allocation;
  uint32_t overwrite;
  uint32_t max_item;
  uint32_t dropped;
  uint32_t count;
  uint32_t inserted;
  uint32_t removed;
};
int32_t tf_queue_init(tf_queue* q, uint32_t units, uint32_t max_item, uint32_t overwrite);
void tf_queue_deinit(tf_queue* q);
int32_t tf_queue_insert(tf_queue* q, const void* item, uint32_t length);
// Payload length, 0 when empty, -1 for a destination too small or a corrupt queue.
int32_t tf_queue_remove(tf_queue* q, void* dst, uint32_t size);

constexpr uint32_t TF_MAX_LISTENERS = 4;
constexpr uint32_t TF_RECORD_HEADER = 7;
int32_t tf_output_init(uint32_t max_line, uint32_t queue_units, uint32_t overwrite);
void tf_output_deinit(void);
int32_t tf_output_get_message(void** buffer, uint32_t* length, uint32_t* count);
// Test seam: the output queue drops its oldest lines when full.
void tf_output_set_overwrite(uint32_t on);

// --- Start list ----------------------------------------------------------------------
constexpr uint32_t TF_LIST_BYTES = 1024;
constexpr uint32_t TF_LIST_ENTRY = 128;
struct tf_start_list {
  char* text;
  uint32_t used;
  uint32_t reserved;
  uint32_t kick;
  uint32_t done;
};
uint32_t tf_nondal_extract_param(const char* text, char* dst, uint32_t size);
void tf_start_list_runner(void* context, uint32_t delay_failed);

// --- The device context ----------------------------------------------------------------
struct tf_core {
  tf_registry registry;
  tf_run_manager runs;
  tf_config* config;
};
struct tf_device {
  DALDevCtxt base;
  tf_core core;
  uint32_t sync_id;
  DALSYSSyncHandle lock;
  tf_start_list* current;
  tf_start_list* spare;
  tf_osal_wl* list_wl;
};
struct tf_client {
  DALClientCtxt base;
  uint32_t sync;
  uint32_t walk;
};

tf_device* tf_device_of(DalDeviceHandle* h);
tf_client* tf_client_of(DalDeviceHandle* h);
// Null until the framework is built.
tf_device* tf_the_device(void);

// Operations of the interface implemented beside their records.
int32_t TF_StartTestCase(DalDeviceHandle* h, uint32_t instance, uint32_t index, uint32_t iterations,
                         uint32_t period_ms, uint32_t stop_flag, uint32_t argc, const uint8_t* args,
                         uint32_t args_len);
int32_t TF_StopTestCase(DalDeviceHandle* h, uint32_t instance, uint32_t index);
int32_t TF_GetTestCaseStatus(DalDeviceHandle* h, uint32_t instance, uint32_t index, uint8_t* state,
                             TF_RunStats* stats);
int32_t TF_GetReturnBuffer(DalDeviceHandle* h, uint32_t instance, uint32_t index, void** buffer,
                           uint32_t* length);
int32_t TF_GetMessage(DalDeviceHandle* h, void** buffer, uint32_t* length, uint32_t* count);
int32_t TF_StartList(DalDeviceHandle* h, const char* text, uint32_t length, uint32_t last,
                     uint32_t delay_ms);
