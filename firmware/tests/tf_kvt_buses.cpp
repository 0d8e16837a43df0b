// The buses suite: the bus arbiter's one-shot tests, the persistent named clients
// that live from run to run, the SPMI read-write-restore test and the pair of
// control tests that add and remove the buses list.
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "busywait.h"
#include "dalsys.h"
#include "icbarb.h"
#include "spmi_bus.h"
#include "tf_kvt_buses_support.h"
#include "tf_kvt_power.h"
#include "tf_suite_seams.h"
#include "ulog.h"

namespace kvt_buses {

void AXITest_PrintIcbarbError(uint32_t e) {
  static const char* const kNames[] = {
      "[KVT]Got ICBARB_ERROR_SUCCESS %d",           "[KVT]Got ICBARB_ERROR_UNSUPPORTED %d",
      "[KVT]Got ICBARB_ERROR_INVALID_ARG %d",       "[KVT]Got ICBARB_ERROR_INVALID_MASTER %d",
      "[KVT]Got ICBARB_ERROR_NO_ROUTE_TO_SLAVE %d", "[KVT]Got ICBARB_ERROR_VECTOR_LENGTH_MISMATCH %d",
      "[KVT]Got ICBARB_ERROR_OUT_OF_MEMORY %d",     "[KVT]Got ICBARB_ERROR_UNKNOWN %d",
      "[KVT]Got ICBARB_ERROR_REQUEST_REJECTED %d"};
  if (e < sizeof kNames / sizeof kNames[0])
    KVT(kNames[e], static_cast<int>(e));
  else
    KVT("[KVT]Got error: %d", static_cast<int>(e));
}

bool bad_count(uint32_t argc, uint32_t want) {
  if (argc >= want) return false;
  KVT("[KVT]#of input parameters incorrect: exp %d, got %d", static_cast<int>(want), static_cast<int>(argc));
  return true;
}

// Master and slave of pair i from two texts; 2 for a negative id.
uint32_t parse_pair(const char* m, const char* s, ICBArb_MasterSlaveType* pair) {
  const long master = to_long(m), slave = to_long(s);
  if (master < 0) {
    KVT("[KVT]Bad Parm on axi master type eMaster");
    return TF_RESULT_BAD_PARAMS;
  }
  if (slave < 0) {
    KVT("[KVT]Bad Parm on axi slave type eSlave");
    return TF_RESULT_BAD_PARAMS;
  }
  pair->master = static_cast<uint32_t>(master);
  pair->slave = static_cast<uint32_t>(slave);
  return 0;
}

// A request of four places: the type (1-3), then its values. 2 for another type.
uint32_t parse_request(const char* const* a, ICBArb_RequestType* r) {
  std::memset(r, 0, sizeof *r);
  const long type = to_long(a[0]);
  switch (type) {
    case 1:
      KVT("[KVT]ICBARB_REQUEST_TYPE_1");
      r->type = 0;
      r->value = to_u64(a[1]);
      r->a = to_u32(a[2]);
      r->b = to_u32(a[3]);
      return 0;
    case 2:
      KVT("[KVT]ICBARB_REQUEST_TYPE_2");
      r->type = 1;
      r->value = to_u64(a[1]);
      r->a = to_u32(a[2]);
      return 0;
    case 3: {
      KVT("[KVT]ICBARB_REQUEST_TYPE_3");
      r->type = 2;
      r->value = to_u64(a[1]);
      const uint64_t ab = to_u64(a[2]);
      r->a = static_cast<uint32_t>(ab);
      r->b = static_cast<uint32_t>(ab >> 32);
      return 0;
    }
    default:
      KVT("[KVT]Bad Parm on RequestType - %d", static_cast<int>(type));
      return TF_RESULT_BAD_PARAMS;
  }
}

// name, pair count, 3 x (master, slave)
uint32_t AXITestConfigInputCreateCli(uint32_t argc, const char* argv[], AXITestConfig* c) {
  if (!argv || !c) {
    KVT("[KVT]One or more parameters passed to AXITestConfigInputCreateCli are NULL");
    return 1;
  }
  if (bad_count(argc, 8)) return TF_RESULT_BAD_PARAMS;
  KVT("[KVT]Input Params");
  c->name = argv[0];
  c->pair_count = to_u32(argv[1]);
  for (uint32_t i = 0; i < 3; ++i)
    if (const uint32_t r = parse_pair(argv[2 + 2 * i], argv[3 + 2 * i], &c->pairs[i])) return r;
  return 0;
}

// name, pair count, 3 x (master, slave), 3 x request, loops, interval
uint32_t AXITestConfigInputIssueReq(uint32_t argc, const char* argv[], AXITestConfig* c) {
  if (!argv || !c) {
    KVT("[KVT]One or more parameters passed to AXITestConfigInputIssueReq are NULL");
    return 1;
  }
  if (bad_count(argc, 22)) return TF_RESULT_BAD_PARAMS;
  KVT("[KVT]Input Params");
  c->name = argv[0];
  c->pair_count = to_u32(argv[1]);
  for (uint32_t i = 0; i < 3; ++i)
    if (const uint32_t r = parse_pair(argv[2 + 2 * i], argv[3 + 2 * i], &c->pairs[i])) return r;
  for (uint32_t i = 0; i < 3; ++i) {
    // A request at or beyond the pair count is not used.
    if (i >= c->pair_count) continue;
    if (const uint32_t r = parse_request(&argv[8 + 4 * i], &c->requests[i])) return r;
  }
  c->loops = to_u32(argv[20]);
  c->interval_us = argc > 21 ? to_u32(argv[21]) : 0;
  return 0;
}

// The pair count the arbiter calls take: the parsed count, bounded by the three
// pairs the argument lists carry.
uint32_t pairs_of(const AXITestConfig& c) { return c.pair_count < 3 ? c.pair_count : 3; }

// --- The NPA log ----------------------------------------------------------------------

// Reads the log until it holds no more records; prints each formatted line when
// `print`, or only those containing `only`. False after a read or format failure.
bool for_npa_log_lines(ULogHandle log, void (*on_line)(const char* text, void* ctx), void* ctx) {
  static char buffer[1024];
  static char text[1024];
  for (;;) {
    uint32_t count = 0;
    const ULogResult r = ULogCore_Read(log, sizeof buffer, buffer, &count);
    if (r != ULOG_R_OK) {
      KVT("[KVT]ULogCore_Read failed, returned - %d ", static_cast<int>(r));
      return false;
    }
    if (count <= 4) return true;
    for (uint32_t at = 4; at < count;) {
      uint32_t length = 0;
      const ULogResult f = ULogCore_MsgFormat(log, buffer + at, text, sizeof text, &length);
      if (f != ULOG_R_OK) {
        KVT("[KVT]ULogCore_MsgFormat failed, returned - %d,  ", static_cast<int>(f));
        return false;
      }
      if (length == 0) break;
      at += length;
      on_line(text, ctx);
    }
  }
}

bool read_npa_log(ULogHandle log, bool print, const char* only) {
  struct Filter {
    bool print;
    const char* only;
  } f = {print, only};
  return for_npa_log_lines(
      log,
      [](const char* text, void* ctx) {
        const auto* w = static_cast<const Filter*>(ctx);
        if (w->print && (!w->only || std::strstr(text, w->only))) KVT("[KVT]outputString is --- %s", text);
      },
      &f);
}

bool connect_npa_log(ULogHandle* log) {
  if (ULogCore_Connect(log, "NPA Log") != ULOG_R_OK || !*log) {
    KVT("Failed to connect to NPA log");
    return false;
  }
  return true;
}

bool tier_and_noc(const char* tier_text, const char* noc_text, long* tier, long* noc) {
  *tier = to_long(tier_text);
  *noc = to_long(noc_text);
  if (*tier != 1 && *tier != 2) {
    KVT("[KVT]Bad param for tier");
    return false;
  }
  if (*noc < 0 || *noc > 3) {
    KVT("[KVT]Bad param for fab");
    return false;
  }
  return true;
}

uint32_t issue_watching_npa_log(const AXITestConfig& c, bool (*after)(ULogHandle log, void* ctx), void* ctx,
                                bool* issued) {
  *issued = false;
  ULogHandle log = nullptr;
  if (!connect_npa_log(&log)) return 1;
  npa_client_handle h = icbarb_create_client(c.name, c.pairs, pairs_of(c));
  if (!h) {
    KVT("[KVT]AXINPAIssueRequest: create client failed");
    return 1;
  }
  uint32_t result = 0;
  if (!read_npa_log(log, false)) {
    result = 1;
  } else {
    const uint32_t e = icbarb_issue_request(h, c.requests, pairs_of(c));
    *issued = true;
    if (!after(log, ctx)) result = 1;
    if (e != 0) {
      AXITest_PrintIcbarbError(e);
      KVT("[KVT]AXINPAIssueRequest: issue request failed");
      result = 1;
    }
  }
  icbarb_destroy_client(h);
  return result;
}

}  // namespace kvt_buses

namespace {

using namespace kvt_buses;

// --- One-shot arbiter tests -----------------------------------------------------------

uint32_t create_client_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]AXINPACreateClient");
  AXITestConfig c = {};
  if (AXITestConfigInputCreateCli(argc, argv, &c) != 0) return 1;
  npa_client_handle h = icbarb_create_client(c.name, c.pairs, pairs_of(c));
  if (!h) {
    KVT("[KVT]AXINPACreateClient failed");
    return 1;
  }
  icbarb_destroy_client(h);
  return 0;
}

uint32_t issue_request_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]AXINPAIssueRequest");
  AXITestConfig c = {};
  if (AXITestConfigInputIssueReq(argc, argv, &c) != 0) return 1;
  uint32_t result = 0;
  for (uint32_t round = 0; round < c.loops; ++round) {
    npa_client_handle h = icbarb_create_client(c.name, c.pairs, pairs_of(c));
    if (!h) {
      KVT("[KVT]AXINPAIssueRequest: create client failed");
      return 1;
    }
    const uint32_t e = icbarb_issue_request(h, c.requests, pairs_of(c));
    if (e != 0) {
      AXITest_PrintIcbarbError(e);
      KVT("[KVT]AXINPAIssueRequest: issue request failed");
      result = 1;
    }
    icbarb_destroy_client(h);
    busywait(c.interval_us);
  }
  return result;
}

uint32_t issue_request_ulog_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]AXINPAIssueRequestUlogRegVerif");
  AXITestConfig c = {};
  if (AXITestConfigInputIssueReq(argc, argv, &c) != 0) return 1;
  // Arguments 20 and 21 are the slave tier and the network, only validated.
  long tier = 0, noc = 0;
  if (!tier_and_noc(argv[20], argv[21], &tier, &noc)) return 1;
  bool issued = false;
  return issue_watching_npa_log(
      c, [](ULogHandle log, void*) { return read_npa_log(log, true, "npa_issue_required_request"); }, nullptr,
      &issued);
}

// --- Persistent clients ---------------------------------------------------------------

struct AXITest_GlobalClient {
  char* name;
  npa_client_handle handle;
  uint32_t pair_count;
  ICBArb_MasterSlaveType pairs[kMaxPairs];
  ICBArb_RequestType requests[kMaxPairs];
};
constexpr uint32_t kGlobalClients = 10;
AXITest_GlobalClient g_clients[kGlobalClients];
// Creations so far; never lowered, so at most ten per boot.
uint32_t nActiveGlobalClients;

int AXITest_Helper_FindGlobalClient() {
  for (uint32_t i = 0; i < kGlobalClients; ++i)
    if (!g_clients[i].handle) {
      KVT("[KVT]In AXITest_Helper_FindGlobalClient - found location %u", i);
      return static_cast<int>(i);
    }
  KVT("[KVT]No available locations - all global clients in use");
  return -1;
}

int find_by_name(const char* name) {
  for (uint32_t i = 0; i < nActiveGlobalClients && i < kGlobalClients; ++i)
    if (g_clients[i].name && std::strcmp(g_clients[i].name, name) == 0) return static_cast<int>(i);
  return -1;
}

uint32_t create_persist_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]AXINPAICreateClientPersist");
  if (!argv || argc < 3) return TF_RESULT_BAD_PARAMS;
  const uint32_t pairs = to_u32(argv[2]);
  if (pairs > kMaxPairs || argc < 3 + 4 * pairs) return TF_RESULT_BAD_PARAMS;
  if (nActiveGlobalClients >= kGlobalClients) {
    KVT("[KVT]Test issue: Cannot create any more global clients nActiveGlobalClients = %u", nActiveGlobalClients);
    return 1;
  }
  const int slot = AXITest_Helper_FindGlobalClient();
  if (slot < 0) {
    KVT("[KVT]Couldnt find location in global array for %uth client", nActiveGlobalClients);
    return 1;
  }
  KVT("[KVT]Client will be created at %uth location", static_cast<uint32_t>(slot));
  AXITest_GlobalClient& g = g_clients[slot];
  const size_t len = std::strlen(argv[0]) + 1;
  char* name = nullptr;
  if (DALSYS_Malloc(static_cast<uint32_t>(len), reinterpret_cast<void**>(&name)) != DAL_SUCCESS || !name) {
    KVT("[KVT]Failed to allocate memory to store client name");
    return 1;
  }
  std::memcpy(name, argv[0], len);
  const bool suppressible = to_long(argv[1]) == 1;
  KVT(suppressible ? "[KVT]Creating suppressible client" : "[KVT]Creating normal (non-suppressible) client");
  ICBArb_MasterSlaveType pair[kMaxPairs] = {};
  ICBArb_RequestType req[kMaxPairs] = {};
  for (uint32_t i = 0; i < pairs; ++i) {
    const char* const* a = &argv[3 + 4 * i];
    pair[i] = {to_u32(a[0]), to_u32(a[1])};
    type3(&req[i], to_u64(a[2]), to_u64(a[3]));
    KVT("[KVT]%uth Master and Slave are %u and %u", i, pair[i].master, pair[i].slave);
    KVT("[KVT]Ib and Ab for this pair are %" PRIu64 " and %" PRIu64, req[i].value, ab_of(req[i]));
  }
  ULogHandle log = nullptr;
  if (!connect_npa_log(&log)) {
    DALSYS_Free(name);
    return 1;
  }
  npa_client_handle h = suppressible ? icbarb_create_suppressible_client(name, pair, pairs)
                                     : icbarb_create_client(name, pair, pairs);
  if (!h) {
    KVT("[KVT]AXINPAIssueRequest: create client %s failed", name);
    DALSYS_Free(name);
    return 1;
  }
  KVT("[KVT]Created client %s", name);
  ++nActiveGlobalClients;
  g.name = name;
  g.handle = h;
  g.pair_count = pairs;
  std::memcpy(g.pairs, pair, sizeof pair);
  std::memcpy(g.requests, req, sizeof req);
  if (!read_npa_log(log, false)) return 1;
  const uint32_t e = icbarb_issue_request(h, g.requests, pairs);
  if (e == 0) {
    busywait(10000);
    if (!read_npa_log(log, true)) return 1;
  } else {
    KVT("[KVT]Issue request failed - %u", e);
  }
  return 0;
}

uint32_t issue_persist_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]AXINPAIssueRequestPersist");
  if (!argv || argc < 1 || !argv[0]) return TF_RESULT_BAD_PARAMS;
  const int slot = find_by_name(argv[0]);
  if (slot < 0) {
    KVT("[KVT]Error: client %s not found", argv[0]);
    return 1;
  }
  AXITest_GlobalClient& g = g_clients[slot];
  KVT("[KVT]Found client %s at location %u", g.name, static_cast<uint32_t>(slot));
  if (!g.handle) {
    KVT("[KVT]Unexpected Error : Client %s found but NPA handle is NULL", g.name);
    return 1;
  }
  if (argc < 1 + 2 * g.pair_count) return TF_RESULT_BAD_PARAMS;
  for (uint32_t i = 0; i < g.pair_count; ++i) {
    type3(&g.requests[i], to_u64(argv[1 + 2 * i]), to_u64(argv[2 + 2 * i]));
    KVT("[KVT]%uth Master and Slave are %u and %u", i, g.pairs[i].master, g.pairs[i].slave);
    KVT("[KVT]Updated Ib and Ab for this pair are %" PRIu64 " and %" PRIu64, g.requests[i].value,
        ab_of(g.requests[i]));
  }
  ULogHandle log = nullptr;
  if (!connect_npa_log(&log) || !read_npa_log(log, false)) return 1;
  const uint32_t e = icbarb_issue_request(g.handle, g.requests, g.pair_count);
  if (e == 0) {
    busywait(10000);
    if (!read_npa_log(log, true)) return 1;
  } else {
    KVT("[KVT]Issue request failed - %u", e);
  }
  return 0;
}

// The destroy and complete tests' common start: the name's checks and the log.
int persist_lookup(uint32_t argc, const char* argv[], ULogHandle* log, uint32_t* result) {
  *result = 0;
  if (!argv) {
    KVT("[KVT]pszArg is NULL");
    *result = TF_RESULT_BAD_PARAMS;
    return -1;
  }
  if (argc < 1 || !argv[0]) {
    KVT("[KVT]pszArg[0] is NULL");
    *result = TF_RESULT_BAD_PARAMS;
    return -1;
  }
  if (!connect_npa_log(log) || !read_npa_log(*log, false)) {
    *result = 1;
    return -1;
  }
  const int slot = find_by_name(argv[0]);
  if (slot < 0) {
    KVT("[KVT]Client %s not found", argv[0]);
    *result = 1;
  }
  return slot;
}

uint32_t destroy_persist_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]AXINPADestroyClientPersist");
  ULogHandle log = nullptr;
  uint32_t result = 0;
  const int slot = persist_lookup(argc, argv, &log, &result);
  if (slot < 0) return result;
  AXITest_GlobalClient& g = g_clients[slot];
  KVT("[KVT]Removing client %s at location %u", g.name, static_cast<uint32_t>(slot));
  if (!g.handle) {
    KVT("[KVT]Unexpected Error : Client %s found but NPA handle is NULL", g.name);
    return 1;
  }
  icbarb_destroy_client(g.handle);
  g.handle = nullptr;
  const bool read = read_npa_log(log, true);
  DALSYS_Free(g.name);
  g.name = nullptr;
  return read ? 0 : 1;
}

uint32_t complete_persist_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]AXINPACompleteRequestPersist");
  ULogHandle log = nullptr;
  uint32_t result = 0;
  const int slot = persist_lookup(argc, argv, &log, &result);
  if (slot < 0) return result;
  AXITest_GlobalClient& g = g_clients[slot];
  KVT("[KVT]Completing request of client %s at location %u", g.name, static_cast<uint32_t>(slot));
  if (!g.handle) {
    KVT("[KVT]Unexpected Error : Client %s found but NPA handle is NULL", g.name);
    return 1;
  }
  icbarb_complete_request(g.handle);
  return read_npa_log(log, true) ? 0 : 1;
}

// --- SPMI read-write-restore ----------------------------------------------------------

// The PMIC's secure-access unlock value, written to base + 0xD0 before each write
// to the peripheral's secured registers.
constexpr uint8_t kSpmiUnlockValue = 0xA5;
constexpr uint32_t kSpmiMaxLength = 32;

struct SpmiTestParams {
  uint32_t slave, priority, base, offset, length, loops;
};

uint32_t SPMIDeviceAttach_TestConfigInput(uint32_t argc, const char* argv[], SpmiTestParams* p) {
  if (!argv || !p) {
    KVT("[KVT]One or more parameters passed to SPMIDeviceAttach_TestConfigInput are NULL");
    return 1;
  }
  if (bad_count(argc, 6)) return TF_RESULT_BAD_PARAMS;
  for (uint32_t i = 0; i < 6; ++i)
    if (!argv[i]) {
      KVT("[KVT]Input param %d is NULL", static_cast<int>(i));
      return TF_RESULT_BAD_PARAMS;
    }
  KVT("[KVT]Input Params");
  p->slave = to_u32(argv[0]);
  KVT("[KVT]Slave ID %u", p->slave);
  p->priority = to_long(argv[1]) == 0 ? 0 : 1;
  KVT(p->priority == 0 ? "[KVT]Access priority - LOW" : "[KVT]Access priority - HIGH");
  p->base = to_u32(argv[2]);
  KVT("[KVT]Base address of the peripheral to be accessed - %u", p->base);
  p->offset = to_u32(argv[3]);
  KVT("[KVT]Offset to the register(s) being accessed - %u", p->offset);
  p->length = to_u32(argv[4]);
  KVT("[KVT]Read Length - %u", p->length);
  if (p->length > kSpmiMaxLength) {
    KVT("[KVT]Invalid read length");
    return TF_RESULT_BAD_PARAMS;
  }
  p->loops = to_u32(argv[5]);
  KVT("[KVT]Loop Count - %u", p->loops);
  return 0;
}

// No test calls it; kept for scripts that decode a result.
[[maybe_unused]] void SPMITest_PrintSpmiError(uint32_t r) {
  switch (r) {
    case 1: KVT("[KVT]Got SPMI_BUS_FAILURE_INIT_FAILED 0X%X", r); break;
    case 2: KVT("[KVT]SPMI_BUS_FAILURE_INVALID_PARAMETER 0X%X", r); break;
    case 3: KVT("[KVT]Got SPMI_BUS_FAILURE_GENERAL_FAILURE 0X%X", r); break;
    case 4: KVT("[KVT]Got SPMI_BUS_FAILURE_TRANSACTION_FAILED 0X%X", r); break;
    case 5: KVT("[KVT]Got SPMI_BUS_FAILURE_TRANSACTION_DENIED 0X%X", r); break;
    case 6: KVT("[KVT]Got SPMI_BUS_FAILURE_TRANSACTION_DROPPED 0X%X", r); break;
    default: KVT("[KVT]Got errorcode 0X%X", r); break;
  }
}

struct SpmiSession {
  const SpmiTestParams& p;
  uint32_t address;
  bool secure;

  // The one-byte unlock before a write to a secured register; false when it failed.
  bool unlock() {
    if (!secure) return true;
    const uint32_t r = SpmiBus_WriteLong(p.slave, p.priority, p.base + 0xD0, &kSpmiUnlockValue, 1);
    if (r != SPMI_BUS_SUCCESS) {
      KVT("[KVT]Writing to secure access register failed - 0X%X", r);
      return false;
    }
    return true;
  }
  uint32_t write(const uint8_t* bytes) {
    if (!unlock()) return 1;
    if (p.length == 0) return 0;
    const uint32_t r = SpmiBus_WriteLong(p.slave, p.priority, address, bytes, p.length);
    if (r != SPMI_BUS_SUCCESS) {
      KVT("[KVT]DalSPMI_ReadLong failed with error code - 0X%X", r);
      return 1;
    }
    return 0;
  }
  uint32_t read(uint8_t* bytes, uint32_t* count) {
    *count = 0;
    if (!unlock()) return 1;
    if (p.length == 0) return 0;
    const uint32_t r = SpmiBus_ReadLong(p.slave, p.priority, address, bytes, p.length, count);
    if (r != SPMI_BUS_SUCCESS) {
      KVT("[KVT]DalSPMI_ReadLong failed with error code - 0X%X", r);
      return 1;
    }
    return 0;
  }
};

uint32_t spmi_passes(SpmiSession& s) {
  uint8_t pattern[kSpmiMaxLength] = {};
  uint8_t back[kSpmiMaxLength];
  for (uint32_t r = 0; r < s.p.loops; ++r) {
    std::memset(back, 0, sizeof back);
    for (uint32_t j = 1; j < s.p.length; ++j) pattern[j] = static_cast<uint8_t>((j + r) % 256);
    uint32_t count = 0;
    if (s.write(pattern) != 0 || s.read(back, &count) != 0) return 1;
    if (count < s.p.length) {
      KVT("[KVT]Expected %u bytes to be read, but only %u bytes were read", s.p.length, count);
      return 1;
    }
    for (uint32_t j = 0; j < s.p.length; ++j)
      if (back[j] != pattern[j])
        KVT("[KVT]Error in %uth iteration, expected %u, got %u", r, uint32_t{pattern[j]}, uint32_t{back[j]});
  }
  return 0;
}

uint32_t spmi_read_write_restore_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]SPMITest_ReadLong");
  SpmiTestParams p = {};
  if (SPMIDeviceAttach_TestConfigInput(argc, argv, &p) != 0) return 1;
  const uint32_t init = SpmiBus_Init();
  if (init != SPMI_BUS_SUCCESS) {
    KVT("[KVT]SPMIBus_Result failed, returned 0X%X", init);
    return 1;
  }
  SpmiSession s = {p, p.base + p.offset, p.offset == 0xE1 || p.offset == 0xE2};
  if (s.secure) KVT("[KVT]Secure access register for this peripheral is 0X%X", p.base + 0xD0);
  uint32_t result = 0;
  uint8_t saved[kSpmiMaxLength] = {};
  uint32_t count = 0;
  if (s.read(saved, &count) != 0) {
    result = 1;
  } else {
    KVT("[KVT]Original data is");
    for (uint32_t j = 0; j < p.length; ++j) KVT("[KVT]%uth Byte is %u", j, uint32_t{saved[j]});
    result = spmi_passes(s);
    // The saved bytes go back on every path once they were read, so a failure in
    // the passes does not leave the pattern in the registers.
    if (s.write(saved) != 0) result = 1;
  }
  SpmiBus_DeInit();
  return result;
}

// --- Records and lists ----------------------------------------------------------------

const TF_ParamDesc kSuiteParams[] = {{"6", "all", "all - add all buses test"}};
const TF_ParamDesc kSuiteRemoveParams[] = {{"6", "all", "all - remove all buses test"}};
const TF_TestHelp kInitHelp = {"Buses Init", 1, kSuiteParams};
const TF_TestHelp kDeInitHelp = {"Sanity De-init", 1, kSuiteRemoveParams};

#define P2(name) {"2", name, "uint32 value"}
#define P6(name) {"6", name, "text"}
const TF_ParamDesc kCreateParams[] = {P6("Client name"), P2("Number of master/slave pairs"),
                                      P2("Master 1"),    P2("Slave 1"),
                                      P2("Master 2"),    P2("Slave 2"),
                                      P2("Master 3"),    P2("Slave 3")};
const TF_ParamDesc kIssueParams[] = {
    P6("Client name"), P2("Number of master/slave pairs"), P2("Master 1"), P2("Slave 1"), P2("Master 2"),
    P2("Slave 2"), P2("Master 3"), P2("Slave 3"), P2("Request 1 type (1, 2, 3)"), P2("Request 1 value 1"),
    P2("Request 1 value 2"), P2("Request 1 value 3"), P2("Request 2 type (1, 2, 3)"), P2("Request 2 value 1"),
    P2("Request 2 value 2"), P2("Request 2 value 3"), P2("Request 3 type (1, 2, 3)"), P2("Request 3 value 1"),
    P2("Request 3 value 2"), P2("Request 3 value 3"), P2("Loops"), P2("Interval between loops (us)")};
const TF_ParamDesc kUlogParams[] = {
    P6("Client name"), P2("Number of master/slave pairs"), P2("Master 1"), P2("Slave 1"), P2("Master 2"),
    P2("Slave 2"), P2("Master 3"), P2("Slave 3"), P2("Request 1 type (1, 2, 3)"), P2("Request 1 value 1"),
    P2("Request 1 value 2"), P2("Request 1 value 3"), P2("Request 2 type (1, 2, 3)"), P2("Request 2 value 1"),
    P2("Request 2 value 2"), P2("Request 2 value 3"), P2("Request 3 type (1, 2, 3)"), P2("Request 3 value 1"),
    P2("Request 3 value 2"), P2("Request 3 value 3"), {"2", "Slave tier", "1 or 2"},
    {"2", "NoC", "0-SNOC, 1-PNOC, 2-CNOC, 3-BIMC, 4-MMNOC"}};
const TF_ParamDesc kCreatePersistParams[] = {P6("Client name"), {"2", "Suppressible", "1 yes, other no"},
                                             P2("Number of master/slave pairs (at most 5)"), P2("Master"),
                                             P2("Slave"), P2("Ib"), P2("Ab")};
const TF_ParamDesc kIssuePersistParams[] = {P6("Client name"), P2("Ib"), P2("Ab")};
const TF_ParamDesc kNamePersistParams[] = {
    {"6", "Client name", "Name of the client you wish to detroy\nALL if you wish to destroy all the clients"}};
const TF_ParamDesc kSpmiParams[] = {
    {"2", "Slave ID", "uint32 value"},
    {"2", "Access Priority", "0: SPMI_BUS_ACCESS_PRIORITY_LOW\n1: SPMI_BUS_ACCESS_PRIORITY_HIGH"},
    {"2", "Register base address", "uint32 value"},
    {"2", "Register offset", "uint32 value"},
    {"2", "Number of bytes to read, write and restore", "uint32 value"},
    {"2", "Loop Count", "uint32 value"}};
#undef P2
#undef P6

#define HELP(var, desc, params) const TF_TestHelp var = {desc, sizeof params / sizeof params[0], params}
HELP(kCreateHelp, "AXINPACreateClient", kCreateParams);
HELP(kIssueHelp, "AXINPAIssueRequest", kIssueParams);
HELP(kUlogHelp, "AXINPAIssueRequestUlogRegVerif", kUlogParams);
HELP(kCreatePersistHelp, "AXINPACreateClientPersist", kCreatePersistParams);
HELP(kIssuePersistHelp, "AXINPAIssueRequestPersist", kIssuePersistParams);
HELP(kDestroyPersistHelp, "AXINPADestroyClientPersist", kNamePersistParams);
HELP(kCompletePersistHelp, "AXINPACompleteRequestPersist", kNamePersistParams);
HELP(kSpmiHelp, "SPMITest_ReadLong", kSpmiParams);
#undef HELP

#define TEST_RECORD(var, name, fn, help) \
  const TF_TestCase var = {name, reinterpret_cast<TF_AnyFunction>(fn), &help, &kAttrs, TF_KIND_SIMPLE}
TEST_RECORD(kCreate, "[KVT]AXINPACreateClient", create_client_test, kCreateHelp);
TEST_RECORD(kIssue, "[KVT]AXINPAIssueRequest", issue_request_test, kIssueHelp);
TEST_RECORD(kUlog, "[KVT]AXINPAIssueRequestUlogRegVerif", issue_request_ulog_test, kUlogHelp);
TEST_RECORD(kCreatePersist, "[KVT]AXINPACreateClientPersist", create_persist_test, kCreatePersistHelp);
TEST_RECORD(kDestroyPersist, "[KVT]AXINPADestroyClientPersist", destroy_persist_test, kDestroyPersistHelp);
TEST_RECORD(kIssuePersist, "[KVT]AXINPAIssueRequestPersist", issue_persist_test, kIssuePersistHelp);
TEST_RECORD(kCompletePersist, "[KVT]AXINPACompleteRequestPersist", complete_persist_test, kCompletePersistHelp);
TEST_RECORD(kSpmi, "[KVT]SPMITest_ReadWriteRestore", spmi_read_write_restore_test, kSpmiHelp);

const TF_TestCase* const kBusesList[] = {&kCreate,          &kIssue,         &kUlog,
                                         &kCreatePersist,   &kDestroyPersist, &kIssuePersist,
                                         &kCompletePersist, &kSpmi,          &tf_kvt_ubsp_counter_test};
constexpr uint32_t kBusesCount = sizeof kBusesList / sizeof kBusesList[0];
static_assert(kBusesCount == 9, "nine buses tests");

bool picks_all(uint32_t argc, const char* argv[]) {
  return argc == 1 && argv && argv[0] && std::strncmp(argv[0], "all", 3) == 0;
}

uint32_t buses_init_test(uint32_t argc, const char* argv[]) {
  if (!picks_all(argc, argv)) return TF_RESULT_BAD_PARAMS;
  KVT("[KVT]Add buses tests");
  return DalTF_AddTests(kBusesList, kBusesCount) == 0 ? 0 : 1;
}
uint32_t buses_deinit_test(uint32_t argc, const char* argv[]) {
  if (!picks_all(argc, argv)) return TF_RESULT_BAD_PARAMS;
  KVT("[KVT]Remove buses tests");
  const int32_t r = DalTF_RemoveTests(kBusesList, kBusesCount);
  return r == 0 || r == TF_ERR_NO_SUCH_TEST ? 0 : 1;
}

TEST_RECORD(kInit, "[KVT]BusesInitTest", buses_init_test, kInitHelp);
TEST_RECORD(kDeInit, "[KVT]BusesDeInitTest", buses_deinit_test, kDeInitHelp);
#undef TEST_RECORD
const TF_TestCase* const kControl[] = {&kInit, &kDeInit};

int32_t busesAddInitTests() { return DalTF_AddTests(kControl, 2); }
int32_t busesRemoveInitTests() { return DalTF_RemoveTests(kControl, 2); }

}  // namespace

const tf_suite_pair tf_suite_buses = {busesAddInitTests, busesRemoveInitTests};

uint32_t tf_kvt_buses_active_clients(void) { return nActiveGlobalClients; }
