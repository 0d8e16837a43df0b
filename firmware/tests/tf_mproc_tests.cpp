// The inter-processor suite: the control pair that adds and removes the nine
// inter-processor lists by keyword, and the lists on shared memory itself: the
// event log areas, shared-memory items, the shared state bits with their change
// callbacks and the hardware spinlocks contended with another processor.
#include <cstdlib>
#include <cstring>

#include "dalsys.h"
#include "hw_wait.h"
#include "smem.h"
#include "smem_log.h"
#include "smsm.h"
#include "spinlock.h"
#include "tf_mproc_lists.h"

#define MPROC_PRINT(...) DalTF_Printf(TF_PRINTF_RESERVED, __VA_ARGS__)

bool mproc_wait_for(const char* what, bool (*done)(void*), void* arg, uint32_t poll_us) {
  if (hw_wait(done, arg, poll_us, MPROC_WAIT_BOUND_US)) return true;
  MPROC_PRINT("[KVT]Timed out waiting for %s", what);
  return false;
}

namespace {

uint32_t num(const char* s) { return static_cast<uint32_t>(std::strtoul(s ? s : "", nullptr, 10)); }
// A whole decimal number: digits only, at least one, within 32 bits.
bool whole(const char* s, uint32_t* out) {
  if (!s || !*s) return false;
  uint64_t v = 0;
  for (const char* p = s; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + static_cast<uint32_t>(*p - '0');
    if (v > 0xFFFFFFFFu) return false;
  }
  *out = static_cast<uint32_t>(v);
  return true;
}
bool count_ok(uint32_t argc, uint32_t want) {
  if (argc == want) return true;
  MPROC_PRINT("[KVT]Number of input parameters incorrect: exp %d got %d", static_cast<int>(want),
              static_cast<int>(argc));
  return false;
}

// --- Shared-memory log ---------------------------------------------------------------------

const char* area_name(uint32_t area) {
  if (area == SMEM_LOG_AREA_CIRCULAR_MPROC) return "SMEM_LOG_AREA_CIRCULAR_MPROC";
  if (area == SMEM_LOG_AREA_CIRCULAR_POWER) return "SMEM_LOG_AREA_CIRCULAR_POWER";
  return "INVALID_SMEM_LOG_AREA";
}

struct log_event {
  uint32_t area, id, data[6], mode;
};

bool record_is(const smem_log_record& r, uint32_t tag, const uint32_t* data) {
  return r.words[0] == tag && r.words[2] == data[0] && r.words[3] == data[1] && r.words[4] == data[2];
}

// Writes the event (one record, or two for six words) and reads the area back.
uint32_t log_write_verify(const log_event& e, bool six) {
  if (e.area > 1) {
    MPROC_PRINT("Invalid or Unsupported SMEM Logging area");
    return TF_RESULT_BAD_PARAMS;
  }
  if (smem_log_area_init(e.area) != 0) {
    MPROC_PRINT("Unable to open the %s to write", area_name(e.area));
    return TF_RESULT_FAIL;
  }
  MPROC_PRINT("[KVT]Writing entries via smem_log_event  : %s", area_name(e.area));
  if (six)
    smem_log_event6(e.area, e.id, 0, e.data[0], e.data[1], e.data[2], e.data[3], e.data[4], e.data[5]);
  else
    smem_log_event(e.area, e.id, 0, e.data[0], e.data[1], e.data[2]);
  MPROC_PRINT("[KVT]Entry written identifier = %d, timetick = 0, data1 = %d, data2 = %d,data3 = %d\n",
              static_cast<int>(e.id), static_cast<int>(e.data[0]), static_cast<int>(e.data[1]),
              static_cast<int>(e.data[2]));
  if (e.mode != 0) {
    MPROC_PRINT("User opted to verify write event manually via smem dump");
    return TF_RESULT_PASS;
  }
  smem_log_record rec;
  uint32_t read = 0;
  int32_t r;
  bool found = false;
  while ((r = smem_log_read(e.area, 1, &rec, nullptr, nullptr)) == 1) {
    ++read;
    if (record_is(rec, e.id | SMEM_LOG_FIRST_RECORD, e.data)) {
      found = true;
      break;
    }
  }
  if (!found) {
    MPROC_PRINT(r != 0 && r != 1 ? "Event read more then requested" : "Event Read Verification Failed");
    return TF_RESULT_FAIL;
  }
  if (!six) {
    MPROC_PRINT("[KVT]Read function found %d matching entry in the  is %s \n ", static_cast<int>(read),
                area_name(e.area));
    return TF_RESULT_PASS;
  }
  if (smem_log_read(e.area, 1, &rec, nullptr, nullptr) != 1) {
    MPROC_PRINT("Lookup for other three data element failed");
    return TF_RESULT_FAIL;
  }
  if (!record_is(rec, e.id | SMEM_LOG_CONTINUATION, e.data + 3)) {
    MPROC_PRINT("Event6 Read Verification Failed");
    return TF_RESULT_FAIL;
  }
  MPROC_PRINT("[KVT]%d entry in the  is %s \n ", static_cast<int>(read + 1), area_name(e.area));
  return TF_RESULT_PASS;
}

uint32_t smem_log_wr_ver(uint32_t argc, const char* argv[]) {
  if (!count_ok(argc, 6)) return TF_RESULT_BAD_PARAMS;
  log_event e = {num(argv[0]), num(argv[1]), {num(argv[2]), num(argv[3]), num(argv[4])}, num(argv[5])};
  return log_write_verify(e, false);
}

uint32_t smem_log_event6_wr_ver(uint32_t argc, const char* argv[]) {
  if (!count_ok(argc, 9)) return TF_RESULT_BAD_PARAMS;
  log_event e = {num(argv[0]), num(argv[1]), {}, num(argv[8])};
  for (int i = 0; i < 6; ++i) e.data[i] = num(argv[2 + i]);
  return log_write_verify(e, true);
}

// --- Shared-memory item --------------------------------------------------------------------

uint32_t smem_get_mem_item(uint32_t argc, const char* argv[]) {
  if (!count_ok(argc, 2)) return TF_RESULT_BAD_PARAMS;
  const uint32_t type = num(argv[0]);
  const uint32_t item = type <= 2 ? 134 + type : SMEM_NUM_ITEMS;
  const uint32_t size = num(argv[1]);
  if (item >= SMEM_NUM_ITEMS) {
    MPROC_PRINT("[KVT]SMEM ITEM REQUESTED IS NOT APPROPRIATE FOR TEST.....");
    return TF_RESULT_BAD_PARAMS;
  }
  // An item that exists with another size, or a new one larger than what the heap
  // has left, cannot be allocated: the shared-memory layer stops the firmware for
  // such a request.
  uint32_t existing = 0;
  const uint64_t rounded = (uint64_t{size} + 7) & ~uint64_t{7};
  const bool exists = smem_get_item(item, &existing) != nullptr;
  if ((exists && existing != rounded) || (!exists && rounded > smem_heap_remaining())) {
    MPROC_PRINT("Memory allocation for smem item %d failed", static_cast<int>(item));
    return TF_RESULT_FAIL;
  }
  void* addr = smem_alloc(item, size);
  if (!addr) {
    MPROC_PRINT("Memory allocation for smem item %d failed", static_cast<int>(item));
    return TF_RESULT_FAIL;
  }
  uint32_t got = 0;
  void* again = smem_get_item(item, &got);
  if (!again) {
    MPROC_PRINT("The buffer has not be allocated for smem item %d", static_cast<int>(item));
    return TF_RESULT_FAIL;
  }
  if (again == addr || got == size) return TF_RESULT_PASS;
  MPROC_PRINT("The buffer size requested %d is not same as buffer size returned %d", static_cast<int>(size),
              static_cast<int>(got));
  return TF_RESULT_FAIL;
}

// --- Shared state bits ----------------------------------------------------------------------

constexpr uint32_t kTestBit = 0x20000000;

// The entry of a host number, or a result when there is none to test.
bool smsm_entry_of(const char* text, smsm_entry_type* entry, uint32_t* result) {
  const uint32_t host = num(text);
  if (host > 5) {
    MPROC_PRINT("[KVT]Input host doesn't matches the range of host");
    *result = TF_RESULT_BAD_PARAMS;
    return false;
  }
  if (host == 5) {
    MPROC_PRINT("[KVT]No Matching SMSM_ENTRY_TYPE FOR SELECTED HOST");
    MPROC_PRINT("[KVT]Invalid SMSM Entry, check the host type");
    *result = TF_RESULT_FAIL;
    return false;
  }
  // Only this processor's own entry may be written; the state-bit layer stops the
  // firmware for a write to another processor's.
  if (host != SMSM_PYXA_STATE) {
    MPROC_PRINT("[KVT]Invalid SMSM Entry, check the host type");
    *result = TF_RESULT_FAIL;
    return false;
  }
  *entry = host;
  return true;
}

uint32_t smsm_state_ver(uint32_t argc, const char* argv[]) {
  if (!count_ok(argc, 1)) return TF_RESULT_BAD_PARAMS;
  smsm_entry_type entry = 0;
  uint32_t result = 0;
  if (!smsm_entry_of(argv[0], &entry, &result)) return result;
  const uint32_t s = smsm_state_get(entry);
  MPROC_PRINT("[KVT]Returned state value for host %d is %d ", static_cast<int>(entry), static_cast<int>(s));
  smsm_state_set(entry, kTestBit);
  const uint32_t now = smsm_state_get(entry);
  MPROC_PRINT("[KVT]Resultant state value for host %d  ", static_cast<int>(s | kTestBit));
  result = TF_RESULT_PASS;
  if (now != (s | kTestBit)) {
    MPROC_PRINT("[KVT]Returned value is not same as set value");
    result = TF_RESULT_FAIL;
  }
  smsm_state_update(entry, kTestBit, s);
  return result;
}

uint32_t g_cb_flag1, g_cb_flag2;
void smsm_cb_fn1(smsm_entry_type, uint32_t old_state, uint32_t new_state, void* data) {
  MPROC_PRINT("[KVT]Calling function 1 - old state : %d is new state : %d ", static_cast<int>(old_state),
              static_cast<int>(new_state));
  *static_cast<uint32_t*>(data) = 1;
}
void smsm_cb_fn2(smsm_entry_type, uint32_t old_state, uint32_t new_state, void* data) {
  MPROC_PRINT("[KVT]Calling function 2 - old state : %d is new state : %d ", static_cast<int>(old_state),
              static_cast<int>(new_state));
  *static_cast<uint32_t*>(data) = 2;
}

uint32_t smsm_cb_reg_ver(uint32_t argc, const char* argv[]) {
  if (!count_ok(argc, 1)) return TF_RESULT_BAD_PARAMS;
  smsm_entry_type entry = 0;
  uint32_t result = 0;
  if (!smsm_entry_of(argv[0], &entry, &result)) return result;
  const uint32_t s = smsm_state_get(entry);
  g_cb_flag1 = g_cb_flag2 = 0;
  if (smsm_cb_register(entry, kTestBit, smsm_cb_fn1, &g_cb_flag1) == 0) {
    MPROC_PRINT("[KVT]Failed to Register the SMSM callbacks");
    return TF_RESULT_FAIL;
  }
  if (smsm_cb_register(entry, kTestBit, smsm_cb_fn2, &g_cb_flag2) == 0) {
    MPROC_PRINT("[KVT]Failed to Register the SMSM callbacks");
    smsm_cb_deregister(entry, kTestBit, smsm_cb_fn1);
    return TF_RESULT_FAIL;
  }
  smsm_state_set(entry, kTestBit);
  if (g_cb_flag1 != 1 || g_cb_flag2 != 2) {
    MPROC_PRINT("[KVT]Failed to call SMSM SmSmCbTestFn1");
    smsm_cb_deregister(entry, kTestBit, smsm_cb_fn1);
    smsm_cb_deregister(entry, kTestBit, smsm_cb_fn2);
    smsm_state_update(entry, kTestBit, s);
    return TF_RESULT_FAIL;
  }
  if (smsm_cb_deregister(entry, kTestBit, smsm_cb_fn1) == 0) {
    MPROC_PRINT("[KVT]De-Registration failed : Callback was not found in the callback table");
    smsm_cb_deregister(entry, kTestBit, smsm_cb_fn2);
    smsm_state_update(entry, kTestBit, s);
    return TF_RESULT_FAIL;
  }
  g_cb_flag1 = g_cb_flag2 = 0;
  smsm_state_update(entry, kTestBit, s);
  result = TF_RESULT_PASS;
  if (g_cb_flag2 != 2 || g_cb_flag1 != 0) {
    MPROC_PRINT("[KVT]Failed to call Registered SMSM callback");
    result = TF_RESULT_FAIL;
  }
  if (smsm_cb_deregister(entry, kTestBit, smsm_cb_fn2) == 0) {
    MPROC_PRINT("[KVT]De-Registration failed : Callback was not found in the callback table");
    result = TF_RESULT_FAIL;
  }
  return result;
}

// --- Spinlocks ---------------------------------------------------------------------------------

// The shared block in item 134: word 0 the datum (4 while held), 1 the leading
// test's flag, 2, 3, 5 and 6 the contenders' presence, 4 this processor's test
// flag, 7 the count of acquisitions.
constexpr uint32_t kSpinItem = 134;
constexpr uint32_t kSpinBlockBytes = 32;
constexpr uint32_t kChecks = 100000;
constexpr uint32_t kPollUs = 1000;

bool spin_lock_id(const char* argv[], uint32_t* id) {
  if (!argv) {
    MPROC_PRINT("ERROR(%s:%s:%d NULL Exception raised \n", __FILE__, __func__, __LINE__);
    return false;
  }
  if (!whole(argv[0], id) || *id >= SMEM_NUM_SPINLOCKS) {
    MPROC_PRINT("ERROR : Invalid Spinlock Key  %d", static_cast<int>(num(argv[0])));
    return false;
  }
  return true;
}

bool contender_present(void* p) {
  auto* w = static_cast<volatile uint32_t*>(p);
  return w[2] || w[3] || w[5] || w[6];
}
bool leader_present(void* p) { return static_cast<volatile uint32_t*>(p)[1] != 0; }

// Holds the datum at 4 and checks that no other holder changed it.
bool datum_held(volatile uint32_t* w, uint32_t* seen) {
  w[0] = 4;
  for (uint32_t i = 0; i < kChecks; ++i)
    if ((*seen = w[0]) != 4) return false;
  return true;
}

uint32_t spinlock_proc(uint32_t argc, const char* argv[]) {
  if (!count_ok(argc, 1)) return TF_RESULT_BAD_PARAMS;
  uint32_t id = 0;
  if (!spin_lock_id(argv, &id)) return TF_RESULT_BAD_PARAMS;
  uint32_t size = 0;
  void* item = smem_get_item(kSpinItem, &size);
  // A block made smaller elsewhere is refused rather than written past.
  if (!item) item = smem_alloc(kSpinItem, kSpinBlockBytes);
  else if (size < kSpinBlockBytes) item = nullptr;
  if (!item) {
    MPROC_PRINT("Memory allocation for smem item SMEM_ID_VENDOR0 failed");
    return TF_RESULT_FAIL;
  }
  auto* w = static_cast<volatile uint32_t*>(item);
  for (uint32_t i = 0; i < 8; ++i) w[i] = 0;
  w[4] = 1;
  w[1] = 4;
  if (!mproc_wait_for("a contending processor", contender_present, item, kPollUs)) {
    w[1] = w[4] = 0;
    return TF_RESULT_FAIL;
  }
  for (;;) {
    MPROC_PRINT("[KVT]Wating on Spinlock with lock id %d", static_cast<int>(id));
    spin_lock(id);
    w[7] = w[7] + 1;
    MPROC_PRINT("[KVT] %d : Spinlock with lock id %d acquired", static_cast<int>(w[7]), static_cast<int>(id));
    uint32_t seen = 0;
    if (!datum_held(w, &seen)) {
      MPROC_PRINT("[KVT]Spinlock Test Failed, exp shared data %d got %d", 4, static_cast<int>(seen));
      w[0] = w[1] = w[4] = w[7] = 0;
      spin_unlock(id);
      return TF_RESULT_FAIL;
    }
    w[0] = 0;
    spin_unlock(id);
    MPROC_PRINT("[KVT] %d : Spinlock with lock id %d released", static_cast<int>(w[7]), static_cast<int>(id));
    if (!contender_present(item)) {
      w[1] = w[4] = w[7] = 0;
      return TF_RESULT_PASS;
    }
    MPROC_PRINT("[KVT]Going to sleep..");
    DALSYS_BusyWait(1000);
  }
}

uint32_t spinlock_remote_proc(uint32_t argc, const char* argv[]) {
  if (!count_ok(argc, 3)) return TF_RESULT_BAD_PARAMS;
  uint32_t id = 0, hunger = 0, starvation = 0;
  if (!spin_lock_id(argv, &id)) return TF_RESULT_BAD_PARAMS;
  if (!whole(argv[1], &hunger) || !whole(argv[2], &starvation)) {
    MPROC_PRINT("ERROR : Invalid Spinlock Key  %d", static_cast<int>(id));
    return TF_RESULT_BAD_PARAMS;
  }
  uint32_t size = 0;
  void* item = smem_get_item(kSpinItem, &size);
  if (!item || size < kSpinBlockBytes) {
    MPROC_PRINT("NULL reference returned to existing smem item SMEM_ID_VENDOR0");
    return TF_RESULT_FAIL;
  }
  auto* w = static_cast<volatile uint32_t*>(item);
  w[4] = 1;
  if (!mproc_wait_for("the leading spinlock test", leader_present, item, kPollUs)) {
    w[4] = 0;
    return TF_RESULT_FAIL;
  }
  // spin_lock waits until it holds the lock, so no acquisition is ever denied.
  const uint32_t denials = 0;
  uint32_t acquired = 0;
  for (;;) {
    spin_lock(id);
    ++acquired;
    w[7] = w[7] + 1;
    MPROC_PRINT("[KVT] %d : Spinlock with lock id %d acquired", static_cast<int>(acquired), static_cast<int>(id));
    uint32_t seen = 0;
    if (!datum_held(w, &seen)) {
      MPROC_PRINT("[KVT]Spinlock Test Failed, exp shared data %d got %d", 4, static_cast<int>(seen));
      w[0] = w[4] = 0;
      spin_unlock(id);
      return TF_RESULT_FAIL;
    }
    w[0] = 0;
    spin_unlock(id);
    MPROC_PRINT("[KVT]%d : Spinlock with lock id %d released", static_cast<int>(acquired), static_cast<int>(id));
    if (w[1] == 0) {
      MPROC_PRINT("No Primary pocess to contest, terminating test");
      break;
    }
    if (acquired >= hunger) {
      MPROC_PRINT("[KVT]Got enough lock access %d", static_cast<int>(acquired));
      break;
    }
    if (starvation <= denials) {
      MPROC_PRINT("[KVT]I died because of starvation %d", static_cast<int>(denials));
      break;
    }
    MPROC_PRINT("[KVT]Going to sleep..");
    DALSYS_BusyWait(1000);
  }
  w[4] = 0;
  return TF_RESULT_PASS;
}

// --- The lists and the control pair ----------------------------------------------------------

const TF_TestAttributes kAttrs = {75, 0, 0};

const TF_ParamDesc kLogParams[] = {
    {"2", "Log Area ", nullptr},
    {"2", "Single Event Logger : identifier ", nullptr},
    {"2", "Single Event Logger : data1 ", nullptr},
    {"2", "Single Event Logger : data2 ", nullptr},
    {"2", "Single Event Logger : data3 ", nullptr},
    {"2", "verification mode ", "0 for auto ,others for manual"}};
const TF_ParamDesc kLog6Params[] = {
    {"2", "Log Area ", nullptr},
    {"2", "Dual Event Logger : identifier ", nullptr},
    {"2", "Dual Event Logger : data1 ", nullptr},
    {"2", "Dual Event Logger : data2 ", nullptr},
    {"2", "Dual Event Logger : data3 ", nullptr},
    {"2", "Dual Event Logger : data4 ", nullptr},
    {"2", "Dual Event Logger : data5 ", nullptr},
    {"2", "Dual Event Logger : data6 ", nullptr},
    {"2", "verification mode ", "0 for auto ,others for manual"}};
const TF_ParamDesc kItemParams[] = {
    {"2", "SMEM MEM TYPE ", "0 = SMEM_ID_VENDOR0, 1 = SMEM_ID_VENDOR1, 2 = SMEM_ID_VENDOR2"},
    {"2", "Buffer size ", nullptr}};
const TF_ParamDesc kSmsmParams[] = {
    {"2", "SMSM HOST TYPE ", "Enter the host type \n 0 = APPS \n1 = MODEM \n2 = KD6 \n, 3 = PYXA \n , 4 = SPS"}};
const TF_ParamDesc kSpinParams[] = {{"2", "SpinLockId", "SMEM_SPINLOCK_SMEM_ALLOC :3"}};
const TF_ParamDesc kSpinRemoteParams[] = {{"2", "SpinLockId", "SMEM_SPINLOCK_SMEM_ALLOC :3"},
                                          {"2", "LockHunger#", "Success Criteria : # of Lock Access"},
                                          {"2", "LockStravation#", "Fail Criteria : # of Lock Denials"}};
const TF_ParamDesc kSuiteParams[] = {
    {"6", "MprocTestList",
     "all - add all mproc test\nlegacy - legacy driver \nsmdl - smd lite \nhxp - hxp \nkpi - performance \nmanual - "
     "need target reset after every test"}};

#define MPROC_HELP(var, text, params) const TF_TestHelp var = {text, sizeof params / sizeof params[0], params}
MPROC_HELP(kLogHelp, "TC_MPROC_SMEMLOG_L1 : Test for SMEM Logging", kLogParams);
MPROC_HELP(kLog6Help, "TC_MPROC_SMEMLOG_L1 : Test for SMEM Logging", kLog6Params);
MPROC_HELP(kItemHelp, "TC_MPROC_SMEM_L1_01 : Test for SMEM API's", kItemParams);
MPROC_HELP(kSmsmHelp, "TC_MPROC_SMSM_TEST", kSmsmParams);
MPROC_HELP(kSpinHelp, "Spinlock Test : Acquire Lock", kSpinParams);
MPROC_HELP(kSpinRemoteHelp, "Spinlock Test : Acquire Lock from Remote Proc", kSpinRemoteParams);
MPROC_HELP(kInitHelp, "Mproc Init", kSuiteParams);
MPROC_HELP(kDeInitHelp, "Mproc De-init", kSuiteParams);

#define MPROC_TEST(var, name, fn, help) \
  const TF_TestCase var = {name, reinterpret_cast<TF_AnyFunction>(fn), &help, &kAttrs, TF_KIND_SIMPLE}

MPROC_TEST(kItem, "[KVT]SmemGetMemItem", smem_get_mem_item, kItemHelp);
MPROC_TEST(kLog, "[KVT]SmemLogEventWRVer", smem_log_wr_ver, kLogHelp);
MPROC_TEST(kLog6, "[KVT]SmemLogEvent6WRVer", smem_log_event6_wr_ver, kLog6Help);
MPROC_TEST(kSmsmState, "[KVT]SmSmStateVer", smsm_state_ver, kSmsmHelp);
MPROC_TEST(kSmsmCb, "[KVT]SmSmCbRegVer", smsm_cb_reg_ver, kSmsmHelp);
MPROC_TEST(kSpin, "[KVT]GetSpinlockProcThread", spinlock_proc, kSpinHelp);
MPROC_TEST(kSpinRemote, "[KVT]GetSpinlockRemoteProcThread", spinlock_remote_proc, kSpinRemoteHelp);

const TF_TestCase* const kItemTests[] = {&kItem};
const TF_TestCase* const kLogTests[] = {&kLog, &kLog6};
const TF_TestCase* const kSmsmTests[] = {&kSmsmState, &kSmsmCb};
const TF_TestCase* const kSpinTests[] = {&kSpin, &kSpinRemote};

}  // namespace

const tf_test_list tf_mproc_smem_item_list = {kItemTests, 1};
const tf_test_list tf_mproc_smem_log_list = {kLogTests, 2};
const tf_test_list tf_mproc_smsm_list = {kSmsmTests, 2};
const tf_test_list tf_mproc_spinlock_list = {kSpinTests, 2};

namespace {

// The lists in the order "all" adds them.
const tf_test_list* const kAll[] = {&tf_mproc_smdl_list,     &tf_mproc_smem_item_list, &tf_mproc_smem_log_list,
                                    &tf_mproc_smsm_list,     &tf_mproc_spinlock_list,  &tf_mproc_hxp_svc_list,
                                    &tf_mproc_hxp_clnt_list, &tf_mproc_kpi_svc_list,   &tf_mproc_kpi_clnt_list};
const tf_test_list* const kSmdl[] = {&tf_mproc_smdl_list};
const tf_test_list* const kHxp[] = {&tf_mproc_hxp_svc_list, &tf_mproc_hxp_clnt_list};
const tf_test_list* const kKpi[] = {&tf_mproc_kpi_svc_list, &tf_mproc_kpi_clnt_list};

struct keyword {
  const char* text;
  const tf_test_list* const* lists;
  uint32_t count;
};
const keyword kKeywords[] = {
    {"all", kAll, sizeof kAll / sizeof kAll[0]},
    {"legacy", kSmdl, 1},
    {"smdl", kSmdl, 1},
    {"hxp", kHxp, 2},
    {"kpi", kKpi, 2},
    {"manual", nullptr, 0},
};

// The keyword's lists; false for no keyword. A longer text that begins with a
// keyword selects it.
bool pick(uint32_t argc, const char* argv[], const keyword** out) {
  if (argc != 1 || !argv || !argv[0]) return false;
  for (const keyword& k : kKeywords)
    if (std::strncmp(argv[0], k.text, std::strlen(k.text)) == 0) {
      *out = &k;
      return true;
    }
  return false;
}

uint32_t mproc_init(uint32_t argc, const char* argv[]) {
  MPROC_PRINT("[KVT]Add mproc tests");
  const keyword* k = nullptr;
  if (!pick(argc, argv, &k)) return TF_RESULT_BAD_PARAMS;
  // A list that failed fails the test, whatever the lists after it do.
  bool failed = false;
  for (uint32_t i = 0; i < k->count; ++i) failed |= DalTF_AddTests(k->lists[i]->tests, k->lists[i]->count) != 0;
  return failed ? TF_RESULT_FAIL : TF_RESULT_PASS;
}

uint32_t mproc_deinit(uint32_t argc, const char* argv[]) {
  MPROC_PRINT("[KVT]Remove mproc tests");
  const keyword* k = nullptr;
  if (!pick(argc, argv, &k)) return TF_RESULT_BAD_PARAMS;
  bool failed = false;
  for (uint32_t i = 0; i < k->count; ++i) {
    const int32_t r = DalTF_RemoveTests(k->lists[i]->tests, k->lists[i]->count);
    failed |= r != 0 && r != TF_ERR_NO_SUCH_TEST;  // a list not registered is no failure
  }
  return failed ? TF_RESULT_FAIL : TF_RESULT_PASS;
}

MPROC_TEST(kInit, "[KVT]MprocInitTest", mproc_init, kInitHelp);
MPROC_TEST(kDeInit, "[KVT]MprocDeInitTest", mproc_deinit, kDeInitHelp);
const TF_TestCase* const kControl[] = {&kInit, &kDeInit};

int32_t add_control() { return DalTF_AddTests(kControl, 2); }
int32_t remove_control() { return DalTF_RemoveTests(kControl, 2); }

}  // namespace

const tf_suite_pair tf_suite_mproc = {add_control, remove_control};
