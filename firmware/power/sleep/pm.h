// The connectivity power manager: the radios' power-mode votes become requests on
// the processor's power resources. Each vote word carries several fields; each field
// feeds a virtual resource that aggregates the four clients' votes and resolves into
// requests on physical resources, which resolve their own state and apply it through
// a power-resource client, the clock driver, the bus arbiter or the PMIC.
#pragma once

#include <cstdint>

#include "dal_clock.h"
#include "dal_device.h"
#include "dal_props.h"
#include "dalsys.h"
#include "npa.h"
#include "tmc.h"
#include "ulog.h"

constexpr uint32_t PM_VRES_COUNT = 9;
constexpr uint32_t PM_RES_COUNT = 21;
constexpr uint8_t PM_RES_NONE = 21;
constexpr uint32_t PM_CLIENT_COUNT = 4;  // 0 Bluetooth, 1 WLAN, 2 FM, 3 internal
constexpr uint32_t PM_REQUEST_SLOTS = 4;

// Virtual resource ids.
enum pm_vres_id : uint8_t {
  PM_VRES_PWR, PM_VRES_LATENCY, PM_VRES_UBSP, PM_VRES_CPU_CLK, PM_VRES_BUS_BW,
  PM_VRES_CMEM, PM_VRES_TXON, PM_VRES_CORE_VOLT, PM_VRES_PA_VOLT,
};
// Physical resource ids.
enum pm_res_id : uint8_t {
  PM_RES_CPU_VDD, PM_RES_CPU_CLK, PM_RES_SLP_CLK, PM_RES_BT_32M_CLK, PM_RES_BTFM_19M_CLK, PM_RES_CMEM,
  PM_RES_ICB_ARBITER, PM_RES_BIMC, PM_RES_SNOC, PM_RES_KVT1, PM_RES_RAIL_CX, PM_RES_RAIL_MX, PM_RES_CPU_LATENCY,
  PM_RES_KVT_UBSP, PM_RES_KVT_PM, PM_RES_KVT_CORE, PM_RES_KVT_CORE_SLEEP, PM_RES_KVT_PA, PM_RES_KVT_PA_SLEEP,
  PM_RES_LDO11, PM_RES_LDO19,
};

// Physical resource attributes.
constexpr uint32_t PM_RES_PRESENT = 0x1;
constexpr uint32_t PM_RES_APPLY_INITIAL = 0x2;
constexpr uint32_t PM_RES_REQUEST_ATTRIBUTE = 0x4;
constexpr uint32_t PM_RES_NOT_SIMPLE = 0x8;
inline uint8_t pm_res_sibling(uint32_t attributes) { return static_cast<uint8_t>(attributes >> 8); }
// Client type word.
constexpr uint32_t PM_CLIENT_TYPE_SUPPRESSIBLE = 0x800;  // bit 11
constexpr uint32_t PM_CLIENT_TYPE_VECTOR = 0x1400;
constexpr uint32_t PM_CLIENT_TYPE_ISSUE_ZERO = 0x4;  // bit 2: state 0 is issued, not completed

struct pm_context;
struct pm_vres;
struct pm_resource;

struct pm_vres {
  const char* name;
  uint8_t id;
  uint8_t shift;
  uint32_t mask;
  uint32_t match;  // 0: plain field; else the field value that selects this resource
  uint32_t votes[PM_CLIENT_COUNT];
  uint32_t state;
  uint32_t (*aggregate)(pm_vres* v, uint32_t client);
  uint32_t (*resolve)(pm_vres* v, uint32_t client);  // mask of touched physical resources
  uint8_t targets[3];
  pm_context* owner;
};

struct pm_request_slot {
  pm_vres* from;
  uint32_t value;
};

// What the power-manager unit test attaches to a resource (20 bytes on the target).
struct pm_test_entry {
  uint32_t index;
  void (*verify)(pm_resource* r);
  uint32_t flags;  // bit 0 enabled
  void* actual;
  void* expected;
};

struct pm_resource {
  const char* name;
  uint8_t id;
  uint32_t attributes;
  uint32_t client_type;
  uint32_t initial;
  uint32_t resolved;
  uint32_t applied;
  uint32_t vector_length;
  pm_request_slot requests[PM_REQUEST_SLOTS];
  npa_client_handle client;
  void* data;
  void (*init)(pm_resource* r);
  void (*resolve)(pm_resource* r);
  void (*request)(pm_resource* r, pm_vres* from, uint32_t value);
  void (*apply)(pm_resource* r, uint32_t state);
  void (*apply_vector)(pm_resource* r, uint32_t state, uint32_t length, void* vector);
  pm_test_entry* test;
  pm_context* owner;
};

struct pm_context {
  pm_vres* vres[PM_VRES_COUNT];
  DALSYSSyncHandle lock;
  DALSYSSyncObj lock_obj;
  DalDeviceHandle* clock;
  DALSYSPropertyHandle props;
  pm_resource* res[PM_RES_COUNT];
  uint32_t res_count;
  uint32_t ubsp_buffer;  // chip address of the 101-byte low-power image buffer (CMEM record 11)
  ULogHandle log;
  uint8_t initialised;
  uint32_t wakeups;  // power-collapse exits
  DALSYSEventHandle init_done;
  DALSYSEventObj init_done_obj;
};

pm_context* pm_get_context(void);

// The power manager's RAM log "Keltro_PM Log". Arguments are 32-bit words, a string
// as its chip address.
void pm_log_printf(int level, int nargs, const char* format, ...);
// A text line copied into the log.
void pm_log_string(const char* text);

// A vote of `vote` (the value is the voltage for a voltage vote, else 0xFFFF), under
// the manager lock.
void pm_vote_power_mode(uint32_t vote, uint32_t value);
void pm_handle_power_mode(pm_context* ctx, uint32_t vote, uint32_t value);
// The decoded vote as logged.
void pm_vote_text(uint32_t vote, uint32_t value, char* text, uint32_t size);

// Byte 4 of the connectivity platform's status record: the crystal code (1 19.2 MHz,
// 2 38.4 MHz, 3 48 MHz), returned unchanged.
uint32_t pm_get_status_flag(void);

// Start-up through the module table, and the power-collapse hooks.
int pm_get_module_if(radio_module_if* record);
int pm_mgr_init(void);
int pm_bt_clk_disable(void);
int pm_bt_clk_enable(void);

// Physical resources (pm_resources.cpp).
pm_resource* pm_resource_table(void);
pm_vres* pm_vres_table(void);
void pm_resources_request(pm_resource* r, pm_vres* from, uint32_t value);
// The request a resource holds from the virtual resource `vres_id`, 0 if none.
uint32_t pm_request_from(const pm_resource* r, uint8_t vres_id);
void pm_apply_resources(pm_context* ctx, uint32_t mask);
// The clock apply (the calibrated switch of the Bluetooth 32 MHz clock calls it).
void pm_apply_clock(pm_resource* r, uint32_t state);
// The init of every present resource and its initial apply.
void pm_resources_init(pm_context* ctx);
// The bus arbiter's last issued vector {Ib, Ab}; false when none is issued.
bool pm_bus_vector(uint64_t* ib, uint64_t* ab);
// The low-power request table copied into the low-power image buffer at start.
void pm_copy_ubsp_requests(pm_context* ctx);
// The event hook of the resolves and power-collapse hooks (empty).
void pm_event_hook(uint32_t event, uint32_t arg);
// The platform hook a radio client tells it is active (1) or idle (0) through (client 1:
// the WLAN wake-ahead path); it goes to the event hook.
void pm_pfal_event_hook(uint32_t client, uint32_t state);

// The power-manager task "PM TASK" (pm_task.cpp).
void pm_task_start(void);
// Posts a vote to the task; false when the post failed.
bool pm_queue_vote(uint32_t vote);
void pm_task_vote_handler(void* message, uint32_t length);
DALSYSWorkLoopHandle pm_task_workloop(void);

// Test hooks of the power-manager unit test.
struct pm_expected_result {
  uint32_t resource;  // low byte: resource id
  uint32_t state;
  const void* request;  // the LDO resources' expected resource-power request, or null
};
struct pm_test_step {
  uint32_t step;
  uint32_t reserved0;
  uint32_t wait_us;
  uint32_t reserved1;
  uint32_t vote;
  uint32_t value;
  const pm_expected_result* expected;
  uint32_t expected_count;
};
void pm_populate_expected_test_result(const pm_test_step* step, uint32_t flag);
void pm_test_start(void);

// What the unit test reads of a resource. The PMIC registers of a rail's regulator.
struct pm_ldo_desc {
  uint32_t slave;
  uint16_t voltage_reg;
  uint16_t status_reg;
  uint32_t base_uv;
  uint32_t step_uv;
};
// The clock mux configuration of a clock resource, as the frequency check reads it.
struct pm_clk_mux_config {
  uint16_t m, n, l, divider;
};
// The rail's regulator registers, null for a resource that is no rail.
const pm_ldo_desc* pm_ldo_descriptor(const pm_resource* r);
// The rail's current resource-power request record of a set (0 active, 1 sleep): nine
// {key, length, value} triples; null for a resource that is no rail or holds none.
const uint32_t* pm_ldo_set_request(const pm_resource* r, uint32_t set);
// The clock-driver id of a clock resource; false for a resource without one.
bool pm_resource_clock_id(const pm_resource* r, ClockIdType* id);
// The mux configuration of a clock resource's domain, null when it cannot be read.
const pm_clk_mux_config* pm_detect_clk_mux_config(const pm_resource* r);
// Entries into the low-power image.
extern uint32_t lpr_enter_cnt;
