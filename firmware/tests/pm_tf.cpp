// The power manager's unit test: start, the application-processor check, the two
// test tasks and their step timers, the step script and the verification table.
#include "pm_tf.h"

#include <cstring>
#include <initializer_list>

#include "dalsys.h"
#include "osal.h"
#include "pmic_props.h"
#include "kvt_pm_timer.h"
#include "smsm.h"

namespace {

// --- The script ---------------------------------------------------------------------------------
constexpr uint32_t Key(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}
// A rail's expected resource-power request: nine {key, length 4, value} triples.
struct LdoRecord {
  uint32_t words[PM_LDO_WORDS];
};
constexpr LdoRecord Ldo(uint32_t swen, uint32_t uv) {
  return {{Key("swen"), 4, swen, Key("lsmd"), 4, 1, Key("pcen"), 4, 0, Key("pcmd"), 4, 0, 0x7675, 4, uv,
           0x616D, 4, 260, 0x7268, 4, 25, Key("bypa"), 4, 0, Key("corn"), 4, 0}};
}
const LdoRecord kLdo19On = Ldo(1, 3300000);  // A
const LdoRecord kLdo19Off = Ldo(0, 0);       // B
const LdoRecord kLdo11On = Ldo(1, 1325000);  // C
const void* const A = kLdo19On.words;
const void* const B = kLdo19Off.words;
const void* const C = kLdo11On.words;

using E = pm_expected_result;
constexpr uint32_t kSlp = PM_RES_SLP_CLK, kLat = PM_RES_CPU_LATENCY, kBt32 = PM_RES_BT_32M_CLK, kCpu = PM_RES_CPU_CLK,
                   kBimc = PM_RES_BIMC, kSnoc = PM_RES_SNOC, kCmem = PM_RES_CMEM, kUbsp = PM_RES_KVT_UBSP,
                   kCore1 = PM_RES_KVT_CORE, kCore2 = PM_RES_KVT_CORE_SLEEP, kPa1 = PM_RES_KVT_PA,
                   kPa2 = PM_RES_KVT_PA_SLEEP, kL11 = PM_RES_LDO11, kL19 = PM_RES_LDO19;

const E e0[] = {{kSlp, 1, nullptr}, {kLat, 1, nullptr}, {kBt32, 32000000, nullptr}, {kCpu, 240000, nullptr}};
const E e1[] = {{kLat, 1, nullptr}, {kBt32, 32000000, nullptr}, {kCpu, 240000, nullptr}};
const E e2[] = {{kSlp, 1, nullptr}, {kBimc, 20000000, nullptr}, {kLat, 1, nullptr}};
const E e3[] = {{kSlp, 1, nullptr}, {kBimc, 80000000, nullptr}, {kSnoc, 80000000, nullptr}};
const E e4[] = {{kL19, 0, A}, {kBimc, 80000000, nullptr}, {kCore2, 3, nullptr}};
const E e5[] = {{kL19, 0, B}, {kBimc, 80000000, nullptr}, {kSnoc, 80000000, nullptr}};
const E e6[] = {{kSlp, 1, nullptr}, {kLat, 1, nullptr}, {kPa2, 0, nullptr}};
const E e7[] = {{kL19, 0, A}, {kBimc, 80000000, nullptr}, {kL19, 0, B}};
const E e8[] = {{kSlp, 1, nullptr}, {kLat, 1, nullptr}, {kSnoc, 20000000, nullptr}};
const E e9[] = {{kLat, 1, nullptr}, {kL11, 0, C}, {kCpu, 240000, nullptr}};
const E e10[] = {{kLat, 1, nullptr}, {kCmem, 0, nullptr}, {kCore2, 3, nullptr}};
const E e11[] = {{kLat, 1, nullptr}, {kCmem, 1, nullptr}, {kCore1, 0, nullptr}};
const E e12[] = {{kLat, 1, nullptr}, {kCmem, 0, nullptr}, {kPa1, 0, nullptr}};
const E e13[] = {{kLat, 1, nullptr}, {kCmem, 1, nullptr}, {kPa2, 0, nullptr}};
const E e14[] = {{kLat, 1, nullptr}, {kCmem, 0, nullptr}, {kBimc, 80000000, nullptr}};
const E e15[] = {{kLat, 1, nullptr}, {kCmem, 1, nullptr}, {kSnoc, 20000000, nullptr}};
const E e16[] = {{kUbsp, 1, nullptr}, {kLat, 1, nullptr}, {kCmem, 1, nullptr}};
const E e17[] = {{kUbsp, 1, nullptr}, {kLat, 1, nullptr}, {kSnoc, 20000000, nullptr}};
const E e19[] = {{kL19, 0, A}, {kBimc, 80000000, nullptr}, {kSnoc, 80000000, nullptr}};
const E e20[] = {{kL19, 0, A}, {kBimc, 100000000, nullptr}, {kSnoc, 100000000, nullptr}};
const E e21[] = {{kL19, 0, A}, {kBimc, 150000000, nullptr}, {kSnoc, 150000000, nullptr}};
const E e22[] = {{kL19, 0, B}, {kBimc, 80000000, nullptr}, {kSnoc, 80000000, nullptr}};
const E e23[] = {{kL19, 0, B}, {kBimc, 100000000, nullptr}, {kSnoc, 100000000, nullptr}};
const E e24[] = {{kL19, 0, B}, {kBimc, 150000000, nullptr}, {kSnoc, 150000000, nullptr}};
const E e25[] = {{kL19, 0, A}, {kL11, 0, C}};

#define STEP(id, wait, vote, list) {id, 0, wait, 0, vote, 0, list, sizeof list / sizeof list[0]}
const pm_test_step kSteps[PM_TF_STEP_COUNT] = {
    STEP(0, 1000000, 0x00000001, e0),   STEP(1, 5000000, 0x00002006, e1),   STEP(2, 1000000, 0x00004002, e2),
    STEP(3, 1000000, 0x00002907, e3),   STEP(4, 1000000, 0x00000D33, e4),   STEP(5, 1000000, 0x00000D80, e5),
    STEP(6, 3000000, 0x00000900, e6),   STEP(7, 5000000, 0x00000D80, e7),   STEP(8, 5000000, 0x00000980, e8),
    STEP(9, 5000000, 0x10000001, e9),   STEP(10, 5000000, 0x10000006, e10), STEP(11, 5000000, 0x1000000A, e11),
    STEP(12, 5000000, 0x10000006, e12), STEP(13, 5000000, 0x1000000A, e13), STEP(14, 5000000, 0x10000006, e14),
    STEP(15, 5000000, 0x1000000A, e15), STEP(16, 5000000, 0x1000400A, e16), STEP(17, 5000000, 0x1000400A, e17),
    STEP(18, 5000000, 0x1000400A, e17), STEP(19, 5000000, 0x10002D33, e19), STEP(20, 5000000, 0x10002DB3, e20),
    STEP(21, 5000000, 0x10002E33, e21), STEP(22, 5000000, 0x10002D13, e22), STEP(23, 5000000, 0x10002D93, e23),
    STEP(24, 5000000, 0x10002E13, e24), STEP(25, 5000000, 0x32000000, e25), STEP(26, 5000000, 0x31000000, e25),
};
#undef STEP

// --- The verification table ----------------------------------------------------------------------
pm_test_entry g_table[PM_RES_COUNT] = {
    {0, pm_verify_npa_scalar, 1, nullptr, nullptr},  {1, pm_verify_npa_scalar, 1, nullptr, nullptr},
    {2, pm_verify_slp_clk, 1, nullptr, nullptr},     {3, pm_verify_bt_clk, 1, nullptr, nullptr},
    {4, pm_verify_btfm_clk, 1, nullptr, nullptr},    {5, pm_verify_npa_scalar, 1, nullptr, nullptr},
    {6, pm_verify_empty, 0, nullptr, nullptr},       {7, pm_verify_bimc_clk, 1, nullptr, nullptr},
    {8, pm_verify_snoc_clk, 1, nullptr, nullptr},    {9, nullptr, 0, nullptr, nullptr},
    {10, pm_verify_empty, 0, nullptr, nullptr},      {11, pm_verify_empty, 0, nullptr, nullptr},
    {12, pm_verify_npa_scalar, 1, nullptr, nullptr}, {13, pm_verify_kvt_ubsp, 1, nullptr, nullptr},
    {14, pm_verify_kvt_pm, 1, nullptr, nullptr},     {15, pm_verify_npa_scalar, 1, nullptr, nullptr},
    {16, pm_verify_npa_scalar, 1, nullptr, nullptr}, {17, pm_verify_npa_scalar, 1, nullptr, nullptr},
    {18, pm_verify_npa_scalar, 1, nullptr, nullptr}, {19, pm_pmic_read_ldo11, 1, nullptr, nullptr},
    {20, pm_pmic_read_ldo19, 1, nullptr, nullptr},
};

// --- The test's context ----------------------------------------------------------------------
constexpr uint32_t kBt = 0, kWlan = 1;
constexpr uint32_t kSigs[2] = {0x60000, 0x30000};
constexpr uint32_t kTimerType[2] = {2, 1};
constexpr uint32_t kAppsCheckUs = 10000000;
constexpr uint32_t kFirstWakeUs = 10000;
constexpr uint32_t kStackBytes = 2048;
constexpr uint32_t kAppsPowerCollapseBit = 0x1000;

struct Context {
  pm_tf_list_entry* list;
  uint32_t size;
  uint32_t loop;
  uint32_t position[2];
  DALSYSEventHandle step_event[2];
  DALSYSEventObj step_event_obj[2];
  uint32_t step_timer[2];
  bool step_timer_held[2];
  DALSYSEventHandle apps_event;
  DALSYSEventObj apps_event_obj;
  uint32_t apps_timer;
  bool apps_timer_held;
  bool tasks_created;
  bool ended[2];
  DALSYSSyncHandle sync[2];
  DALSYSSyncObj sync_obj[2];
  uint32_t sigs[2];
};
Context g;
osal_tcb_t g_tcb[2];
alignas(8) uint8_t g_stack[2][kStackBytes];

// A timer result of 1 or 2 is a failure.
bool TimerFailed(uint32_t result) { return result == 1 || result == 2; }

const pm_test_step* FindTestDataPkt(uint32_t client) {
  const uint32_t p = g.position[client];
  if (p == 0 || p > g.size || !g.list) return nullptr;
  const uint32_t id = g.list[p - 1].step & 0xFFFF;
  for (const pm_test_step& s : kSteps)
    if ((s.step & 0xFFFF) == id) return &s;
  pm_log_printf(0, 0, "pm_tf_find_test_data_pkt: could not find corresponding pkt");
  return nullptr;
}

// The client's next step in the list: the first entry from its position on whose step
// belongs to the client. Steps of the FM and internal clients are taken by neither.
const pm_test_step* GetNextDataPkt(uint32_t client) {
  const uint32_t p = g.position[client];
  if (p >= g.size || !g.list) {
    pm_log_printf(2, 2, "pm_tf_get_next_data_pkt: could not find corresponding pkt, idx:%d, test seq: %d", p, g.size);
    return nullptr;
  }
  for (uint32_t q = p; q < g.size; ++q) {
    for (const pm_test_step& s : kSteps) {
      if (s.step != g.list[q].step || (s.vote >> 28 & 0x3) != client) continue;
      pm_log_printf(1, 1, "pm_tf_get_next_data_pkt: found packet for idx_seq: %d", q);
      g.position[client] = q + 1;
      return &s;
    }
  }
  pm_log_printf(0, 0, "pm_tf_get_next_data_pkt: could not find corresponding pkt");
  g.position[client] = g.size;
  return nullptr;
}

void StepTimerExpired(uint32_t client) {
  KVT_PM_TimerStop(&g.step_timer[client]);
  if (g.position[client] > 0) {
    if (const pm_test_step* s = FindTestDataPkt(client)) pm_populate_expected_test_result(s, 4);
  }
  osal_sigs_t prev = 0;
  osal_set_sigs(&g_tcb[client], kSigs[client], &prev);
}
void pm_tf_wlan_timer_cb(void*) { StepTimerExpired(kWlan); }
void pm_tf_bt_timer_cb(void*) { StepTimerExpired(kBt); }

void UnitTest(uint32_t client) {
  const char* const step_text[2] = {"pm_bt_unit_test: mode: %d, override: %d", "pm_wlan_unit_test: mode: %d, override: %d"};
  const char* const end_text[2] = {"pm_bt_unit_test: BT testing ended", "pm_wlan_unit_test: WLAN testing ended"};
  const uint32_t mask = kSigs[client];
  osal_sigs_t prev = 0;
  for (;;) {
    if (osal_wait(&g_tcb[client], mask) != mask) continue;
    const pm_test_step* s = GetNextDataPkt(client);
    if (s) {
      pm_log_printf(2, 2, step_text[client], s->vote, s->value);
      pm_vote_power_mode(s->vote, s->value);
      pm_populate_expected_test_result(s, 2);
      osal_reset_sigs(&g_tcb[client], mask, &prev);
      KVT_PM_TimerStart(&g.step_timer[client], s->wait_us, 0);
      continue;
    }
    pm_log_printf(0, 0, end_text[client]);
    osal_reset_sigs(&g_tcb[client], mask, &prev);
    if (g.step_timer_held[client]) KVT_PM_TimerFree(&g.step_timer[client]);
    g.step_timer_held[client] = false;
    // The list goes when both clients have ended. A client whose position reached the
    // end still verifies its last step when that step's wait runs out, so the list
    // must outlive it.
    g.ended[client] = true;
    if (g.ended[1 - client] && g.list) {
      DALSYS_Free(g.list);
      g.list = nullptr;
    }
  }
}
void pm_wlan_unit_test(oru_task_param_type) { UnitTest(kWlan); }
void pm_bt_unit_test(oru_task_param_type) { UnitTest(kBt); }

void CreateTasks() {
  if (g.tasks_created) return;
  g.sigs[kWlan] = kSigs[kWlan];
  g.sigs[kBt] = kSigs[kBt];
  for (uint32_t i = 0; i < 2; ++i) DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, &g.sync[i], &g.sync_obj[i]);
  struct {
    uint32_t client, priority;
    oru_task_func_type body;
    const char* name;
  } const tasks[] = {{kWlan, 180, pm_wlan_unit_test, "PM_TEST_WLAN_TASK"}, {kBt, 235, pm_bt_unit_test, "PM_TEST_BT_TASK"}};
  for (const auto& t : tasks) {
    osal_thread_attr_t attr{kStackBytes, t.body, 0, t.priority, g_stack[t.client], t.name, 0, -1};
    osal_create_thread(&g_tcb[t.client], &attr);
  }
  g.tasks_created = true;
}

void SetupTaskTimers() {
  if (g.step_event[kWlan] && g.step_event[kBt]) return;
  const DALSYSCallbackFunc cb[2] = {pm_tf_bt_timer_cb, pm_tf_wlan_timer_cb};
  for (uint32_t client : {kWlan, kBt}) {
    if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_CALLBACK_EVENT, &g.step_event[client], &g.step_event_obj[client]) !=
        DAL_SUCCESS) {
      pm_log_printf(0, 0, "DAL sys event create failed");
      g.step_event[client] = nullptr;
      continue;
    }
    if (DALSYS_SetupCallbackEvent(g.step_event[client], cb[client], nullptr) != DAL_SUCCESS)
      pm_log_printf(0, 0, "DAL sys setup callback event failed");
  }
  for (uint32_t client : {kWlan, kBt}) {
    const uint32_t r = KVT_PM_TimerAlloc(kTimerType[client], g.step_event[client], &g.step_timer[client]);
    if (TimerFailed(r)) {
      if (client == kWlan) pm_log_printf(0, 0, "PM_UnitTest: Error in WLAN timer alloc");
      else pm_log_printf(1, 1, "PM_UnitTest: Error in BT timer alloc=%d", r);
      continue;
    }
    g.step_timer_held[client] = true;
  }
  for (uint32_t client : {kWlan, kBt})
    if (g.step_timer_held[client]) KVT_PM_TimerStart(&g.step_timer[client], kFirstWakeUs, 0);
}

void pm_tf_apps_pc_timer_handler(void*) {
  KVT_PM_TimerStop(&g.apps_timer);
  const uint32_t state = smsm_state_get(SMSM_APPS_STATE);
  pm_log_printf(1, 1, "pm_tf_apps_pc_timer_handler: apps_smsm_state=%d", state);
  if (state & kAppsPowerCollapseBit) {
    KVT_PM_TimerStart(&g.apps_timer, kAppsCheckUs, 0);
    pm_log_printf(0, 0, "pm_tf_apps_pc_timer_handler: restarting timer");
    return;
  }
  pm_log_printf(0, 0, "pm_tf_apps_pc_timer_handler: init TF");
  KVT_PM_TimerFree(&g.apps_timer);
  g.apps_timer_held = false;
  pm_test_start();
  CreateTasks();
  SetupTaskTimers();
}

void CheckAppsPc() {
  if (!g.apps_event) {
    if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_CALLBACK_EVENT, &g.apps_event, &g.apps_event_obj) != DAL_SUCCESS) {
      pm_log_printf(0, 0, "DAL sys event create failed");
      g.apps_event = nullptr;
    } else if (DALSYS_SetupCallbackEvent(g.apps_event, pm_tf_apps_pc_timer_handler, nullptr) != DAL_SUCCESS) {
      pm_log_printf(0, 0, "DALSYS_SetupCallbackEvent event failed");
    }
  }
  if (!g.apps_timer_held) {
    if (TimerFailed(KVT_PM_TimerAlloc(1, g.apps_event, &g.apps_timer))) {
      pm_log_printf(0, 0, "PM_UnitTest: Error in pm_tf_check_apps_pc timer alloc");
      return;
    }
    g.apps_timer_held = true;
  }
  KVT_PM_TimerStart(&g.apps_timer, kAppsCheckUs, 0);
}

}  // namespace

const pm_test_step* pm_tf_step_table(void) { return kSteps; }
pm_test_entry* pm_tf_get_test_data_table(void) { return g_table; }

pm_test_entry* pm_tf_attach_test_data(pm_resource** table) {
  for (uint32_t i = 0; table && i < PM_RES_COUNT; ++i) {
    pm_resource* r = table[i];
    if (r && (r->attributes & PM_RES_PRESENT)) r->test = &g_table[i];
  }
  return g_table;
}

// The tasks, events and timers exist once: a second start while a run is under way
// replaces the list the tasks read and restarts both clients at its head.
void pm_tf_main(const pm_tf_list_entry* list, uint32_t size, uint32_t loop) {
  g.size = size;
  g.loop = loop;
  pm_log_printf(2, 2, "pm_tf_main: test size: %d, loop: %d", size, loop);
  void* copy = nullptr;
  if (!list || size == 0 || DALSYS_Malloc(size * sizeof(pm_tf_list_entry), &copy) != DAL_SUCCESS || !copy) return;
  if (g.list) DALSYS_Free(g.list);
  g.list = static_cast<pm_tf_list_entry*>(copy);
  g.position[kBt] = g.position[kWlan] = 0;
  g.ended[kBt] = g.ended[kWlan] = false;
  for (uint32_t i = 0; i < size; ++i) {
    g.list[i] = list[i];
    pm_log_printf(2, 2, "pm_tf_main: mode: %d, override: %d", list[i].step, list[i].override_value);
  }
  CheckAppsPc();
}

pm_tf_state pm_tf_get_state(void) {
  return {{g.position[kBt], g.position[kWlan]}, g.size, g.tasks_created, g.list != nullptr,
          pm_tf_ubsp_lpr_cnt(), pm_tf_kvt_pm_cnt()};
}
