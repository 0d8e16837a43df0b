// The power-manager unit test's verify functions: each reads a resource's real state
// into an actual-result record (freed by the power manager after the call) and, when
// the expected record is there too, logs the criterion's result. ("resouce" is spelled
// so in the log's texts.)
#include <cstring>

#include "dalsys.h"
#include "pm_tf.h"
#include "pmic.h"
#include "ulog.h"

namespace {

// Each check runs in two steps: a query reads the live state from the NPA, the clock driver or the
// rail's set records into a new record at r->test->actual, then a Check function compares that
// record with r->test->expected and logs 1 or 0. The query has to come first, because the checks
// read what it stored. Results leave through the log, since the verify functions return nothing.
// The two counters here are the file's own state kept between calls; they hold the last counts
// seen, so later checks can tell whether something new happened.
uint32_t g_ubsp_lpr_cnt;
uint32_t g_kvt_pm_cnt;

// Triples are three words with the value last, so triple k, counted from 0, has its value at 3k +
// 2: 0 * 3 + 2 = 2 here and 4 * 3 + 2 = 14 below.
constexpr uint32_t kSwenValue = 2;  // value word of the first triple ("swen")
constexpr uint32_t kUvValue = 14;   // value word of the fifth triple ("uv")

// Gives the 32-bit word that the log calls take for a %s argument.
uint32_t S(const char* text) { return ulog_address(text); }

// Null when the resource has no test attached; the checks then return without logging.
const pm_expected_result* Expected(pm_resource* r) {
  return r->test ? static_cast<const pm_expected_result*>(r->test->expected) : nullptr;
}
pm_tf_actual* Actual(pm_resource* r) { return r->test ? static_cast<pm_tf_actual*>(r->test->actual) : nullptr; }

// Allocates and clears the actual-result record (one entry, or one per set).
pm_tf_actual* NewActual(pm_resource* r, uint32_t entries) {
  if (!r->test) return nullptr;
  // A pointer obtained earlier from Actual() is dead from here on.
  if (r->test->actual) DALSYS_Free(r->test->actual);
  // Cleared before the allocation, so that a failed DALSYS_Malloc leaves null, which the checks
  // skip, and not the address just freed.
  r->test->actual = nullptr;
  void* p = nullptr;
  if (DALSYS_Malloc(sizeof(pm_tf_actual) * entries, &p) != DAL_SUCCESS || !p) return nullptr;
  // A query that fails after this leaves state 0 and a null request pointer in the record.
  std::memset(p, 0, sizeof(pm_tf_actual) * entries);
  r->test->actual = p;
  return static_cast<pm_tf_actual*>(p);
}

void CheckScalar(pm_resource* r) {
  const pm_expected_result* e = Expected(r);
  const pm_tf_actual* a = Actual(r);
  if (!e || !a) return;
  pm_log_printf(2, 2, "pm_check_scalar_test_criteria: resouce %s, test result: %d", S(r->name),
                a->state == e->state ? 1u : 0u);
}

void CheckClock(pm_resource* r, uint32_t freq) {
  const pm_expected_result* e = Expected(r);
  const pm_tf_actual* a = Actual(r);
  if (!e || !a) return;
  // The state must match the expected one and also not exceed freq. With actual and expected both
  // 1, a freq of 19200000 passes and a freq of 0 fails, so a frequency that could not be worked
  // out fails a nonzero state.
  const bool pass = a->state == e->state && a->state <= freq;
  pm_log_printf(2, 2, "pm_tf_check_clk_test_criteria: resouce %s, test result: %d", S(r->name), pass ? 1u : 0u);
}

// Each set's record is the one the rail holds for that set (read by set, not found
// next to the other set's record).
void CheckLdo(pm_resource* r, uint32_t enable, uint32_t uv) {
  const pm_expected_result* e = Expected(r);
  const pm_tf_actual* a = Actual(r);
  if (!e || !a) return;
  const auto* x = static_cast<const uint32_t*>(e->request);
  // The record is indexed by set number, so it must have been allocated with two entries, as
  // pm_query_ldo_state does.
  for (int set = 1; set >= 0; --set) {
    const uint32_t* got = a[set].request;
    // Three sources must agree on both voltage and enable: the set's record, the expected request
    // and the PMIC reading. uv and enable are a single reading used for both sets. A missing set
    // record or expected request logs 0 and is not skipped.
    const bool pass = got && x && got[kUvValue] == x[kUvValue] && x[kUvValue] == uv && x[kSwenValue] == enable &&
                      got[kSwenValue] == x[kSwenValue];
    pm_log_printf(3, 3, "pm_check_ldo_test_criteria: resouce %s, set: %d test result: %d", S(r->name),
                  static_cast<uint32_t>(set), pass ? 1u : 0u);
  }
}

uint32_t ReadLdoUv(const pm_ldo_desc& d) {
  uint8_t bytes[2] = {};
  if (pm_comm_read_byte_array(d.slave, d.voltage_reg, 2, bytes, 0) != PM_ERR_FLAG__SUCCESS) return 0;
  // Two bytes are read, but the second alone is the step count: base_uv 1000, step_uv 8 and a
  // second byte of 10 give 1080. A failed read returns 0.
  return d.base_uv + d.step_uv * bytes[1];
}

uint32_t ReadLdoEnable(const pm_ldo_desc& d) {
  uint8_t status = 0;
  if (pm_comm_read_byte(d.slave, d.status_reg, &status, 0) != PM_ERR_FLAG__SUCCESS) return 0;
  // Bit 5 is the enable state: 0x20 gives 1, 0xDF gives 0.
  return status >> 5 & 1;
}

// Reads the PMIC registers first, then lets pm_query_ldo_state fill the two set records, then
// compares them. The rail is chosen by r; number picks just the log text, and a value other than
// 19 gets the text for 11. Without a descriptor both readings are 0.
void PmicReadLdoVolt(pm_resource* r, uint32_t number) {
  const pm_ldo_desc* d = pm_ldo_descriptor(r);
  const uint32_t uv = d ? ReadLdoUv(*d) : 0;
  const uint32_t enable = d ? ReadLdoEnable(*d) : 0;
  pm_log_printf(2, 2, number == 19 ? "pm_pmic_read_ldo_volt 19: %d, enable :%d" : "pm_pmic_read_ldo_volt 11: %d, enable: %d",
                uv, enable);
  // Must precede CheckLdo, which reads the records stored by this call.
  pm_query_ldo_state(r);
  CheckLdo(r, enable, uv);
}

}  // namespace

// Returns a reference, so a caller can set the saved count as well as read it.
uint32_t& pm_tf_ubsp_lpr_cnt(void) { return g_ubsp_lpr_cnt; }
uint32_t& pm_tf_kvt_pm_cnt(void) { return g_kvt_pm_cnt; }

void pm_query_npa_resouce_state(pm_resource* r) {
  pm_tf_actual* a = NewActual(r, 1);
  npa_query_type q{};
  const uint32_t status = npa_query_by_name(r->name, NPA_QUERY_CURRENT_STATE, &q);
  if (status == NPA_QUERY_SUCCESS) {
    // a is null when there is no test or the allocation failed; the state is still queried and
    // logged.
    if (a) a->state = q.data.state;
    pm_log_printf(2, 2, "pm_query_npa_resouce_state: resouce %s, state: %d", S(r->name), q.data.state);
  } else {
    pm_log_printf(2, 2, "pm_query_npa_resouce_state: resouce query %s Failed due to NPA error %d,", S(r->name), status);
  }
}

void pm_query_npa_client_resource_state(pm_resource* r, const char* client_name) {
  pm_tf_actual* a = NewActual(r, 1);
  npa_query_type q{};
  // Without a client the query is not made. In that case, and when the query fails, nothing is
  // logged and the new record keeps state 0.
  if (r->client && npa_query_by_client(r->client, NPA_QUERY_CURRENT_STATE, &q) == NPA_QUERY_SUCCESS) {
    if (a) a->state = q.data.state;
    pm_log_printf(3, 3, "pm_query_npa_client_resource_state: resouce %s, state: %d, client: %s", S(r->name),
                  q.data.state, S(client_name ? client_name : ""));
  }
}

void pm_query_dal_clk(pm_resource* r) {
  pm_tf_actual* a = NewActual(r, 1);
  pm_context* ctx = pm_get_context();
  ClockIdType id = 0;
  uint8_t on = 0;
  // The order of the conditions matters: the clock handle is tested first, then id is filled in,
  // and DalClock_IsClockOn runs last with both. If either is missing, the result is DAL_ERROR.
  const DALResult result = ctx->clock && pm_resource_clock_id(r, &id) ? DalClock_IsClockOn(ctx->clock, id, &on) : DAL_ERROR;
  if (result == DAL_SUCCESS) {
    // The state stored is the on flag, not a frequency.
    if (a) a->state = on;
  } else {
    pm_log_printf(1, 1, "pm_query_dal_clk: Failed due to Dal result %d", static_cast<uint32_t>(result));
  }
}

void pm_query_ldo_state(pm_resource* r) {
  pm_tf_actual* a = NewActual(r, 2);
  for (int set = 1; set >= 0; --set) {
    const uint32_t* record = pm_ldo_set_request(r, static_cast<uint32_t>(set));
    if (!record) {
      pm_log_printf(1, 1, "pm_query_ldo_state: resouce query %s failed", S(r->name));
      // The entry for this set keeps its null request, which CheckLdo reports as a failure; the
      // other set is still read.
      continue;
    }
    // Stores the pointer to the set's words, not a copy, so CheckLdo reads them in place.
    if (a) a[set] = {r->id, 0, record};
    pm_log_printf(3, 3, "pm_query_ldo_state: resouce %s, ldo uv: %d, set%d", S(r->name), record[kUvValue],
                  static_cast<uint32_t>(set));
  }
}

// Works out (l + m / n) * 19200000 / divider. For l = 4, m = 1, n = 2 and divider = 2: 9600000 +
// 76800000 = 86400000, halved to 43200000.
uint32_t pm_calc_clk_freq(const pm_clk_mux_config* c) {
  if (!c) {
    pm_log_printf(0, 0, "pm_get_clk_freq: could not detect mux config");
    return 0;
  }
  constexpr uint64_t kRef = 19200000;
  pm_log_printf(1, 1, "pm_get_clk_freq: nL:%d ", static_cast<uint32_t>(c->l));
  // A zero m or n means no fractional part, which also keeps the division away from n = 0.
  // Multiplying before dividing, in 64 bits, keeps the fraction from being lost.
  const uint64_t a = c->m && c->n ? c->m * kRef / c->n : 0;
  const uint64_t b = c->l * kRef;
  uint64_t f = a + b;
  // A divider of 0 or 1 leaves the frequency as it is.
  if (c->divider > 1) f /= c->divider;
  pm_log_printf(3, 3, "pm_get_clk_freq: freq=%d,mn_ratio: %d nL_val: %d", static_cast<uint32_t>(f),
                static_cast<uint32_t>(a), static_cast<uint32_t>(b));
  pm_log_printf(1, 1, "pm_get_clk_freq freq=%d", static_cast<uint32_t>(f));
  return static_cast<uint32_t>(f);
}

uint32_t pm_get_clk_freq(pm_resource* r) {
  const pm_clk_mux_config* c = pm_detect_clk_mux_config(r);
  if (!c) {
    pm_log_printf(0, 0, "pm_get_clk_freq failed!");
    // Callers pass this 0 on to CheckClock as the upper limit.
    return 0;
  }
  return pm_calc_clk_freq(c);
}

void pm_verify_npa_scalar(pm_resource* r) {
  pm_query_npa_resouce_state(r);
  CheckScalar(r);
}

// The sleep and Bluetooth clocks are checked with frequency 0, so they pass only for an
// actual and expected state of 0.
void pm_verify_slp_clk(pm_resource* r) {
  pm_query_dal_clk(r);
  pm_log_printf(1, 1, "pm_verify_slp_clk freq=%d", 0u);
  CheckClock(r, 0);
}

void pm_verify_bt_clk(pm_resource* r) {
  pm_query_dal_clk(r);
  pm_log_printf(1, 1, "pm_verify_bt_clk freq=%d", 0u);
  CheckClock(r, 0);
}

void pm_verify_btfm_clk(pm_resource* r) {
  pm_query_dal_clk(r);
  // The limit comes from the clock's mux settings, while the state compared with it is the on flag
  // from pm_query_dal_clk.
  const uint32_t f = pm_get_clk_freq(r);
  pm_log_printf(1, 1, "pm_verify_btfm_clk freq=%d", f);
  CheckClock(r, f);
}

void pm_verify_bimc_clk(pm_resource* r) {
  // Here the state comes from the NPA resource and not from the clock driver, unlike the btfm
  // check.
  pm_query_npa_resouce_state(r);
  const uint32_t f = pm_get_clk_freq(r);
  pm_log_printf(1, 1, "pm_verify_bimc_clk freq=%d", f);
  CheckClock(r, f);
}

void pm_verify_snoc_clk(pm_resource* r) {
  pm_query_npa_resouce_state(r);
  const uint32_t f = pm_get_clk_freq(r);
  pm_log_printf(1, 1, "pm_verify_snoc_clk freq=%d", f);
  CheckClock(r, f);
}

// Passes when the low-power image was entered since the previous check.
void pm_verify_kvt_ubsp(pm_resource*) {
  // Read once, so the comparison, the saved value and the log line use the same number. With 3
  // saved and a count of 5 the check passes and saves 5; a repeat with the count still 5 fails.
  const uint32_t count = lpr_enter_cnt;
  const bool pass = count > g_ubsp_lpr_cnt;
  if (pass) g_ubsp_lpr_cnt = count;
  pm_log_printf(3, 3, "pm_verify_kvt_ubsp: testpass: %d lpr_enter_cnt:%d, pm_ubsp_lpr_cnt:%d", pass ? 1u : 0u, count,
                g_ubsp_lpr_cnt);
}

// No result line: a nonzero state moves the saved counter up to the manager's count of
// power-collapse exits.
void pm_verify_kvt_pm(pm_resource* r) {
  pm_query_npa_resouce_state(r);
  const pm_tf_actual* a = Actual(r);
  const uint32_t count = pm_get_context()->wakeups;
  // With 2 saved and 4 wakeups, state 1 moves the counter to 4 and state 0 leaves it at 2. Without
  // a test record it stays as it is.
  if (a && a->state && count > g_kvt_pm_cnt) g_kvt_pm_cnt = count;
}

void pm_verify_empty(pm_resource*) {}

void pm_pmic_read_ldo11(pm_resource* r) { PmicReadLdoVolt(r, 11); }
void pm_pmic_read_ldo19(pm_resource* r) { PmicReadLdoVolt(r, 19); }
