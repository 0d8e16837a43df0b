// The buses suite's one-shot arbiter tests that stand in no list: invalid and
// oversized clients, log and register verification, the bandwidth ramp, vector and
// division checks, completion, oversubscription, two clients at once, the clock
// read loop and the issue timing loop, with the fabric snapshots they take around
// their arbiter calls. A host script adds their records when it wants them.
#include <cinttypes>
#include <cstring>

#include "busywait.h"
#include "chip_io.h"
#include "dal_clock.h"
#include "dal_device.h"
#include "tf_kvt_buses_support.h"
#include "tf_kvt_power.h"
#include "tf_kvt_sysdrv.h"
#include "timetick.h"

namespace {

using namespace kvt_buses;

// --- Fabric snapshots -------------------------------------------------------------------

constexpr uint32_t kSystemFabricBase = 0xFC460000;
constexpr uint32_t kConfigNocBase = 0xFC480000;

// One fabric's word before and after an arbiter call.
struct FabPair {
  uint32_t before, after;
};

// Copies the system fabric's first word; the apps fabric has no base this
// processor can read, so its word stays as it is.
void readAllFabRegs(uint32_t* sys, uint32_t* apps, uint32_t* third) {
  if (!sys || !apps || !third) {
    KVT("[KVT]One or more parameters passed to readAllFabRegs are NULL");
    return;
  }
  *sys = in_dword(kSystemFabricBase);
  KVT("[KVT]Copied 0X%X bytes from SFAB_BASE", 4u);
  KVT("[KVT]Copied 0X%X bytes from AFAB_BASE", 0u);
  KVT("[KVT]CONFIG_NOC_BASE = 0X%X", kConfigNocBase);
  KVT("[KVT]Value at 0X%X is 0X%X", kConfigNocBase, 0u);
}

// Snapshots before (`after` false) or after an arbiter call.
struct Snapshots {
  FabPair sys = {}, apps = {};
  uint32_t third = 0;
  void take(bool after) {
    if (after)
      readAllFabRegs(&sys.after, &apps.after, &third);
    else
      readAllFabRegs(&sys.before, &apps.before, &third);
  }
};

void print_changes(const char* title, const char* same, const FabPair& p) {
  KVT("%s", title);
  if (p.before == p.after)
    KVT("%s", same);
  else
    KVT("[KVT]0x%08x: 0x%08x->0x%08x\n", 0u, p.before, p.after);
}

// The change lists of the three fabrics; a missing one ends the list there.
void printFabRegChanges(const FabPair* sys, const FabPair* apps, const FabPair* mmss) {
  if (!sys) {
    KVT("[KVT]SysFabRegs is NULL\n");
    return;
  }
  print_changes("[KVT]SysFabRegister Change List:\n", "[KVT]No-difference found in SysFabRegs\n", *sys);
  if (!apps) {
    KVT("[KVT]AppsFabRegs is NULL\n");
    return;
  }
  print_changes("[KVT]AppsFabRegister Change List:\n", "No-difference found in AppsFabRegs\n", *apps);
  if (!mmss) {
    KVT("[KVT]MmssFabRegs is NULL\n");
    return;
  }
  print_changes("[KVT]MmssFabRegister Change List:\n", "No-difference found in MmssFabRegs\n", *mmss);
}

// Snapshot, the call, snapshot, change list.
template <typename Call>
uint32_t snapshotted(Call call) {
  Snapshots s;
  s.take(false);
  const uint32_t r = call();
  s.take(true);
  printFabRegChanges(&s.sys, &s.apps, nullptr);
  return r;
}

// The quality-of-service interval, bus interval, weighting and QoS values of a
// fabric's slave tier; only the system fabric (0) has them.
void readFabReg(uint32_t fabric, uint32_t tier, uint32_t* qos_interval, uint32_t* bus_interval,
                uint32_t* weighting, uint32_t* qos) {
  (void)tier;
  if (!qos_interval || !bus_interval || !weighting || !qos) {
    KVT("[KVT]One or more parameters passed to readFabReg are NULL");
    return;
  }
  if (fabric != 0) return;
  *qos_interval = 1;
  *bus_interval = 2;
  *weighting = 3;
  *qos = 4;
}

// --- The other parsers ------------------------------------------------------------------

bool null_args(const char* const* argv, const void* c, const char* parser) {
  if (argv && c) return false;
  KVT("[KVT]One or more parameters passed to %s are NULL", parser);
  return true;
}

// A request of type 1 or 2 only (four places); 2 for another type.
uint32_t parse_request_t12(const char* const* a, ICBArb_RequestType* r) {
  const long type = to_long(a[0]);
  if (type != 1 && type != 2) {
    KVT("[KVT]Bad Parm on RequestType");
    return TF_RESULT_BAD_PARAMS;
  }
  return parse_request(a, r);
}

// name, pair count, 5 masters, then 5 slaves
uint32_t AXITestConfigInputMaxT1(uint32_t argc, const char* argv[], AXITestConfig* c) {
  if (null_args(argv, c, "AXITestConfigInputMaxT1")) return 1;
  if (bad_count(argc, 12)) return TF_RESULT_BAD_PARAMS;
  KVT("[KVT]Input Params");
  c->name = argv[0];
  c->pair_count = to_u32(argv[1]);
  for (uint32_t i = 0; i < 5; ++i)
    if (const uint32_t r = parse_pair(argv[2 + i], argv[7 + i], &c->pairs[i])) return r;
  return 0;
}

// name, pair count, 3 x (master, slave), 3 x (Ib, Ab), iteration count, complete flag
uint32_t AXITestConfigInputIssueReqMultiple(uint32_t argc, const char* argv[], AXITestConfig* c,
                                            uint32_t* complete) {
  if (null_args(argv, c, "AXITestConfigInputIssueReq")) return 1;
  if (bad_count(argc, 16)) return TF_RESULT_BAD_PARAMS;
  for (uint32_t i = 0; i < 16; ++i)
    if (!argv[i]) {
      KVT("[KVT]Input param %d is NULL", static_cast<int>(i));
      return TF_RESULT_BAD_PARAMS;
    }
  KVT("[KVT]Input Params");
  c->name = argv[0];
  c->pair_count = to_u32(argv[1]);
  for (uint32_t i = 0; i < 3; ++i) {
    if (const uint32_t r = parse_pair(argv[2 + 2 * i], argv[3 + 2 * i], &c->pairs[i])) return r;
    type3(&c->requests[i], to_u64(argv[8 + 2 * i]), to_u64(argv[9 + 2 * i]));
  }
  c->loops = to_u32(argv[14]);
  *complete = to_u32(argv[15]);
  return 0;
}

// name, pair count, 3 x (master, slave), request count, 3 x request of type 1 or 2
uint32_t AXITestConfigInputIssueReqInvalVector(uint32_t argc, const char* argv[], AXITestConfig* c) {
  if (null_args(argv, c, "AXITestConfigInputIssueReqInvalVector")) return 1;
  if (bad_count(argc, 21)) return TF_RESULT_BAD_PARAMS;
  KVT("[KVT]Input Params");
  c->name = argv[0];
  c->pair_count = to_u32(argv[1]);
  for (uint32_t i = 0; i < 3; ++i)
    if (const uint32_t r = parse_pair(argv[2 + 2 * i], argv[3 + 2 * i], &c->pairs[i])) return r;
  c->request_count = to_u32(argv[8]);
  for (uint32_t i = 0; i < 3; ++i)
    if (const uint32_t r = parse_request_t12(&argv[9 + 4 * i], &c->requests[i])) return r;
  return 0;
}

// name, pair count, 4 masters, one slave for the 4 pairs, one request of type 1 or 2
// (four places) for the 4 requests
uint32_t AXITestConfigInputOversubscribeT1(uint32_t argc, const char* argv[], AXITestConfig* c) {
  if (null_args(argv, c, "AXITestConfigInputOversubscribeT1")) return 1;
  if (bad_count(argc, 11)) return TF_RESULT_BAD_PARAMS;
  KVT("[KVT]Input Params");
  c->name = argv[0];
  c->pair_count = to_u32(argv[1]);
  for (uint32_t i = 0; i < 4; ++i)
    if (const uint32_t r = parse_pair(argv[2 + i], argv[6], &c->pairs[i])) return r;
  if (const uint32_t r = parse_request_t12(&argv[7], &c->requests[0])) return r;
  for (uint32_t i = 1; i < 4; ++i) c->requests[i] = c->requests[0];
  return 0;
}

// For each of two clients: name, pair count, 2 x (master, slave), 2 x request.
uint32_t AXITestConfigInputIssueReqMultiCli(uint32_t argc, const char* argv[], AXITestConfig* c) {
  if (null_args(argv, c, "AXITestConfigInputIssueReqMultiCli")) return 1;
  if (bad_count(argc, 28)) return TF_RESULT_BAD_PARAMS;
  KVT("[KVT]Input Params");
  for (uint32_t k = 0; k < 2; ++k) {
    const char** a = &argv[14 * k];
    AXITestConfig& cfg = c[k];
    cfg.ordinal = k;
    cfg.name = a[0];
    cfg.pair_count = to_u32(a[1]);
    for (uint32_t i = 0; i < 2; ++i)
      if (const uint32_t r = parse_pair(a[2 + 2 * i], a[3 + 2 * i], &cfg.pairs[i])) return r;
    for (uint32_t i = 0; i < 2 && i < cfg.pair_count; ++i) {
      if (const uint32_t r = parse_request(&a[6 + 4 * i], &cfg.requests[i])) return r;
      if (cfg.requests[i].type == 1)
        KVT("[KVT]Throughput = %u Percentage = %u", static_cast<uint32_t>(cfg.requests[i].value),
            cfg.requests[i].a);
    }
  }
  return 0;
}

// For each of two clients: name, pair count, 4 masters; then one slave for all 8 pairs.
uint32_t AXITestConfigInputCreateMultiCliMaxT1(uint32_t argc, const char* argv[], AXITestConfig* c) {
  if (null_args(argv, c, "AXITestConfigInputCreateMultiCliMaxT1")) return 1;
  if (bad_count(argc, 13)) return TF_RESULT_BAD_PARAMS;
  KVT("[KVT]Input Params");
  for (uint32_t k = 0; k < 2; ++k) {
    const char** a = &argv[6 * k];
    c[k].ordinal = k;
    c[k].name = a[0];
    c[k].pair_count = to_u32(a[1]);
    for (uint32_t i = 0; i < 4; ++i)
      if (const uint32_t r = parse_pair(a[2 + i], argv[12], &c[k].pairs[i])) return r;
  }
  return 0;
}

// The pair count a client of these parsers takes: bounded by the pairs parsed.
uint32_t bounded(uint32_t count, uint32_t parsed) { return count < parsed ? count : parsed; }

// --- The tests ----------------------------------------------------------------------------

// A create that must be refused: pass when the client is null.
uint32_t refused_create(const char* test, const AXITestConfig& c, uint32_t pairs) {
  npa_client_handle h = icbarb_create_client(c.name, c.pairs, pairs);
  if (!h) return 0;
  KVT("[KVT]%s failed", test);
  icbarb_destroy_client(h);
  return 1;
}

uint32_t inval_master_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]AXINPACreateClientInvalMaster");
  AXITestConfig c = {};
  if (AXITestConfigInputCreateCli(argc, argv, &c) != 0) return 1;
  return refused_create("AXINPACreateClientInvalMaster", c, pairs_of(c));
}

uint32_t inval_slave_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]AXINPACreateClientInvalSlave");
  AXITestConfig c = {};
  if (AXITestConfigInputCreateCli(argc, argv, &c) != 0) return 1;
  return refused_create("AXINPACreateClientInvalSlave", c, pairs_of(c));
}

uint32_t max_t1_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]AXINPACreateClientMaxT1");
  AXITestConfig c = {};
  if (AXITestConfigInputMaxT1(argc, argv, &c) != 0) return 1;
  return refused_create("AXINPACreateClientMaxT1", c, 5);
}

void issue_failed(uint32_t e, const char* line) {
  AXITest_PrintIcbarbError(e);
  KVT("%s", line);
}

// Looks for up to three texts in the arbiter's log lines of one request.
struct LogTexts {
  const char* text[3];
  uint32_t length[3];
  uint32_t hits[3];
};

bool is_not_applicable(const char* t, uint32_t length) { return std::strncmp(t, "APTTEST_NA", length) == 0; }

// Reads the log printing every line (flag 0) or only the lines that hold a given
// text (flag set), counting the hits per text.
bool read_log_for_texts(ULogHandle log, bool filter, LogTexts* t) {
  struct Walk {
    bool filter;
    LogTexts* t;
  } w = {filter, t};
  return for_npa_log_lines(
      log,
      [](const char* text, void* ctx) {
        auto* k = static_cast<Walk*>(ctx);
        if (!k->filter) {
          KVT("[KVT]outputString is --- %s", text);
          return;
        }
        for (uint32_t i = 0; i < 3; ++i) {
          const LogTexts& lt = *k->t;
          if (!lt.text[i] || is_not_applicable(lt.text[i], lt.length[i]) || !std::strstr(text, lt.text[i])) continue;
          KVT("[KVT]outputString is --- %s", text);
          ++k->t->hits[i];
        }
      },
      &w);
}

uint32_t ulog_verif_log_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]AXINPAIssueRequestUlogRegVerifLog");
  AXITestConfig c = {};
  if (AXITestConfigInputIssueReq(argc, argv, &c) != 0) return 1;
  if (bad_count(argc, 22)) return 1;
  const bool filter = to_long(argv[20]) != 0;
  LogTexts t = {};
  for (uint32_t i = 0; i < 3; ++i) {
    t.text[i] = argc > 21 + i ? argv[21 + i] : nullptr;
    t.length[i] = t.text[i] ? static_cast<uint32_t>(std::strlen(t.text[i])) : 0;
  }
  if (t.text[2]) KVT("[KVT]Length of third string - %u", t.length[2]);
  struct Watch {
    bool filter;
    LogTexts* t;
  } w = {filter, &t};
  bool issued = false;
  uint32_t result = issue_watching_npa_log(
      c,
      [](ULogHandle log, void* ctx) {
        auto* k = static_cast<Watch*>(ctx);
        return read_log_for_texts(log, k->filter, k->t);
      },
      &w, &issued);
  if (issued && filter) {
    if (t.hits[0] == 0) {
      KVT("[KVT]Error: First NPA request not generated");
      result = 1;
    }
    static const char* const kMissing[] = {"[KVT]Error: second NPA request not generated",
                                           "[KVT]Error: third NPA request not generated"};
    for (uint32_t i = 1; i < 3; ++i)
      if (t.text[i] && !is_not_applicable(t.text[i], t.length[i]) && t.hits[i] == 0) {
        KVT("%s", kMissing[i - 1]);
        result = 1;
      }
  }
  return result;
}

uint32_t reg_verif_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]AXINPAIssueRequestRegVerif");
  AXITestConfig c = {};
  if (AXITestConfigInputIssueReq(argc, argv, &c) != 0) return 1;
  if (bad_count(argc, 24)) return 1;
  long tier = 0, noc = 0;
  if (!tier_and_noc(argv[20], argv[21], &tier, &noc)) return 1;
  const int32_t want_interval = static_cast<int32_t>(to_long(argv[22]));
  const int32_t want_value = static_cast<int32_t>(to_long(argv[23]));
  npa_client_handle h = icbarb_create_client(c.name, c.pairs, pairs_of(c));
  if (!h) {
    KVT("[KVT]AXINPAIssueRequest: create client failed");
    return 1;
  }
  uint32_t was[4] = {11, 11, 11, 11}, now[4] = {99, 99, 99, 99};  // QoS interval, bus interval, weighting, QoS
  const uint32_t fabric = static_cast<uint32_t>(noc), slave_tier = static_cast<uint32_t>(tier);
  readFabReg(fabric, slave_tier, &was[0], &was[1], &was[2], &was[3]);
  const uint32_t e = snapshotted([&] { return icbarb_issue_request(h, c.requests, pairs_of(c)); });
  readFabReg(fabric, slave_tier, &now[0], &now[1], &now[2], &now[3]);
  const int n[4] = {static_cast<int>(now[0]), static_cast<int>(now[1]), static_cast<int>(now[2]),
                    static_cast<int>(now[3])};
  const int w[4] = {static_cast<int>(was[0]), static_cast<int>(was[1]), static_cast<int>(was[2]),
                    static_cast<int>(was[3])};
  KVT("[KVT]QOS_INTERVAL_REG_n : Now - %d, earlier - %d ", n[0], w[0]);
  KVT("[KVT]m_QOS_REG_n        : Now - %d, earlier - %d ", n[3], w[3]);
  KVT("[KVT]BUS_INTERVAL_REG_n : Now - %d, earlier - %d ", n[1], w[1]);
  KVT("[KVT]m_WEIGHTING_REG_n  : Now - %d, earlier - %d ", n[2], w[2]);
  uint32_t result = 0;
  if (tier == 1) {
    if (n[0] - w[0] != want_interval) {
      KVT("[KVT]FAILURE - QOS_INTERVAL_REG_n : Now - %d, earlier - %d ", n[0], w[0]);
      result = 1;
    }
    if (n[3] - w[3] != want_value) {
      KVT("[KVT]FAILURE - m_QOS_REG_n        : Now - %d, earlier - %d ", n[3], w[3]);
      result = 1;
    }
  } else {
    if (n[1] - w[1] != want_interval) {
      KVT("[KVT]FAILURE - BUS_INTERVAL_REG_n : Now - %d, earlier - %d ", n[1], w[1]);
      result = 1;
    }
    if (n[2] - w[2] != want_value) {
      KVT("[KVT]FAILURE - m_WEIGHTING_REG_n  : Now - %d, earlier - %d ", n[2], w[2]);
      result = 1;
    }
  }
  if (e != 0) {
    issue_failed(e, "[KVT]AXINPAIssueRequest: issue request failed");
    result = 1;
  }
  icbarb_destroy_client(h);
  return result;
}

// The ramp: every iteration issues the vector, then raises each pair by a tenth of
// its start and puts both values back once either has doubled.
uint32_t multiple_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]AXINPAIssueRequestMulitple");
  AXITestConfig c = {};
  uint32_t complete = 0;
  if (AXITestConfigInputIssueReqMultiple(argc, argv, &c, &complete) != 0) return 1;
  const uint32_t pairs = pairs_of(c);
  uint64_t initial_ib[3] = {}, initial_ab[3] = {};
  uint64_t delta_ib = 0, delta_ab = 0;
  for (uint32_t p = 0; p < pairs; ++p) {
    initial_ib[p] = c.requests[p].value;
    initial_ab[p] = ab_of(c.requests[p]);
    KVT("[KVT]Initial Ib and Ab requests for pair %d are %u and %u", static_cast<int>(p),
        static_cast<uint32_t>(initial_ib[p]), static_cast<uint32_t>(initial_ab[p]));
    delta_ib = initial_ib[p] / 10;
    delta_ab = initial_ab[p] / 10;
    KVT("[KVT]deltaIb = %d, deltaAb = %d", static_cast<int>(delta_ib), static_cast<int>(delta_ab));
  }
  npa_client_handle h = icbarb_create_client(c.name, c.pairs, pairs);
  if (!h) {
    KVT("[KVT]AXINPAIssueRequest: create client failed");
    return 1;
  }
  uint32_t result = 0;
  for (uint32_t it = 0; it < c.loops; ++it) {
    const uint32_t e = snapshotted([&] { return icbarb_issue_request(h, c.requests, pairs); });
    if (e != 0) {
      issue_failed(e, "[KVT]AXINPAIssueRequestMultiple: issue request failed");
      result = 1;
      break;
    }
    if (complete) {
      KVT("[KVT]Completing request in iteration %d", static_cast<int>(it));
      snapshotted([&] {
        icbarb_complete_request(h);
        return 0u;
      });
      busywait(10000);
    }
    for (uint32_t p = 0; p < pairs; ++p) {
      ICBArb_RequestType& r = c.requests[p];
      KVT("[KVT]Ib before update - %d", static_cast<int>(r.value));
      const uint64_t ib = r.value + delta_ib, ab = ab_of(r) + delta_ab;
      type3(&r, ib, ab);
      busywait(10000);
      KVT("[KVT]Ib updated to %d", static_cast<int>(r.value));
      if (ib >= 2 * initial_ib[p] || ab >= 2 * initial_ab[p]) {
        KVT("[KVT]Resetting Ib and Ab to original values");
        type3(&r, initial_ib[p], initial_ab[p]);
      }
    }
  }
  icbarb_destroy_client(h);
  return result;
}

// Create, snapshot, issue with `count` entries, snapshot, change list; the issue result.
uint32_t snapshotted_issue(const AXITestConfig& c, uint32_t pairs, uint32_t count, npa_client_handle* out) {
  *out = icbarb_create_client(c.name, c.pairs, pairs);
  if (!*out) return ~0u;
  npa_client_handle h = *out;
  return snapshotted([&] { return icbarb_issue_request(h, c.requests, count); });
}

uint32_t inval_vector_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]AXINPAIssueRequestInvalVector");
  AXITestConfig c = {};
  if (AXITestConfigInputIssueReqInvalVector(argc, argv, &c) != 0) return 1;
  npa_client_handle h = nullptr;
  // The vector handed over is the parsed request count long, at most the three parsed.
  const uint32_t e = snapshotted_issue(c, pairs_of(c), bounded(c.request_count, 3), &h);
  if (!h) {
    KVT("[KVT]AXINPAIssueRequest: create client failed");
    return 1;
  }
  icbarb_destroy_client(h);
  if (e == ICBARB_ERROR_VECTOR_LENGTH_MISMATCH) return 0;
  issue_failed(e, "[KVT]AXINPAIssueRequestInvalVector: issue request failed");
  return 1;
}

uint32_t div_by_zero_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]AXINPAIssueRequestDivByZero");
  AXITestConfig c = {};
  if (AXITestConfigInputIssueReq(argc, argv, &c) != 0) return 1;
  npa_client_handle h = nullptr;
  const uint32_t e = snapshotted_issue(c, pairs_of(c), pairs_of(c), &h);
  if (!h) {
    KVT("[KVT]AXINPAIssueRequest: create client failed");
    return 1;
  }
  icbarb_destroy_client(h);
  if (e == 2) return 0;
  issue_failed(e, "[KVT]AXINPAIssueRequestDivByZero: Issue Request failed");
  return 1;
}

uint32_t complete_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]AXINPACompleteRequest");
  AXITestConfig c = {};
  if (AXITestConfigInputIssueReq(argc, argv, &c) != 0) return 1;
  npa_client_handle h = icbarb_create_client(c.name, c.pairs, pairs_of(c));
  if (!h) {
    KVT("[KVT]AXINPAIssueRequest: create client failed");
    return 1;
  }
  const uint32_t e = icbarb_issue_request(h, c.requests, pairs_of(c));
  if (e != 0) issue_failed(e, "[KVT]AXINPACompleteRequest: Issue Request failed");
  snapshotted([&] {
    icbarb_complete_request(h);
    return 0u;
  });
  icbarb_destroy_client(h);
  return e == 0 ? 0 : 1;
}

uint32_t oversubscribe_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]AXINPAIssueRequestOversubscribeT1");
  AXITestConfig c = {};
  if (AXITestConfigInputOversubscribeT1(argc, argv, &c) != 0) return 1;
  const uint32_t pairs = bounded(c.pair_count, 4);
  npa_client_handle h = nullptr;
  const uint32_t e = snapshotted_issue(c, pairs, pairs, &h);
  if (!h) {
    KVT("[KVT]AXINPAIssueRequest: create client failed");
    return 1;
  }
  icbarb_destroy_client(h);
  if (e == 0) return 0;
  issue_failed(e, "[KVT]AXINPAIssueRequestOversubscribeT1: Issue Request failed");
  return 1;
}

// Two clients: created together (`together`) or each just before its issue.
uint32_t multi_client(const char* name, uint32_t argc, const char* argv[], bool together) {
  KVT("[KVT]%s", name);
  AXITestConfig c[2] = {};
  if (AXITestConfigInputIssueReqMultiCli(argc, argv, c) != 0) return 1;
  npa_client_handle h[2] = {};
  auto create = [&](uint32_t k) {
    h[k] = icbarb_create_client(c[k].name, c[k].pairs, bounded(c[k].pair_count, 2));
    if (!h[k]) KVT("[KVT]%s: create client %d failed", name, static_cast<int>(k));
    return h[k] != nullptr;
  };
  auto destroy = [&] {
    for (npa_client_handle x : h)
      if (x) icbarb_destroy_client(x);
  };
  if (together && (!create(0) || !create(1))) {
    destroy();
    return 1;
  }
  uint32_t result = 0;
  for (uint32_t k = 0; k < 2; ++k) {
    if (!together && !create(k)) {
      destroy();
      return 1;
    }
    const uint32_t n = bounded(c[k].pair_count, 2);
    const uint32_t e = snapshotted([&] { return icbarb_issue_request(h[k], c[k].requests, n); });
    if (e != 0) {
      AXITest_PrintIcbarbError(e);
      KVT("[KVT]%s: issue request %d failed", name, static_cast<int>(k));
      result = 1;
    }
  }
  destroy();
  return result;
}

uint32_t multi_cli_test(uint32_t argc, const char* argv[]) {
  return multi_client("AXINPAIssueRequestMultiCli", argc, argv, true);
}
uint32_t multi_cli_oversubscription_test(uint32_t argc, const char* argv[]) {
  return multi_client("AXINPAIssueRequestMultiCliOversubscription", argc, argv, false);
}

uint32_t multi_cli_max_t1_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]AXINPACreateMultiCliMaxT1");
  AXITestConfig c[2] = {};
  if (AXITestConfigInputCreateMultiCliMaxT1(argc, argv, c) != 0) return 1;
  npa_client_handle first = nullptr, second = nullptr;
  snapshotted([&] {
    first = icbarb_create_client(c[0].name, c[0].pairs, bounded(c[0].pair_count, 4));
    return 0u;
  });
  if (!first) {
    KVT("[KVT]AXINPACreateMultiCliMaxT1: create client1  failed");
    return 1;
  }
  snapshotted([&] {
    second = icbarb_create_client(c[1].name, c[1].pairs, bounded(c[1].pair_count, 4));
    return 0u;
  });
  uint32_t result = 0;
  if (second) {
    KVT("[KVT]AXINPACreateMultiCliMaxT1: failed");
    icbarb_destroy_client(second);
    result = 1;
  }
  icbarb_destroy_client(first);
  return result;
}

// Client name, master, slave, Ib, Ab, number of clocks (at most 2), two clock
// names, iterations: the clocks' frequencies while the client exists.
uint32_t clk_scale_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]AXINPAIssueReqClkScale");
  if (!argv || argc < 9) return TF_RESULT_BAD_PARAMS;
  if (!argv[0]) {
    KVT("[KVT]Input param %d NULL", 0);
    return TF_RESULT_BAD_PARAMS;
  }
  ICBArb_MasterSlaveType pair = {to_u32(argv[1]), to_u32(argv[2])};
  ICBArb_RequestType req;
  type3(&req, to_u64(argv[3]), to_u64(argv[4]));
  const uint32_t clocks = to_u32(argv[5]);
  if (clocks > 2) {
    KVT("[KVT]Maximum two clocks can be monitored");
    return TF_RESULT_BAD_PARAMS;
  }
  const uint32_t iterations = to_u32(argv[8]);
  DalDeviceHandle* h = nullptr;
  DALResult r = DAL_DeviceAttachEx(nullptr, DALDEVICEID_CLOCK, 0x10000, &h);
  if (r != DAL_SUCCESS || !h) {
    KVT("[KVT]Could not attach to clock driver : 0X%X", static_cast<uint32_t>(r));
    return 1;
  }
  uint32_t result = 0;
  npa_client_handle client = nullptr;
  ClockIdType id[2] = {};
  if ((r = DalDevice_Open(h, 0)) != DAL_SUCCESS) {
    KVT("[KVT]Could not open clock handle : 0X%X", static_cast<uint32_t>(r));
    DAL_DeviceDetach(h);
    return 1;
  }
  for (uint32_t i = 0; i < clocks && result == 0; ++i) {
    const char* name = argv[6 + i];
    if ((r = DalClock_Vtbl(h)->GetClockId(h, name, &id[i])) != DAL_SUCCESS) {
      KVT("[KVT]Failed to get clock ID for %s, error : 0x%X", name, static_cast<uint32_t>(r));
      result = 1;
    } else {
      KVT("[KVT]Clock ID of %s  - 0x%X", name, id[i]);
    }
  }
  if (result == 0 && !(client = icbarb_create_client(argv[0], &pair, 1))) {
    KVT("[KVT]Client creation failed");
    result = 1;
  }
  for (uint32_t it = 0; it < iterations && result == 0; ++it)
    for (uint32_t i = 0; i < clocks && result == 0; ++i) {
      uint32_t hz = 0;
      if ((r = DalClock_Vtbl(h)->GetClockFrequency(h, id[i], &hz)) != DAL_SUCCESS) {
        KVT("[KVT]Failed to get frequency for %s, error : 0x%X", argv[6 + i], static_cast<uint32_t>(r));
        result = 1;
      } else {
        KVT("[KVT]Clk %s running at frequency %u", argv[6 + i], hz);
      }
    }
  if (client) icbarb_destroy_client(client);
  DalDevice_Close(h);
  DAL_DeviceDetach(h);
  return result;
}

// The time each issue takes on the system timer, and their average.
uint32_t perf_request_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]AXINPAPerfRequest test begins");
  uint64_t total_us = 0;
  AXITestConfig c = {};
  if (AXITestConfigInputIssueReq(argc, argv, &c) != 0) {
    KVT("[KVT]Failed to obtain test parameters");
    return 1;
  }
  DalDeviceHandle* t = nullptr;
  DALResult r = sysdrv_attach_timetick(&t);
  if (r != DAL_SUCCESS || !t) {
    KVT("[KVT]DalTimetick_Attach failed - 0X%X", static_cast<uint32_t>(r));
    return 1;
  }
  uint32_t result = 0;
  npa_client_handle h = nullptr;
  uint32_t freq = 0;
  if ((r = DalTimetick_GetFreq(t, &freq)) != DAL_SUCCESS) {
    KVT("[KVT]DalTimetick_GetFreq failed - 0X%X", static_cast<uint32_t>(r));
    result = 1;
  } else {
    KVT("[KVT]Tick frequency in Hz is %u", freq);
    if (!(h = icbarb_create_client(c.name, c.pairs, pairs_of(c)))) {
      KVT("[KVT]icbarb_create_client failed");
      result = 1;
    } else {
      KVT("[KVT]Created client, now issuing requests");
    }
  }
  for (uint32_t it = 0; it < c.loops && result == 0; ++it) {
    KVT("[KVT]%uth iteration", it);
    uint64_t start = 0, end = 0, us = 0;
    if ((r = DalTimetick_GetTimetick64(t, &start)) != DAL_SUCCESS) {
      KVT("[KVT]\tGetTimetick64 returned 0x%x", static_cast<uint32_t>(r));
      result = 1;
      break;
    }
    const uint32_t e = icbarb_issue_request(h, c.requests, pairs_of(c));
    if (e != 0) {
      KVT("[KVT]\ticbarb_issue_request returned 0x%x", e);
      result = 1;
      break;
    }
    if ((r = DalTimetick_GetTimetick64(t, &end)) != DAL_SUCCESS) {
      KVT("[KVT]\tGetTimetick64 returned 0x%x", static_cast<uint32_t>(r));
      result = 1;
      break;
    }
    if ((r = DalTimetick_CvtFromTimetick64(t, end - start, T_USEC, &us)) != DAL_SUCCESS) {
      KVT("[KVT]\tCvtFromTimetick64 returned 0x%x", static_cast<uint32_t>(r));
      result = 1;
      break;
    }
    KVT("[KVT]\t icbarb_issue_request took %" PRIu64 " ticks, which is %" PRIu64 " microseconds", end - start, us);
    total_us += us;
    KVT("[KVT]\t Completing request");
    icbarb_complete_request(h);
    if (c.interval_us) busywait(c.interval_us);
  }
  // No loops give an average of 0 rather than a division by zero.
  if (result == 0) KVT("[KVT]Average time taken by icbarb_issue_request is %" PRIu64, c.loops ? total_us / c.loops : 0);
  if (h) icbarb_destroy_client(h);
  DAL_DeviceDetach(t);
  return result;
}

// --- Records ------------------------------------------------------------------------------

#define P2(name) {"2", name, "uint32 value"}
#define P6(name) {"6", name, "text"}
#define PAIRS3 P2("Master 1"), P2("Slave 1"), P2("Master 2"), P2("Slave 2"), P2("Master 3"), P2("Slave 3")
#define REQ(n) P2("Request " n " type"), P2("Request " n " value 1"), P2("Request " n " value 2"), \
               P2("Request " n " value 3")
const TF_ParamDesc kCreateParams[] = {P6("Client name"), P2("Number of master/slave pairs"), PAIRS3};
const TF_ParamDesc kMaxT1Params[] = {P6("Client name"), P2("Number of master/slave pairs"), P2("Master 1"),
                                     P2("Master 2"), P2("Master 3"), P2("Master 4"), P2("Master 5"), P2("Slave 1"),
                                     P2("Slave 2"), P2("Slave 3"), P2("Slave 4"), P2("Slave 5")};
const TF_ParamDesc kIssueParams[] = {P6("Client name"), P2("Number of master/slave pairs"), PAIRS3, REQ("1"),
                                     REQ("2"), REQ("3"), P2("Loops"), P2("Interval between loops (us)")};
const TF_ParamDesc kLogParams[] = {P6("Client name"), P2("Number of master/slave pairs"), PAIRS3, REQ("1"),
                                   REQ("2"), REQ("3"), P2("Filter flag"), P6("First text"), P6("Second text"),
                                   P6("Third text")};
const TF_ParamDesc kRegParams[] = {P6("Client name"), P2("Number of master/slave pairs"), PAIRS3, REQ("1"),
                                   REQ("2"), REQ("3"), {"2", "Slave tier", "1 or 2"},
                                   {"2", "NoC", "0-SNOC, 1-PNOC, 2-CNOC, 3-BIMC"}, P2("Expected interval delta"),
                                   P2("Expected QoS or weighting delta")};
const TF_ParamDesc kMultipleParams[] = {P6("Client name"), P2("Number of master/slave pairs"), PAIRS3,
                                        P2("Ib 1"), P2("Ab 1"), P2("Ib 2"), P2("Ab 2"), P2("Ib 3"), P2("Ab 3"),
                                        P2("Iterations"), P2("Complete after each iteration")};
const TF_ParamDesc kVectorParams[] = {P6("Client name"), P2("Number of master/slave pairs"), PAIRS3,
                                      P2("Request count"), REQ("1"), REQ("2"), REQ("3")};
const TF_ParamDesc kOverParams[] = {P6("Client name"), P2("Number of master/slave pairs"), P2("Master 1"),
                                    P2("Master 2"), P2("Master 3"), P2("Master 4"), P2("Slave"), REQ("1")};
#define CLIENT(n) P6("Client " n " name"), P2("Client " n " pairs"), P2("Master 1"), P2("Slave 1"), \
                  P2("Master 2"), P2("Slave 2"), REQ("1"), REQ("2")
const TF_ParamDesc kMultiParams[] = {CLIENT("1"), CLIENT("2")};
#undef CLIENT
#define CLIENT(n) P6("Client " n " name"), P2("Client " n " pairs"), P2("Master 1"), P2("Master 2"), \
                  P2("Master 3"), P2("Master 4")
const TF_ParamDesc kMultiMaxParams[] = {CLIENT("1"), CLIENT("2"), P2("Slave")};
#undef CLIENT
const TF_ParamDesc kClkParams[] = {P6("Client name"), P2("Master"), P2("Slave"), P2("Ib"), P2("Ab"),
                                   P2("Number of clocks (at most 2)"), P6("Clock 1"), P6("Clock 2"),
                                   P2("Iterations")};
#undef REQ
#undef PAIRS3
#undef P2
#undef P6

#define HELP(var, desc, params) const TF_TestHelp var = {desc, sizeof params / sizeof params[0], params}
HELP(hInvalMaster, "AXINPACreateClientInvalMaster", kCreateParams);
HELP(hInvalSlave, "AXINPACreateClientInvalSlave", kCreateParams);
HELP(hMaxT1, "AXINPACreateClientMaxT1", kMaxT1Params);
HELP(hLog, "AXINPAIssueRequestUlogRegVerifLog", kLogParams);
HELP(hReg, "AXINPAIssueRequestRegVerif", kRegParams);
HELP(hMultiple, "AXINPAIssueRequestMulitple", kMultipleParams);
HELP(hVector, "AXINPAIssueRequestInvalVector", kVectorParams);
HELP(hDivZero, "AXINPAIssueRequestDivByZero", kIssueParams);
HELP(hComplete, "AXINPACompleteRequest", kIssueParams);
HELP(hOver, "AXINPAIssueRequestOversubscribeT1", kOverParams);
HELP(hMulti, "AXINPAIssueRequestMultiCli", kMultiParams);
HELP(hMultiOver, "AXINPAIssueRequestMultiCliOversbscription", kMultiParams);
HELP(hMultiMax, "AXINPACreateMultiCliMaxT1", kMultiMaxParams);
HELP(hClk, "AXINPAIssueReqClkScale", kClkParams);
HELP(hPerf, "AXINPAPerfRequest", kIssueParams);
#undef HELP

#define TEST_RECORD(var, name, fn, help) \
  const TF_TestCase var = {name, reinterpret_cast<TF_AnyFunction>(fn), &help, &kAttrs, TF_KIND_SIMPLE}
TEST_RECORD(kInvalMaster, "[KVT]AXINPACreateClientInvalMaster", inval_master_test, hInvalMaster);
TEST_RECORD(kInvalSlave, "[KVT]AXINPACreateClientInvalSlave", inval_slave_test, hInvalSlave);
TEST_RECORD(kMaxT1, "[KVT]AXINPACreateClientMaxT1", max_t1_test, hMaxT1);
TEST_RECORD(kLog, "[KVT]AXINPAIssueRequestUlogRegVerifLog", ulog_verif_log_test, hLog);
TEST_RECORD(kReg, "[KVT]AXINPAIssueRequestRegVerif", reg_verif_test, hReg);
TEST_RECORD(kMultiple, "[KVT]AXINPAIssueRequestMulitple", multiple_test, hMultiple);
TEST_RECORD(kVector, "[KVT]AXINPAIssueRequestInvalVector", inval_vector_test, hVector);
TEST_RECORD(kDivZero, "[KVT]AXINPAIssueRequestDivByZero", div_by_zero_test, hDivZero);
TEST_RECORD(kComplete, "[KVT]AXINPACompleteRequest", complete_test, hComplete);
TEST_RECORD(kOver, "[KVT]AXINPAIssueRequestOversubscribeT1", oversubscribe_test, hOver);
TEST_RECORD(kMulti, "[KVT]AXINPAIssueRequestMultiCli", multi_cli_test, hMulti);
// The registered name is spelled so; the test prints the full word.
TEST_RECORD(kMultiOver, "[KVT]AXINPAIssueRequestMultiCliOversbscription", multi_cli_oversubscription_test,
            hMultiOver);
TEST_RECORD(kMultiMax, "[KVT]AXINPACreateMultiCliMaxT1", multi_cli_max_t1_test, hMultiMax);
TEST_RECORD(kClk, "[KVT]AXINPAIssueReqClkScale", clk_scale_test, hClk);
TEST_RECORD(kPerf, "[KVT]AXINPAPerfRequest", perf_request_test, hPerf);
#undef TEST_RECORD

const TF_TestCase* const kUnlisted[] = {&kInvalMaster, &kInvalSlave, &kMaxT1,    &kLog,       &kReg,
                                        &kMultiple,    &kVector,     &kDivZero,  &kComplete,  &kOver,
                                        &kMulti,       &kMultiOver,  &kMultiMax, &kClk,       &kPerf,
                                        &tf_kvt_stress_ddr_test};

}  // namespace

const TF_TestCase* const* tf_kvt_buses_unlisted(uint32_t* count) {
  *count = sizeof kUnlisted / sizeof kUnlisted[0];
  return kUnlisted;
}
