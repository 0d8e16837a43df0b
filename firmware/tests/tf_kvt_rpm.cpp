// The resource power manager tests and the stability cycles of the power list: key-value requests for the
// PMIC regulators, clocks and bus nodes in the active and the sleep set, flushes,
// the churned queue, the round-trip timing, and the walk `Pmic_Rpm_Test` that the
// timer-definition stability loop calls.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "atomic_ops.h"
#include "busywait.h"
#include "icbarb.h"
#include "timer.h"
#include "dal_props.h"
#include "dalsys.h"
#include "rpmclient.h"
#include "smd.h"
#include "tf_kvt_power.h"
#include "tf_suite_seams.h"
#include "timetick.h"

namespace {

// Sends key-value requests to the RPM and judges them by message id and by whether the queue
// drains. A test parses its arguments, lets rpmTestPickKey check them against kTypes and rotate to
// a key, then fills a buffer and posts it; rpm_barrier follows active-set posts, rpm_force_sync
// sleep-set ones. g_rpm, g_values and g_ids carry over between runs, so what a run sends depends
// on earlier runs. Stability tests run their later cycles from a timer callback while the caller
// waits on an event. Pmic_Rpm_Test walks one resource type with ids and a buffer of its own.
#define KVT(...) DalTF_Printf(TF_PRINTF_RESERVED, __VA_ARGS__)

// Packs up to four characters with the first in the lowest byte. The nested tests stop at the
// terminator, so short names are padded with zeros and nothing past their end is read: "uv" gives
// 0x75 | 0x76 << 8 = 0x7675.
constexpr uint32_t code(const char* s) {
  return uint32_t(uint8_t(s[0])) | (s[1] ? uint32_t(uint8_t(s[1])) << 8 | (s[2] ? uint32_t(uint8_t(s[2])) << 16 |
                                                                                   (s[3] ? uint32_t(uint8_t(s[3])) << 24 : 0)
                                                                             : 0)
                                         : 0);
}
static_assert(code("smpa") == 0x61706D73 && code("vsa") == 0x00617376 && code("uv") == 0x00007675, "codes");

// Keys by index (the latency test's key parameter and the value table's slot).
enum Key : uint8_t {
  kSwen, kSsmd, kPcen, kPcmd, kUv, kMa, kFreq, kResn, kQm, kBypa, kCorn, kHr,
  kLsmd, kPccb, kEnab, kBw, kEn, kBwt0, kBwt1, kBwt2, kBmsk, kType, kSett, kKeyCount
};
// Indexed by Key, so the two orders must stay the same; a name out of place would send a value
// under another key's code.
const char* const kKeyNames[kKeyCount] = {"swen", "ssmd", "pcen", "pcmd", "uv",   "ma",   "freq", "resn",
                                          "qm",   "bypa", "corn", "hr",   "lsmd", "pccb", "Enab", "bw",
                                          "en",   "bwt0", "bwt1", "bwt2", "bmsk", "type", "sett"};

// The order inside these lists matters: rpmTestPickKey indexes them with the rotation counter, so
// moving an entry changes which key a given run sends.
const uint8_t kRegulatorKeys[] = {kSwen, kSsmd, kPcen, kPcmd, kUv, kMa, kFreq, kResn, kQm, kBypa, kCorn, kHr};
const uint8_t kLdoKeys[] = {kSwen, kLsmd, kPcen, kPcmd, kUv, kMa, kHr, kBypa, kCorn};
const uint8_t kSwitchKeys[] = {kSwen, kPcen, kUv, kMa};
const uint8_t kClockKeys[] = {kSwen, kPccb};
const uint8_t kEnabKeys[] = {kEnab};
const uint8_t kBwKeys[] = {kBw};
const uint8_t kMasterKeys[] = {kBw, kBwt0, kBwt1, kBwt2};
const uint8_t kEnKeys[] = {kEn};
const uint8_t kEventKeys[] = {kBmsk, kType, kSett};

struct ResourceType {
  const char* code;
  int16_t max_id;  // -1: no id accepted
  const uint8_t* keys;
  uint8_t key_count;
  uint8_t walk_bound;  // the id bound of Pmic_Rpm_Test; 0: rejected there
};
// sizeof equals the number of keys only because the lists are arrays of one-byte elements; a
// pointer or a wider element type would give a wrong count.
#define KEYS(k) k, sizeof k
// The row number is the resource type the tests take as an argument, so rows must not move. The
// two id limits are independent: "ldoa" accepts ids up to 24 in the single tests, while its walk
// bound of 9 keeps Pmic_Rpm_Test on ids 1 to 8.
const ResourceType kTypes[17] = {
    {"smpa", 9, KEYS(kRegulatorKeys), 5}, {"smpb", -1, KEYS(kRegulatorKeys), 0}, {"ldoa", 24, KEYS(kLdoKeys), 9},
    {"ldob", 24, KEYS(kLdoKeys), 25},     {"vsa", 9, KEYS(kSwitchKeys), 6},      {"vsb", 9, KEYS(kSwitchKeys), 6},
    {"clka", 13, KEYS(kClockKeys), 14},   {"clkb", 13, KEYS(kClockKeys), 14},    {"ncpa", 9, KEYS(kRegulatorKeys), 10},
    {"ncpb", 9, KEYS(kRegulatorKeys), 10}, {"clk0", 3, KEYS(kEnabKeys), 4},      {"clk1", 3, KEYS(kEnabKeys), 4},
    {"clk2", 3, KEYS(kEnabKeys), 4},      {"bslv", 82, KEYS(kBwKeys), 20},       {"bmas", 61, KEYS(kMasterKeys), 20},
    {"bspc", 0, KEYS(kEnKeys), 1},        {"swev", 0, KEYS(kEventKeys), 0},
};
#undef KEYS

// The state the tests share with the stability tests (kept across runs).
struct RpmTestState {
  uint8_t rotation;  // shared key rotation counter
  // Owned here between make_buffer and drop_buffer, and null outside a running test. The helpers
  // that post values expect it to be live.
  kvp* buffer;
  // Stays attached after the latency test ends; the next latency run detaches it before attaching
  // again.
  DalDeviceHandle* timetick;
  uint32_t key;  // index of the current key
  uint32_t value;
};
RpmTestState g_rpm;
// Holds the last value stepped to for a key. It starts at zero, so the first step of an on/off key
// gives 1 and the first step of a bandwidth key gives 1200000.
uint32_t g_values[kKeyCount];  // the value table
uint8_t g_ids[17];             // the per-type id table

bool rpmTestIsValidType(uint32_t type) { return type < 17 && type != 1; }

// Checks type and id, then takes the next key of the type and advances the shared counter. With
// the counter at 14, "vsa" has four keys, 14 % 4 = 2, so "uv" is chosen. A rejected call leaves
// both key and counter as they were.
bool rpmTestPickKey(uint32_t type, uint32_t id) {
  if (!rpmTestIsValidType(type)) return false;
  // Types 0 to 9 number their ids from 1; the later types accept id 0.
  if (type <= 9 && id == 0) return false;
  // The comparison is signed so that a max_id of -1 rejects any id. The callers pass ids of at
  // most 255, so the cast cannot turn one negative.
  if (static_cast<int32_t>(id) > kTypes[type].max_id) return false;
  const ResourceType& t = kTypes[type];
  g_rpm.key = t.keys[g_rpm.rotation % t.key_count];
  g_rpm.rotation = static_cast<uint8_t>(g_rpm.rotation + 1);
  return true;
}

// Starts at 1200000 and climbs by 10000. The value 2400000 still steps once, to 2410000, and the
// next call returns to 1200000.
uint32_t bandwidth_step(uint32_t v) { return v < 1200000 || v > 2400000 ? 1200000 : v + 10000; }

// Moves the key's entry in g_values to its next test value and returns the key, or 0xFF for a key
// out of range. Real keys stay below 23, so 0xFF cannot be mistaken for one.
uint32_t rpmTestStepValue(uint32_t key) {
  if (key >= kKeyCount) return 0xFF;
  uint32_t& v = g_values[key];
  switch (key) {
    case kSwen: case kBypa: case kLsmd: case kPccb: case kEnab: case kEn: case kSett: v = v ? 0 : 1; break;
    case kSsmd: case kQm: v = v < 2 ? v + 1 : 0; break;
    // Zero needs its own case because doubling would never leave it; the sequence is 0, 1, 2, 4, 8
    // and back to 0. The next case does the same up to 16.
    case kPcen: case kResn: v = v == 0 ? 1 : v < 8 ? v * 2 : 0; break;
    case kPcmd: v = v == 0 ? 1 : v < 16 ? v * 2 : 0; break;
    // The limit is tested before the addition, so 940000 still steps to 950000, and only the call
    // after that returns to 0.
    case kUv: v = v < 950000 ? v + 10000 : 0; break;
    case kMa: v = v < 60 ? v + 10 : 0; break;
    case kFreq: v = v < 600 ? v + 50 : 0; break;
    case kCorn: v = v < 6 ? v + 1 : 0; break;
    case kHr: v = v < 25 ? v + 5 : 0; break;
    case kBw: case kBwt0: case kBwt1: case kBwt2: v = bandwidth_step(v); break;
    // The one key without an upper limit; the unsigned addition simply wraps at 32 bits.
    case kBmsk: v += 10000; break;
    case kType: v = v < 10 ? v + 1 : 0; break;
  }
  return key;
}

// The key's test values (up to 6); `walk` gives the lists of Pmic_Rpm_Test.
uint32_t rpmTestValueList(uint32_t key, uint32_t* values, bool walk = false) {
  // The caller's array must have room for six values, the longest list here; a longer list would
  // need larger arrays in every caller.
  static const uint32_t kTwo[] = {0, 1}, kThree[] = {0, 1, 2}, kPow8[] = {0, 1, 2, 4, 8},
                        kPow16[] = {0, 1, 2, 4, 8, 16}, kUvs[] = {950000, 900000, 850000, 800000, 750000, 700000},
                        kMas[] = {10, 20, 30, 40, 50, 60}, kSix[] = {0, 1, 2, 3, 4, 5},
                        kBws[] = {1200000, 1400000, 1600000, 1800000, 2000000, 2200000},
                        kWalkBws[] = {200, 400, 600, 800, 1000, 1200}, kTypesV[] = {2, 3, 4, 5, 6, 7};
  // Keys without a case of their own keep this default pair of 0 and 1, which covers the on/off
  // keys.
  const uint32_t* src = kTwo;
  uint32_t n = 2;
  auto use = [&](const uint32_t* s, uint32_t c) { src = s, n = c; };
  switch (key) {
    case kSsmd: case kQm: use(kThree, 3); break;
    case kPcen: case kResn: use(kPow8, 5); break;
    case kPcmd: use(kPow16, 6); break;
    case kUv: use(kUvs, 6); break;
    case kMa: use(kMas, 6); break;
    case kFreq: case kCorn: case kHr: use(kSix, 6); break;
    // The walk flag changes just the bandwidth, "bmsk" and "type" lists: a walk sends bandwidths
    // of 200 to 1200, the other tests 1200000 to 2200000.
    case kBw: case kBwt0: case kBwt1: case kBwt2: walk ? use(kWalkBws, 6) : use(kBws, 6); break;
    case kBmsk: walk ? use(kTwo, 2) : use(kBws, 6); break;
    case kType: walk ? use(kTwo, 2) : use(kTypesV, 6); break;
    default: break;
  }
  std::memcpy(values, src, n * sizeof *values);
  return n;
}

void rpmTestPutKey(kvp* k, uint32_t type, uint32_t key, uint32_t value) {
  if (type == 13 || type == 14 || type == 15 || (type == 16 && key == kBmsk)) {
    // The value is widened first because the put is given a size of 8; pointing it at the 32-bit
    // argument would read four bytes beyond it.
    const uint64_t wide = value;
    kvp_put(k, code(kKeyNames[key]), 8, &wide);
  } else {
    kvp_put(k, code(kKeyNames[key]), 4, &value);
  }
}

// Steps the type's entry in g_ids and returns the new id: 1 to 9 for types 2 to 9, 0 to 3 for
// types 10 and 11, 0 to 19 for types 13 and 14, and 0 for types 15 and 16. Types 0, 1 and 12 get
// false. The step comes before the read, so a fresh type 10 yields 1, 2, 3, then 0.
bool rpmTestNextId(uint32_t type, uint32_t* id) {
  // An out-of-range type borrows slot 0 so that the reference is valid; none of the branches below
  // write to it in that case.
  uint8_t& cur = g_ids[type < 17 ? type : 0];
  if (type >= 2 && type <= 9) cur = cur >= 1 && cur <= 8 ? cur + 1 : 1;
  else if (type == 10 || type == 11) cur = cur < 3 ? cur + 1 : 0;
  else if (type == 13 || type == 14) cur = cur < 19 ? cur + 1 : 0;
  else if (type == 15 || type == 16) cur = 0;
  else return false;
  *id = cur;
  return true;
}

// A decimal number taking the whole text.
bool whole(const char* s, uint32_t* out) {
  // Null and empty text fail here, before strtoul, which would report an empty text as 0 with the
  // end pointer on the terminator.
  if (!s || !*s) return false;
  char* end = nullptr;
  *out = static_cast<uint32_t>(std::strtoul(s, &end, 10));
  // Any leftover character fails the parse: "12" passes and "12x" does not. The output has been
  // written by then, so callers must go by the return value.
  return *end == '\0';
}

bool make_buffer(uint32_t capacity) {
  // The old pointer is overwritten without being freed, so an earlier buffer must have gone
  // through drop_buffer first.
  g_rpm.buffer = kvp_create(capacity);
  if (!g_rpm.buffer) {
    KVT("[KVT]kvp_create() is NULL");
    return false;
  }
  return true;
}
void drop_buffer() {
  kvp_destroy(g_rpm.buffer);
  g_rpm.buffer = nullptr;
}

bool queue_empty() {
  if (rpm_is_mq_empty()) return true;
  KVT("[KVT]queue is not empty");
  return false;
}

// --- Single-request tests -------------------------------------------------------------

// The opening the four single-request tests share: the request is posted to `set`.
// Returns false (after its line) when the test must end with 1.
bool single_request(uint32_t argc, const char* argv[], uint32_t want, bool post_test, uint32_t* set, uint32_t* type,
                    uint32_t* msg) {
  // On true the request has been posted and g_rpm.buffer is live, so the caller must call
  // drop_buffer. On false no buffer exists.
  if (argc < want || !argv) {
    KVT("[KVT]Invalid params");
    return false;
  }
  uint32_t id = 0;
  // The third argument is read only for the post test, which is why the other callers can ask for
  // two arguments.
  if (!whole(argv[0], type) || !whole(argv[1], &id) || (post_test && !whole(argv[2], set))) {
    KVT("[KVT]Invalid Params");
    return false;
  }
  *type &= 0xFF;
  id &= 0xFF;
  // The flush, churn and signal tests have no set argument and use the sleep set throughout.
  if (!post_test) *set = RPM_SLEEP_SET;
  if (*set > 1) {
    KVT("[KVT]Invalid params");
    return false;
  }
  // This check also moves the rotation on, so repeating a test with the same arguments sends the
  // type's next key.
  if (!rpmTestPickKey(*type, id)) {
    KVT(post_test ? "[KVT]Invalid Params" : "[KVT]Invalid params");
    return false;
  }
  // The value is stepped before it is sent: the first "swen" request carries 1 and the next one 0.
  if (rpmTestStepValue(g_rpm.key) == 0xFF) {
    KVT("[KVT]Invalid params");
    return false;
  }
  // The buffer is made after the argument checks, so the failure returns above have nothing to
  // release.
  if (!make_buffer(0)) return false;
  g_rpm.value = g_values[g_rpm.key];
  rpmTestPutKey(g_rpm.buffer, *type, g_rpm.key, g_rpm.value);
  *msg = rpm_post_request(*set, code(kTypes[*type].code), id, g_rpm.buffer);
  KVT("[KVT]key pair index=%d, key value=%d, Message Id=%d", static_cast<int>(g_rpm.key), static_cast<int>(g_rpm.value),
      static_cast<int>(*msg));
  return true;
}

uint32_t is_bootup_test(uint32_t, const char*[]) {
  if (rpm_is_up()) {
    KVT("[KVT]RPM is boot up");
    return 0;
  }
  KVT("[KVT]RPM is not boot up");
  return 1;
}

uint32_t post_request_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]Test_RPMPostRequest()");
  uint32_t set = 0, type = 0, msg = 0;
  if (!single_request(argc, argv, 3, true, &set, &type, &msg)) return 1;
  bool ok = true;
  // The two sets are judged differently. An active request is waited for and must leave the queue
  // empty; a sleep request is flushed, and the flush must return a message id other than 0.
  if (set == RPM_ACTIVE_SET) {
    rpm_barrier(msg);
    ok = queue_empty();
  } else {
    const uint32_t flushed = rpm_force_sync(RPM_SLEEP_SET);
    KVT("[KVT]rpm_force_sync(SLEEP) with Message Id=%d", static_cast<int>(flushed));
    ok = flushed != 0;
  }
  drop_buffer();
  KVT(ok ? "[KVT]Test_RPMPostRequestTest: Passed" : "[KVT]Test_RPMPostRequestTest: Failed");
  return ok ? 0 : 1;
}

uint32_t force_sync_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]Test_RPMForceSync()");
  uint32_t set = 0, type = 0, msg = 0;
  if (!single_request(argc, argv, 2, false, &set, &type, &msg)) return 1;
  const uint32_t flushed = rpm_force_sync(RPM_SLEEP_SET);
  KVT("[KVT]rpm_force_sync(SLEEP) with Message Id=%d", static_cast<int>(flushed));
  drop_buffer();
  KVT(flushed ? "[KVT]Test_RPMForceSyncTest: Passed" : "[KVT]Test_RPMForceSyncTest: Failed");
  return flushed ? 0 : 1;
}

constexpr uint32_t kRpmHost = 6;

uint32_t churn_queue_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]Test_RPMChurnQueue()");
  uint32_t set = 0, type = 0, msg = 0;
  if (!single_request(argc, argv, 2, false, &set, &type, &msg)) return 1;
  // Interrupts from this host stay off from before the flush until after the churn, so the reply
  // is left for rpm_churn_queue to take in. A return added between the two calls would leave them
  // off.
  smd_host_intr_disable(kRpmHost);
  // The wake-up time is written before the flush so that it is already in place when the sleep set
  // goes out.
  rpm_write_wakeup_time(0x1068, 0);
  const uint32_t flushed = rpm_force_sync(RPM_SLEEP_SET);
  KVT("[KVT]rpm_force_sync(SLEEP) with Message Id=%d", static_cast<int>(flushed));
  rpm_churn_queue(flushed);
  smd_host_intr_enable(kRpmHost);
  const bool ok = queue_empty();
  drop_buffer();
  KVT(ok ? "[KVT]Test_RPMChurnQueueTest: Passed" : "[KVT]Test_RPMChurnQueueTest: Failed");
  return ok ? 0 : 1;
}

uint32_t sleep_signal_aborted_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]Test_RPMSleepSignalAborted()");
  uint32_t set = 0, type = 0, msg = 0;
  if (!single_request(argc, argv, 2, false, &set, &type, &msg)) return 1;
  const uint32_t flushed = rpm_force_sync(RPM_SLEEP_SET);
  KVT("[KVT]rpm_force_sync(SLEEP_SET) with Message Id=%d", static_cast<int>(flushed));
  // The signal is raised and lowered once the flush is done. Neither call gives a result here, so
  // the verdict depends on the flush id alone.
  rpm_signal_set(1);
  rpm_signal_set(0);
  drop_buffer();
  KVT(flushed ? "[KVT]Test_RPMSleepSignalAbortedTest: Passed" : "[KVT]Test_RPMSleepSignalAbortedTest: Failed");
  return flushed ? 0 : 1;
}

uint32_t g_multi_key_puts;

uint32_t multi_key_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]RPMPostRequestWithMultiKey()");
  uint32_t type = 0, id = 0, keys = 0;
  if (argc < 3 || !argv || !whole(argv[0], &type) || !whole(argv[1], &id) || !whole(argv[2], &keys)) {
    KVT("[KVT]Invalid Params");
    return 1;
  }
  type &= 0xFF;
  id &= 0xFF;
  keys &= 0xFF;
  // The count is cut to 8 bits first and then held to 1 to 50: 0 becomes 1, 200 becomes 50, and
  // 300 becomes 44 because 300 & 0xFF is 44.
  if (keys == 0) keys = 1;
  if (keys > 50) keys = 50;
  if (!rpmTestPickKey(type, id)) {
    KVT("[KVT]Invalid params");
    return 1;
  }
  if (!make_buffer(4)) return 1;
  // The same key is put again and again with 0, 1, 0, 1 and so on, whatever the key's usual range,
  // and the buffer is posted once after the last put.
  g_rpm.value = 0;
  g_multi_key_puts = keys;
  for (uint32_t i = 0; i < keys; ++i) {
    rpmTestPutKey(g_rpm.buffer, type, g_rpm.key, g_rpm.value);
    g_rpm.value = 1 - g_rpm.value;
  }
  const uint32_t msg = rpm_post_request(RPM_ACTIVE_SET, code(kTypes[type].code), id, g_rpm.buffer);
  KVT("[KVT]key pair=0x%8x, key value=%d, Message Id=%d", code(kKeyNames[g_rpm.key]), static_cast<int>(g_rpm.value),
      static_cast<int>(msg));
  rpm_barrier(msg);
  const bool ok = queue_empty();
  drop_buffer();
  KVT(ok ? "[KVT]RPMPostRequestWithMultiKeyTest: Passed" : "[KVT]RPMPostRequestWithMultiKeyTest: Failed");
  return ok ? 0 : 1;
}

uint32_t g_set_type_passes;

uint32_t set_type_test(uint32_t argc, const char* argv[]) {
  if (argc < 3 || !argv) {
    KVT("[KVT]Invalid params");
    return 1;
  }
  uint32_t type = 0, id = 0, count = 0;
  if (!whole(argv[0], &type) || !whole(argv[1], &id) || !whole(argv[2], &count)) {
    KVT("[KVT]Invalid Params");
    return 1;
  }
  type &= 0xFF;
  id &= 0xFF;
  count &= 0xFF;
  // Checks type and id before a buffer exists, but also uses up one rotation step. With the
  // counter at 0, "smpa" spends "swen" here and the first pass sends "ssmd".
  if (!rpmTestPickKey(type, id)) {
    KVT("[KVT]Invalid params");
    return 1;
  }
  if (count == 0) count = 1;
  if (count > 100) count = 100;
  if (!make_buffer(0)) return 1;
  const uint32_t tcode = code(kTypes[type].code);
  bool ok = true, zero_seen = false;
  g_set_type_passes = 0;
  // The pass counter rises only when a pass is finished, so after an early return it holds the
  // number of completed passes.
  for (uint32_t pass = 0; pass < count; ++pass, ++g_set_type_passes) {
    if (!rpmTestPickKey(type, id)) {
      drop_buffer();
      KVT("[KVT]Invalid params");
      return 1;
    }
    uint32_t values[6];
    const uint32_t n = rpmTestValueList(g_rpm.key, values);
    const uint32_t kcode = code(kKeyNames[g_rpm.key]);
    for (uint32_t i = 0; i < n; ++i) {
      // The buffer is reused for all requests; without this clear a message would still carry the
      // keys put before it.
      kvp_clear(g_rpm.buffer);
      g_rpm.value = values[i];
      rpmTestPutKey(g_rpm.buffer, type, g_rpm.key, g_rpm.value);
      const uint32_t msg = rpm_post_request(RPM_ACTIVE_SET, tcode, id, g_rpm.buffer);
      KVT("[KVT]ACTIVE:type=%d, id=%d, key pair=0x%x, key value=%d, Message Id=%d", static_cast<int>(type),
          static_cast<int>(id), kcode, static_cast<int>(g_rpm.value), static_cast<int>(msg));
      rpm_barrier(msg);
      // A single message id of 0 is tolerated in the whole run, across all passes; the second one
      // fails the test. The run goes on either way.
      if (msg == 0) {
        if (zero_seen) ok = false;
        zero_seen = true;
      }
    }
    // The same values go to the sleep set after the active set. Here the flush id decides, and one
    // flush returning 0 is enough to fail.
    for (uint32_t i = 0; i < n; ++i) {
      kvp_clear(g_rpm.buffer);
      g_rpm.value = values[i];
      rpmTestPutKey(g_rpm.buffer, type, g_rpm.key, g_rpm.value);
      const uint32_t msg = rpm_post_request(RPM_SLEEP_SET, tcode, id, g_rpm.buffer);
      KVT("[KVT]SLEEP :type=%d, id=%d, key pair=0x%x, key value=%d, Message Id=%d", static_cast<int>(type),
          static_cast<int>(id), kcode, static_cast<int>(g_rpm.value), static_cast<int>(msg));
      const uint32_t flushed = rpm_force_sync(RPM_SLEEP_SET);
      KVT("[KVT]SLEEP :rpm_force_sync(), Message Id=%d", static_cast<int>(flushed));
      if (flushed == 0) ok = false;
    }
  }
  drop_buffer();
  KVT(ok ? "[KVT]Test_RPMSetTypeTest: Passed" : "[KVT]Test_RPMSetTypeTest: Failed");
  return ok ? 0 : 1;
}

// Posts every test value of the current key to the active set; counts message ids of 0.
uint32_t post_values(uint32_t type, uint32_t id) {
  // Works on g_rpm.key and g_rpm.buffer, so the caller must have chosen a key valid for the type
  // and made the buffer. Waiting on each message before the next keeps one request in flight at a
  // time.
  uint32_t values[6], zeros = 0;
  const uint32_t n = rpmTestValueList(g_rpm.key, values);
  for (uint32_t i = 0; i < n; ++i) {
    kvp_clear(g_rpm.buffer);
    g_rpm.value = values[i];
    rpmTestPutKey(g_rpm.buffer, type, g_rpm.key, g_rpm.value);
    const uint32_t msg = rpm_post_request(RPM_ACTIVE_SET, code(kTypes[type].code), id, g_rpm.buffer);
    KVT("[KVT]resource type=%d, resource id=%d, key pair=0x%x, key value=%d, Message Id=%d", static_cast<int>(type),
        static_cast<int>(id), code(kKeyNames[g_rpm.key]), static_cast<int>(g_rpm.value), static_cast<int>(msg));
    rpm_barrier(msg);
    zeros += msg == 0;
  }
  return zeros;
}

uint32_t level3_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]RPMLevel3()");
  if (argc < 2 || !argv || !argv[0] || !argv[1]) {
    KVT("[KVT]Invalid params");
    return 1;
  }
  // These numbers are parsed without the whole-text check the other tests use: "3x" reads as 3,
  // and text with no digits reads as 0.
  const uint32_t type = static_cast<uint32_t>(std::strtoul(argv[0], nullptr, 10)) & 0xFF;
  const uint32_t id = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) & 0xFF;
  // Used here only to validate type and id; the key it picks is replaced in the loop below, which
  // goes through the type's full key list.
  if (!rpmTestPickKey(type, id)) {
    KVT("[KVT]Invalid params");
    return 1;
  }
  if (!make_buffer(0)) return 1;
  const ResourceType& t = kTypes[type];
  for (uint32_t k = 0; k < t.key_count; ++k) {
    g_rpm.key = t.keys[k];
    post_values(type, id);
  }
  drop_buffer();
  // The verdict is the empty queue; the count of zero message ids that post_values returns is not
  // used here.
  const bool ok = queue_empty();
  KVT(ok ? "[KVT]RPMLevel3Test: Passed" : "[KVT]RPMLevel3Test: Failed");
  return ok ? 0 : 1;
}

uint32_t multi_resources_test(uint32_t, const char*[]) {
  KVT("[KVT]Test_MultiRPMResources()");
  if (!make_buffer(0)) return 1;
  uint32_t zeros = 0;
  // Sends one key for each of 14 types: 2 to 16 without 12. Ids and keys rotate, so repeated runs
  // gradually cover more combinations.
  for (uint32_t type = 2; type <= 16; ++type) {
    uint32_t id = 0;
    if (!rpmTestNextId(type, &id)) continue;  // clk2 has no id of its own here
    if (!rpmTestPickKey(type, id)) {
      drop_buffer();
      KVT("[KVT]Invalid params");
      return 1;
    }
    zeros += post_values(type, id);
  }
  drop_buffer();
  bool ok = zeros <= 1;  // one message id of 0 is tolerated
  // queue_empty() stands on the left so that it runs, and prints its line, even when the id count
  // has already failed the test.
  ok = queue_empty() && ok;
  KVT(ok ? "[KVT]Test_MultiRPMResourcesTest: Passed" : "[KVT]Test_MultiRPMResourcesTest: Failed");
  return ok ? 0 : 1;
}

// --- Round-trip timing ----------------------------------------------------------------

void append(char* label, size_t size, const char* piece) {
  const size_t used = std::strlen(label), n = std::strlen(piece);
  // A piece that does not fit is left out whole, never cut, and the label stays terminated because
  // the copy includes the final zero.
  if (used + n + 1 <= size) std::memcpy(label + used, piece, n + 1);
}
void append_cut(char* label, size_t size, const char* text) {
  char cut[64];
  const size_t n = std::strlen(text);
  // Drops the last three digits to turn thousands into units: "614400" becomes "614MHz". The cap
  // of 50 characters leaves room in the 64-byte array for the suffix and terminator.
  const size_t keep = n > 3 ? n - 3 : 0;
  std::snprintf(cut, sizeof cut, "%.*sMHz", static_cast<int>(keep < 50 ? keep : 50), text);
  append(label, size, cut);
}

// Builds the name printed in the performance lines. Type 13 with id "5", "bw", "200000" and
// "400000" gives "bslv_5_bw_200MHz_400MHz"; a type other than 13 and 14 shows only the down value,
// as in "ldoa_3_uv_900000".
void rpmLatencyLabel(char* label, size_t size, uint32_t type, const char* id, uint32_t key, const char* down,
                     const char* up) {
  label[0] = 0;
  append(label, size, kTypes[type].code);
  append(label, size, "_");
  append(label, size, id);
  append(label, size, "_");
  append(label, size, kKeyNames[key]);
  append(label, size, "_");
  if (type == 13 || type == 14) {
    append_cut(label, size, down);
    append(label, size, "_");
    append_cut(label, size, up);
  } else {
    append(label, size, down);
  }
}

bool attach_timetick(DalDeviceHandle** h) {
  *h = nullptr;
  // The device is first sought by name. If that fails, its id is looked up in the property table
  // and attached by number; success also requires a non-null handle.
  if (DAL_StringDeviceAttach("SystemTimer", h) == DAL_SUCCESS && *h) return true;
  DALSYSPropertyHandle props;
  DALSYSPropertyVar v = {};
  *h = nullptr;
  return DALSYS_GetDALPropertyHandle(0x0200009B, &props) == DAL_SUCCESS &&
         DALSYS_GetPropertyValue(&props, "SystemTimer", 0, &v) == DAL_SUCCESS &&
         DAL_DeviceAttach(v.Val.dwVal, h) == DAL_SUCCESS && *h;
}

char g_latency_label[128];

uint32_t latency_test(uint32_t argc, const char* argv[]) {
  uint32_t type = 0, id = 0, key = 0, dir = 0, down = 0, up = 0, count = 0;
  if (argc < 7 || !argv || !whole(argv[0], &type) || !whole(argv[1], &id) || !whole(argv[2], &key) ||
      !whole(argv[3], &dir) || !whole(argv[4], &down) || !whole(argv[5], &up) || !whole(argv[6], &count)) {
    KVT("[KVT]Invalid Params");
    return 1;
  }
  type &= 0xFF, id &= 0xFF, key &= 0xFF, dir &= 0xFF, count &= 0xFF;
  const bool bus = type == 13 || type == 14;
  // Bus values must exceed 1000, so the label code always has at least one digit left after
  // cutting three.
  if (dir > 1 || up < down || type > 16 || type == 1 || key >= kKeyCount || (bus && (down <= 1000 || up <= 1000))) {
    KVT("[KVT]Invalid Params");
    return 1;
  }
  rpmLatencyLabel(g_latency_label, sizeof g_latency_label, type, argv[1], key, argv[4], argv[5]);
  uint64_t first = 0, second = 0;
  uint32_t running = down;
  int32_t step = 1;
  if (bus) {
    // Widened before the multiplication because the product can pass 32 bits: 614400 * 8000 =
    // 4915200000. With dir 1 the timed change goes from down to up, with 0 from up to down.
    first = uint64_t{dir ? down : up} * 8000;
    second = uint64_t{dir ? up : down} * 8000;
  }
  // The handle from an earlier run is released first; attaching over it would lose it.
  if (g_rpm.timetick) DAL_DeviceDetach(g_rpm.timetick);
  if (!attach_timetick(&g_rpm.timetick)) {
    g_rpm.timetick = nullptr;
    KVT("[KVT]DalTimetick_Attach() failed");
    return 1;
  }
  uint32_t freq = 0;
  if (DalTimetick_GetFreq(g_rpm.timetick, &freq) != DAL_SUCCESS || freq == 0) {
    KVT("[KVT]DalTimetick_GetFreq() failed");
    return 1;
  }
  uint64_t tick = 0;
  // Checks that the timer can be read before any request is sent; only the last of the ten
  // readings is kept, as the stamp.
  for (int i = 0; i < 10; ++i)
    if (DalTimetick_GetTimetick64(g_rpm.timetick, &tick) != DAL_SUCCESS) {
      KVT("[KVT]DalTimetick_GetTimetick64() Failed");
      return 1;
    }
  if (!make_buffer(0)) return 1;
  const uint32_t stamp = static_cast<uint32_t>(tick);
  kvp_put(g_rpm.buffer, 0x00FAB1E5, 4, &stamp);
  // A separate request to "test" carries the low 32 bits of the tick and is acknowledged before
  // timing starts.
  rpm_barrier(rpm_post_request(RPM_ACTIVE_SET, code("test"), 0, g_rpm.buffer));
  const uint32_t tcode = code(kTypes[type].code), kcode = code(kKeyNames[key]);
  uint64_t min = 0, max = 0, sum = 0, timed = 0;
  // For types other than 13 and 14 the value swings between down and down + 1: 900000, 900001,
  // 900000. The signed 64-bit sum lets the step be -1.
  auto advance = [&] {
    if (!bus) {
      running = static_cast<uint32_t>(static_cast<int64_t>(running) + step);
      step = -step;
    }
  };
  // The index is raised inside the body because an unsent request also uses up a turn.
  for (uint32_t i = 0; i < count;) {
    kvp_clear(g_rpm.buffer);
    if (bus) {
      // An untimed request puts the bus at the starting value in every round, so the timed one
      // below is always the full change from first to second.
      kvp_put(g_rpm.buffer, kcode, 8, &first);
      rpm_barrier(rpm_post_request(RPM_ACTIVE_SET, tcode, id, g_rpm.buffer));
      kvp_clear(g_rpm.buffer);
      kvp_put(g_rpm.buffer, kcode, 8, &second);
    } else {
      // Other types need this untimed start only once; afterwards the value from the previous
      // round serves as the starting point, since advance() makes consecutive values differ.
      if (i == 0) {
        rpmTestPutKey(g_rpm.buffer, type, key, running);
        rpm_barrier(rpm_post_request(RPM_ACTIVE_SET, tcode, id, g_rpm.buffer));
        kvp_clear(g_rpm.buffer);
        advance();
      }
      rpmTestPutKey(g_rpm.buffer, type, key, running);
    }
    uint64_t t0 = 0, t1 = 0;
    // The interval spans the post and the barrier, so it covers the round trip up to the
    // acknowledgement, not just the queuing.
    const bool r0 = DalTimetick_GetTimetick64(g_rpm.timetick, &t0) == DAL_SUCCESS;
    const uint32_t msg = rpm_post_request(RPM_ACTIVE_SET, tcode, id, g_rpm.buffer);
    rpm_barrier(msg);
    const bool r1 = DalTimetick_GetTimetick64(g_rpm.timetick, &t1) == DAL_SUCCESS;
    if (!r0 || !r1) {
      KVT("[KVT]DalTimetick_GetTimetick64() Failed");
      drop_buffer();
      return 1;
    }
    if (msg == 0) {  // nothing sent: counted, not timed
      ++i;
      advance();
      continue;
    }
    // Equal or backward readings end the test; the unsigned subtraction below would otherwise give
    // zero or a huge number.
    if (t1 <= t0) {
      KVT("[KVT]RPMLatencyTest: Failed");
      drop_buffer();
      return 1;
    }
    // Multiplying first keeps the precision: 192 ticks at 19200000 Hz give 192000000000 / 19200000
    // = 10000 ns. The product fits in 64 bits up to about 18 billion ticks.
    const uint64_t ns = (t1 - t0) * 1000000000ull / freq;
    // The first sample sets both limits; comparing it with the initial 0 would keep the minimum at
    // 0 for good.
    if (timed == 0 || ns < min) min = ns;
    if (timed == 0 || ns > max) max = ns;
    sum += ns;
    ++timed;
    KVT("[KVT]<#PERF:RPMLatencyTest:%d/%d:LATENCY:%s:%" PRIu64 ":ns#>", static_cast<int>(i + 1),
        static_cast<int>(count), g_latency_label, ns);
    // The pause comes after the second reading and the print, so it does not enter the measured
    // time.
    busywait(3);
    ++i;
    advance();
  }
  // With no timed sample, from a count of 0 or ids that were all 0, the average is printed as 0
  // instead of dividing by zero.
  KVT("[KVT]Min=%" PRIu64 ", Max=%" PRIu64 ", Average=%" PRIu64 " Nano Sec", min, max, timed ? sum / timed : 0);
  drop_buffer();
  KVT("[KVT]RPMLatencyTest: Passed");
  return 0;
}


// --- Stability cycles -----------------------------------------------------------------

// One test's cycles: a timer of its own, the counters, and the event the last
// cycle's callback sets so the waiting test does not spin on the timer service.
struct StabilityRun {
  // The timer service works on this object and the callback gets the run's address, so a run needs
  // static storage.
  timer_type timer;
  // Changed in the timer callback and read by the waiting test, hence volatile and raised through
  // atomic_inc.
  volatile uint32_t cycle;
  uint32_t count;
  DALSYSEventHandle done;
};
// The address tells which test a run belongs to: run_cycle and stability_cb compare against these
// objects, and whatever is neither of the first two is treated as the NPA run in run_cycle.
StabilityRun g_rpm_run, g_bus_run, g_npa_run;
uint8_t g_rpm_type;          // current resource type of the RPM cycles
uint8_t g_bus_master, g_bus_slave;
uint8_t g_rail;              // current rail of the rail cycles
constexpr uint32_t kCyclePeriodMs = 1000;
const uint64_t kBusFrequencies[9] = {150000000, 200000000, 288000000, 307200000, 400000000,
                                     460800000, 556800000, 614400000, 800000000};

void rpmStabilityCycle(uint32_t cycle, uint32_t type) {
  KVT("[KVT]Test=%d", static_cast<int>(cycle));
  // The cycle makes its own buffer and leaves g_rpm.buffer alone, but it still moves the shared
  // rotation, id table, key and value.
  kvp* k = kvp_create(0);
  if (!k) {
    KVT("[KVT]kvp_create() is NULL");
    return;
  }
  uint32_t id = 0;
  if (!rpmTestNextId(type, &id)) {
    kvp_destroy(k);
    return;
  }
  if (!rpmTestPickKey(type, id)) {
    kvp_destroy(k);
    KVT("[KVT]Invalid params");
    return;
  }
  uint32_t values[6];
  const uint32_t n = rpmTestValueList(g_rpm.key, values);
  const uint32_t tcode = code(kTypes[type].code);
  for (uint32_t i = 0; i < n; ++i) {
    kvp_clear(k);
    g_rpm.value = values[i];
    rpmTestPutKey(k, type, g_rpm.key, g_rpm.value);
    const uint32_t msg = rpm_post_request(RPM_ACTIVE_SET, tcode, id, k);
    KVT("[KVT]resource=0x%x, id=%d, key pair=0x%x, key value=%d, Message Id=%d", tcode, static_cast<int>(id),
        code(kKeyNames[g_rpm.key]), static_cast<int>(g_rpm.value), static_cast<int>(msg));
    // Waiting here makes the cycle last until its final value is acknowledged. A message id of 0
    // is printed and does not stop the loop.
    rpm_barrier(msg);
  }
  kvp_destroy(k);
}

void busStabilityCycle(uint32_t cycle) {
  // The nine frequencies repeat in order: cycle 0 uses 150000000, cycle 8 uses 800000000 and cycle
  // 9 starts over.
  const uint64_t f = kBusFrequencies[cycle % 9];
  KVT("[KVT]freq=%" PRIu64, f);
  const ICBArb_MasterSlaveType pair = {g_bus_master, g_bus_slave};
  // A client is created and destroyed within one cycle, so the request does not carry over into
  // the next.
  npa_client_handle c = icbarb_create_client("Test Client", &pair, 1);
  if (!c) {
    KVT("[KVT]icbarb_create_client is NULL");
    return;
  }
  ICBArb_RequestType r = {};
  r.type = 2;
  // At 150000000 the value is 1200000000 and the tenth below is 120000000. The top frequency gives
  // 6400000000, which needs the 64-bit type.
  r.value = f * 8;
  const uint64_t ab = r.value / 10;
  // The tenth is stored as a low and a high word. For the frequencies listed it stays below 32
  // bits, so the high word is 0.
  r.a = static_cast<uint32_t>(ab);
  r.b = static_cast<uint32_t>(ab >> 32);
  const uint32_t e = icbarb_issue_request(c, &r, 1);
  if (e != 0) KVT("[KVT]icbarb_issue_request: Error=%d", static_cast<int>(e));
  else icbarb_complete_request(c);
  icbarb_destroy_client(c);  // released on both paths
}

void npaStabilityCycle(uint32_t cycle) {
  KVT("[KVT]Test%d", static_cast<int>(cycle));
  // The walk's result is ignored, so a rail that cannot be walked does not stop the remaining
  // cycles.
  tf_kvt_npa_rail_walk(g_rail);
}

void run_cycle(StabilityRun& run) {
  const uint32_t cycle = run.cycle;
  if (&run == &g_rpm_run) {
    rpmStabilityCycle(cycle, g_rpm_type);
  } else if (&run == &g_bus_run) {
    KVT("[KVT]Test%d", static_cast<int>(cycle));
    busStabilityCycle(cycle);
  } else {
    npaStabilityCycle(cycle);
  }
}

void stability_cb(int32_t, timer_cb_data_type data) {
  StabilityRun& run = *reinterpret_cast<StabilityRun*>(data);
  const uint32_t cycle = atomic_inc(&run.cycle);
  if (&run == &g_rpm_run) {
    // Steps through types 2 to 16 and skips 12, for which rpmTestNextId has no id: 11 goes to 13,
    // and 16 goes back to 2.
    do {
      g_rpm_type = static_cast<uint8_t>(g_rpm_type + 1);
      if (g_rpm_type > 16) g_rpm_type = 2;
    } while (g_rpm_type == 12);
  } else if (&run == &g_npa_run) {
    ++g_rail;
    // The bound comes from the rail table, so the walk follows its length and starts over at rail
    // 0.
    if (g_rail >= tf_pmic_test_clients().count) g_rail = 0;
  }
  if (cycle < run.count) {
    // The work is done before the timer is set again, so a slow cycle delays the next one and two
    // cycles never overlap.
    run_cycle(run);
    // One cycle a second: the timer service's first argument is the lateness.
    timer_set_64(&run.timer, kCyclePeriodMs, 0, T_MSEC);
    return;
  }
  KVT("[KVT]End of Test");
  // Sent after the counter has moved, so the waiting test finds the final count when it wakes and
  // looks again.
  DALSYS_EventCtrl(run.done, DALSYS_EVENT_CTRL_TRIGGER);
}

void stability_start(StabilityRun& run, uint32_t count) {
  run.cycle = 0;
  run.count = count;
  // With nothing to run no timer is started, and the caller's wait loop ends at once because 0 < 0
  // is false.
  if (count == 0) return;
  // The first cycle runs in the caller's own context, before the timer is armed, so the callback
  // cannot interfere with it.
  run_cycle(run);
  timer_def_in_group(&run.timer, &timer_null_group);
  timer_reg_callback(&run.timer, stability_cb, reinterpret_cast<timer_cb_data_type>(&run), kCyclePeriodMs, T_MSEC);
}

// Common body of the three stability tests. `want` is the smallest argument count, and 3 also
// means that master and slave ids follow the count.
uint32_t stability_body(StabilityRun& run, uint32_t argc, const char* argv[], uint32_t want, const char* passed) {
  if (argc < want || !argv) {
    KVT("[KVT]Invalid params");
    return 1;
  }
  uint32_t count = 0, master = 0, slave = 0;
  if (!whole(argv[0], &count) || (want == 3 && (!whole(argv[1], &master) || !whole(argv[2], &slave)))) {
    KVT("[KVT]Invalid Params");
    return 1;
  }
  // Only the low 16 bits count: 65535 is the longest run, and 65536 becomes 0, which runs no cycle
  // and passes.
  count &= 0xFFFF;
  if (want == 3) {
    g_bus_master = static_cast<uint8_t>(master);
    g_bus_slave = static_cast<uint8_t>(slave);
  }
  // The event is created on the first run and kept for later ones; after a failure the handle is
  // cleared so that the next run tries again.
  if (!run.done && DALSYS_EventCreate(DALSYS_EVENT_ATTR_NORMAL, &run.done, nullptr) != DAL_SUCCESS) {
    run.done = nullptr;
    return 1;
  }
  // Must come before the start: a trigger left from an earlier run would wake the wait early, and
  // a reset after the start could erase a new one.
  DALSYS_EventCtrl(run.done, DALSYS_EVENT_CTRL_RESET);
  // Starting values are set here because the first cycle runs before the callback has advanced
  // anything.
  if (&run == &g_rpm_run) g_rpm_type = 2;
  if (&run == &g_npa_run) g_rail = 0;
  stability_start(run, count);
  while (run.cycle < run.count) DALSYS_EventWait(run.done);
  // Reached once the counter is at the requested count. Message ids and bus errors inside the
  // cycles are printed but do not change this result.
  KVT("%s", passed);
  return 0;
}

uint32_t rpm_stability_test(uint32_t argc, const char* argv[]) {
  return stability_body(g_rpm_run, argc, argv, 1, "[KVT]RpmStabilityTest: Passed");
}
uint32_t bus_stability_test(uint32_t argc, const char* argv[]) {
  return stability_body(g_bus_run, argc, argv, 3, "[KVT]BusStabilityTest: Passed");
}
uint32_t npa_stability_test(uint32_t argc, const char* argv[]) {
  return stability_body(g_npa_run, argc, argv, 1, "[KVT]NPAStabilityTest: Passed");
}

// --- Records --------------------------------------------------------------------------

const TF_TestAttributes kAttrs = {75, 0, 0};
#define T_PARAM {"2", "1/ Resource Type [0-16]", "uint8"}
#define I_PARAM {"2", "2/ Resource Id", "uint8"}
const TF_ParamDesc kNone[] = {{"2", "None", "None"}};
const TF_ParamDesc kTI[] = {T_PARAM, I_PARAM};
const TF_ParamDesc kPost[] = {T_PARAM, I_PARAM, {"2", "3/ Set Type [0-1]", "[0-1]"}};
const TF_ParamDesc kMulti[] = {T_PARAM, I_PARAM, {"2", "3/ Num of Keys (even)", "uint8"}};
const TF_ParamDesc kSetType[] = {T_PARAM, I_PARAM, {"2", "3/ Test Count", "uint8"}};
// The entries follow the order in which latency_test reads argv, and all seven arguments are
// required there.
const TF_ParamDesc kLatency[] = {T_PARAM,
                                 I_PARAM,
                                 {"2", "3/ Key [0-19]", "uint8"},
                                 {"2", "4/ [0..1]", "down (0),up (1)"},
                                 {"2", "5/ down_value", "uint32"},
                                 {"2", "6/ up_value", "uint32"},
                                 {"2", "7/ Count", "uint8"}};
const TF_ParamDesc kHowLong[] = {{"2", "1/ How long (sec)?", "uint16"}};
const TF_ParamDesc kBusStab[] = {
    {"2", "1/ How long (sec)?", "uint16"}, {"2", "2/ Master Id", "uint8"}, {"2", "3/ Slave Id", "uint8"}};
#undef T_PARAM
#undef I_PARAM
// The parameter count comes from the array's size, so `params` must name an array and not a
// pointer.
#define HELP(var, desc, params) const TF_TestHelp var = {desc, sizeof params / sizeof params[0], params}
HELP(hBoot, "Test_RPMIsBootup", kNone);
HELP(hPost, "Test_RPMPostRequest", kPost);
HELP(hMulti, "RPMPostRequestWithMultiKey", kMulti);
HELP(hSync, "Test_RPMForceSync", kTI);
HELP(hChurn, "Test_RPMChurnQueue", kTI);
HELP(hAbort, "Test_RPMSleepSignalAborted", kTI);
HELP(hSetType, "Test_RPMSetType", kSetType);
HELP(hLevel3, "RPMLevel3", kTI);
HELP(hMultiRes, "Test_MultiRPMResources", kNone);
HELP(hLatency, "RPMLatency", kLatency);
HELP(hRpmStab, "RpmStability", kHowLong);
HELP(hBusStab, "BusStability", kBusStab);
HELP(hNpaStab, "NPAStability", kHowLong);
#undef HELP
// The cast hides a handler's signature from the compiler, so a new handler must match the
// (uint32_t, const char*[]) form by hand.
#define TEST_RECORD(var, name, fn, help) \
  const TF_TestCase var = {name, reinterpret_cast<TF_AnyFunction>(fn), &help, &kAttrs, TF_KIND_SIMPLE}
TEST_RECORD(kBoot, "[KVT]Test_RPMIsBootupTest", is_bootup_test, hBoot);
TEST_RECORD(kPostT, "[KVT]Test_RPMPostRequestTest", post_request_test, hPost);
TEST_RECORD(kMultiT, "[KVT]RPMPostRequestWithMultiKeyTest", multi_key_test, hMulti);
TEST_RECORD(kSyncT, "[KVT]Test_RPMForceSyncTest", force_sync_test, hSync);
TEST_RECORD(kChurnT, "[KVT]Test_RPMChurnQueueTest", churn_queue_test, hChurn);
TEST_RECORD(kAbortT, "[KVT]Test_RPMSleepSignalAbortedTest", sleep_signal_aborted_test, hAbort);
TEST_RECORD(kSetTypeT, "[KVT]Test_RPMSetTypeTest", set_type_test, hSetType);
TEST_RECORD(kLevel3T, "[KVT]RPMLevel3Test", level3_test, hLevel3);
TEST_RECORD(kMultiResT, "[KVT]Test_MultiRPMResourcesTest", multi_resources_test, hMultiRes);
TEST_RECORD(kLatencyT, "[KVT]RPMLatencyTest", latency_test, hLatency);
TEST_RECORD(kRpmStabT, "[KVT]RpmStabilityTest", rpm_stability_test, hRpmStab);
TEST_RECORD(kBusStabT, "[KVT]BusStabilityTest", bus_stability_test, hBusStab);
TEST_RECORD(kNpaStabT, "[KVT]NPAStabilityTest", npa_stability_test, hNpaStab);
#undef TEST_RECORD

}  // namespace

// The array size is fixed in the header: an extra record fails to compile, while a missing one
// would leave a null pointer in the list.
const TF_TestCase* const tf_kvt_rpm_tests[TF_KVT_RPM_TESTS] = {&kBoot,  &kPostT,    &kMultiT,  &kSyncT,
                                                               &kChurnT, &kAbortT,   &kSetTypeT, &kLevel3T,
                                                               &kMultiResT, &kLatencyT};
const TF_TestCase* const tf_kvt_stability_tests[TF_KVT_STABILITY_TESTS] = {&kRpmStabT, &kBusStabT, &kNpaStabT};

uint32_t tf_kvt_rpm_set_type_passes(void) { return g_set_type_passes; }
uint32_t tf_kvt_rpm_multi_key_puts(void) { return g_multi_key_puts; }

// Posts every test value of every key of one resource type to the active set,
// each acknowledged before the next; 0 when every request got a message id.
uint32_t Pmic_Rpm_Test(uint32_t type) {
  // Kept between calls and separate from g_ids, so walks from the stability loop do not shift the
  // ids the other tests use.
  static uint8_t ids[17];
  static kvp* buffer;
  KVT("[KVT]Entering Pmic_Rpm_Test with reource type value %d\n", static_cast<int>(type));
  // Type 16 is refused by the range check and type 1 by name; the bound check refuses any other
  // row whose walk bound is set to 0.
  if (type >= 16 || type == 1 || kTypes[type].walk_bound == 0) {
    KVT("[KVT]Resource Type is invalid\n");
    return 1;
  }
  const ResourceType& t = kTypes[type];
  uint8_t& id = ids[type];
  // Each call moves to the type's next id and stays below the walk bound: "smpa" with bound 5 goes
  // 1, 2, 3, 4, 1, while "clk0" with bound 4 goes 1, 2, 3, 0. Type 15 stays at 0.
  if (type == 15)
    id = 0;
  else if (type < 10)
    id = id < t.walk_bound - 1 ? id + 1 : 1;
  else
    id = id < t.walk_bound - 1 ? id + 1 : 0;
  buffer = kvp_create(0);
  if (!buffer) {
    KVT("[KVT]kvp_create() is NULL\n");
    return 1;
  }
  bool failed = false;
  for (uint32_t k = 0; k < t.key_count; ++k) {
    uint32_t values[6];
    const uint32_t n = rpmTestValueList(t.keys[k], values, true);
    for (uint32_t i = 0; i < n; ++i) {
      kvp_clear(buffer);
      // In this walk only types 13 and 14 send 8-byte values; rpmTestPutKey widens more cases, so
      // the two are not interchangeable.
      if (type == 13 || type == 14) {
        const uint64_t wide = values[i];
        kvp_put(buffer, code(kKeyNames[t.keys[k]]), 8, &wide);
      } else {
        kvp_put(buffer, code(kKeyNames[t.keys[k]]), 4, &values[i]);
      }
      // The barrier waits on the whole message id.
      const uint32_t msg = rpm_post_request(RPM_ACTIVE_SET, code(t.code), id, buffer);
      rpm_barrier(msg);
      // One id of 0 fails the walk, with no tolerance as in multi_resources_test, but the
      // remaining values are still sent.
      if (msg == 0) failed = true;
    }
  }
  kvp_destroy(buffer);
  buffer = nullptr;
  return failed ? 1 : 0;
}
