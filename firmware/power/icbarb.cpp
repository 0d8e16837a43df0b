// The interconnect arbiter ("/icb/arbiter") and the system network's bus
// configuration. Every pair of a client has a route through the generated tree;
// each hop's master and slave node keep the demand of the clients that cross it.
#include "icbarb.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "chip_io.h"
#include "dal_hwio.h"
#include "dalsys.h"
#include "icb_topology.h"
#include "rpmclient.h"
#include "ulog.h"

namespace {

#include "icb_routes.inc"
static_assert(kRouteCount == 190, "the routes of the subsystem's masters");

constexpr uint32_t kRecordWords = sizeof(ICBArb_RequestType) / sizeof(npa_resource_state);
constexpr uint32_t kMaxPairs = 16;
constexpr uint32_t kBslv = 0x766C7362;  // "bslv"
constexpr uint32_t kBmas = 0x73616D62;  // "bmas"
constexpr uint32_t kBw = 0x00007762;    // "bw"

uint64_t CeilDiv(uint64_t a, uint64_t b) { return b ? (a + b - 1) / b : 0; }

struct PairState {
  const icb::RouteEntry* route;
  ICBArb_Bandwidth bw;  // as last issued
};

struct ClientRecord;

// One client's pair as seen by a node it crosses.
struct NodeUse {
  ClientRecord* client;
  uint32_t pair;
  NodeUse* next;
};

struct Node {
  const icb::NodeDef* def;
  bool master;
  uint64_t ab_required, ab_suppressible;
  NodeUse* users;
  npa_client_handle clock_required, clock_suppressible;
  bool changed;
  char name[32];
};

struct ClientRecord {
  npa_client_handle npa;
  bool suppressible;
  uint32_t pairs;
  PairState pair[kMaxPairs];
  NodeUse uses[kMaxPairs * icb::kMaxHops * 2];
};

struct Arbiter {
  ULogHandle log;
  Node masters[icb::kMasterCount];
  Node slaves[icb::kSlaveCount];
  ICBArb_ErrorType pending_error;
  ICBArb_ErrorType create_error;
  bool configured;
};
Arbiter g;

const icb::RouteEntry* FindRoute(uint32_t master, uint32_t slave) {
  const uint64_t key = uint64_t{master} << 32 | slave;
  for (int at = kRouteRoot; at >= 0;) {
    const icb::RouteEntry& e = kRouteTree[at];
    if (e.key == key) return &e;
    at = key < e.key ? e.left : e.right;
  }
  return nullptr;
}

void SetUpNodes() {
  for (uint32_t i = 0; i < icb::kMasterCount; ++i) {
    Node& n = g.masters[i];
    n = {};
    n.def = &icb::kMasters[i];
    n.master = true;
    std::snprintf(n.name, sizeof n.name, "/icb/master/%s", n.def->name);
  }
  for (uint32_t i = 0; i < icb::kSlaveCount; ++i) {
    Node& n = g.slaves[i];
    n = {};
    n.def = &icb::kSlaves[i];
    std::snprintf(n.name, sizeof n.name, "/icb/slave/%s", n.def->name);
  }
}

// The node's bus-clock request in kHz for the given kind, and its remote bandwidth.
void UpdateNode(Node& n, bool suppressible) {
  uint64_t ib = 0;
  for (NodeUse* u = n.users; u; u = u->next)
    if (u->client->suppressible == suppressible && u->client->pair[u->pair].bw.ib > ib)
      ib = u->client->pair[u->pair].bw.ib;
  const uint64_t demand = suppressible ? (ib > n.ab_required + n.ab_suppressible ? ib : n.ab_required + n.ab_suppressible)
                                       : (ib > n.ab_required ? ib : n.ab_required);
  const uint64_t khz = CeilDiv(CeilDiv(demand, icb::kNodeWidth), 1000);
  npa_client_handle& clock = suppressible ? n.clock_suppressible : n.clock_required;
  if (!clock)
    clock = npa_create_sync_client(icb::kBuses[n.def->bus].clock, n.name,
                                   suppressible ? NPA_CLIENT_SUPPRESSIBLE : NPA_CLIENT_REQUIRED);
  if (clock) npa_issue_scalar_request(clock, khz > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<npa_resource_state>(khz));
  if (!n.def->remote) return;
  const uint32_t type = n.master ? kBmas : kBslv;
  const uint64_t active = n.ab_required + n.ab_suppressible;
  kvp* k = kvp_create(16);
  kvp_put(k, kBw, 8, &active);
  rpm_post_request(0, type, n.def->id, k);
  kvp_clear(k);
  if (n.ab_required != active) kvp_put(k, kBw, 8, &n.ab_required);
  else kvp_put(k, kBw, 0, nullptr);  // the sleep set follows the active set
  rpm_post_request(1, type, n.def->id, k);
  kvp_destroy(k);
}

void MoveAb(Node& n, bool suppressible, uint64_t old_ab, uint64_t new_ab) {
  uint64_t& total = suppressible ? n.ab_suppressible : n.ab_required;
  total = total - old_ab + new_ab;
  n.changed = true;
}

// "/icb/arbiter": a client's new vector against its previous one, pair by pair.
npa_resource_state ArbiterUpdate(npa_resource* resource, npa_client* client) {
  auto* c = static_cast<ClientRecord*>(client->resource_data);
  const npa_work_request& w = npa_pending_request(client);
  if (!c || !w.pointer || w.state != c->pairs * kRecordWords) return resource->request_state;
  const auto* records = reinterpret_cast<const ICBArb_RequestType*>(w.pointer);
  for (uint32_t p = 0; p < c->pairs; ++p) {
    ICBArb_Bandwidth bw{};
    if (!icbarb_bandwidth(records[p], &bw)) {
      g.pending_error = ICBARB_ERROR_UNSUPPORTED;
      bw = {};
    }
    PairState& s = c->pair[p];
    if (bw.ib == s.bw.ib && bw.ab == s.bw.ab) continue;
    const icb::RouteEntry& r = *s.route;
    for (uint32_t h = 0; h < r.hop_count; ++h) {
      Node& m = g.masters[r.hops[h].master];
      Node& sl = g.slaves[r.hops[h].slave];
      ULogFront_RealTimePrintf(g.log, 5,
                               "Issue Pair Request (MID: %d, SID: %d) (request: Ib: 0x%08x Ab: 0x%08x) (clkOnly: %d)",
                               m.def->id, sl.def->id, static_cast<uint32_t>(bw.ib), static_cast<uint32_t>(bw.ab),
                               records[p].type >= 3 ? 1 : 0);
      MoveAb(m, c->suppressible, s.bw.ab, bw.ab);
      MoveAb(sl, c->suppressible, s.bw.ab, bw.ab);
    }
    s.bw = bw;
  }
  for (Node* list : {g.masters, g.slaves}) {
    const uint32_t count = list == g.masters ? icb::kMasterCount : icb::kSlaveCount;
    for (uint32_t i = 0; i < count; ++i) {
      if (!list[i].changed) continue;
      list[i].changed = false;
      UpdateNode(list[i], c->suppressible);
    }
  }
  return resource->request_state;
}

const npa_resource_plugin kArbiterPlugin = {ArbiterUpdate, NPA_CLIENT_VECTOR | NPA_CLIENT_SUPPRESSIBLE_VECTOR,
                                            nullptr, nullptr, nullptr, nullptr};

npa_client_handle CreateClient(const char* name, const ICBArb_MasterSlaveType* pairs, uint32_t count,
                               bool suppressible) {
  g.create_error = ICBARB_ERROR_NO_ROUTE_TO_SLAVE;
  if (!name || !pairs || count == 0 || count > kMaxPairs) return nullptr;
  const icb::RouteEntry* routes[kMaxPairs];
  for (uint32_t p = 0; p < count; ++p)
    if (!(routes[p] = FindRoute(pairs[p].master, pairs[p].slave))) return nullptr;
  ClientRecord* c = nullptr;
  if (DALSYS_Malloc(sizeof *c, reinterpret_cast<void**>(&c)) != DAL_SUCCESS || !c) {
    g.create_error = ICBARB_ERROR_OUT_OF_MEMORY;
    return nullptr;
  }
  std::memset(c, 0, sizeof *c);
  c->npa = npa_create_sync_client("/icb/arbiter", name,
                                  suppressible ? NPA_CLIENT_SUPPRESSIBLE_VECTOR : NPA_CLIENT_VECTOR);
  if (!c->npa) {
    DALSYS_Free(c);
    return nullptr;
  }
  c->suppressible = suppressible;
  c->pairs = count;
  uint32_t u = 0;
  for (uint32_t p = 0; p < count; ++p) {
    c->pair[p].route = routes[p];
    for (uint32_t h = 0; h < routes[p]->hop_count; ++h) {
      for (Node* n : {&g.masters[routes[p]->hops[h].master], &g.slaves[routes[p]->hops[h].slave]}) {
        c->uses[u] = {c, p, n->users};
        n->users = &c->uses[u++];
      }
    }
  }
  c->npa->resource_data = c;
  g.create_error = ICBARB_ERROR_SUCCESS;
  return c->npa;
}

// --- Bus configuration -----------------------------------------------------------------

// Quality-of-service records of the system network's masters (ours): port, the
// allowed-mode mask, mode, priorities, bandwidth and window.
struct NocMasterQos {
  uint32_t port, mode_mask, mode, p1, p0;
  uint64_t bandwidth;  // bytes per second
  uint32_t window_ns;
};
constexpr uint32_t kNocQosClockKhz = 19200;  // ours: the network's QoS clock
constexpr NocMasterQos kSystemNocQos[] = {
    {9, 0xF, 1, 1, 1, 200000000, 1000},  // slvs: limited to 200 MB/s
    {5, 0x1, 0, 0, 0, 0, 0},             // periph_snoc: fixed only, nothing to write
    {2, 0xF, 0, 2, 2, 0, 0},             // cnoc_snoc: fixed, priority 2
};

void ProgramNocMaster(uint32_t base, const NocMasterQos& q) {
  const uint32_t at = base + 0x3000 + 0x80 * q.port;
  out_dword(at + 0x8, (q.p1 & 3) << 2 | (q.p0 & 3));
  const bool writable = (q.mode_mask >> q.mode & 1) && q.mode_mask != 1;
  if (!writable) return;
  if (q.mode == 1 || q.mode == 3) {
    const uint64_t fq = kNocQosClockKhz;
    const uint64_t largest = 65535ull * 2000 * fq / 256;
    const uint64_t b = q.bandwidth < largest ? q.bandwidth : largest;
    const uint64_t bw = CeilDiv(b * 256, 2000 * fq);
    const uint64_t span = 1000000 / fq > q.window_ns ? 1000000 / fq : q.window_ns;
    const uint64_t sat = CeilDiv(CeilDiv(b, 100000) * span * fq, 40960000000ull);
    out_dword(at + 0xC, 0);  // fixed while the limits change
    out_dword(at + 0x10, static_cast<uint32_t>(bw < 65535 ? bw : 65535));
    out_dword(at + 0x14, static_cast<uint32_t>(sat < 1023 ? sat : 1023));
  }
  out_dword(at + 0xC, q.mode);
}

void Configure() {
  if (g.configured) return;
  g.configured = true;
  DalDeviceHandle* hwio = nullptr;
  if (DAL_DeviceAttach(DALDEVICEID_HWIO, &hwio) != DAL_SUCCESS) return;
  uint32_t noc_base = 0;
  for (const icb::BusDef& bus : icb::kBuses) {
    if (bus.no_setup) continue;
    uint32_t base = 0;
    if (bus.kind == 2 || DalHWIO_MapRegion(hwio, bus.region, &base) != DAL_SUCCESS || !base) return;
    if (bus.kind == 1) noc_base = base;
  }
  npa_client_handle clocks[icb::kBusCount] = {};
  for (uint32_t i = 0; i < icb::kBusCount; ++i)
    clocks[i] = npa_create_sync_client(icb::kBuses[i].clock, "/icb/axicfg", NPA_CLIENT_REQUIRED);
  npa_define_marker("/bus/axicfg/inited");
  for (npa_client_handle c : clocks)
    if (c) npa_issue_scalar_request(c, 1);
  for (const NocMasterQos& q : kSystemNocQos) ProgramNocMaster(noc_base, q);
  for (npa_client_handle c : clocks) {
    if (!c) continue;
    npa_set_request_attribute(c, NPA_REQUEST_FIRE_AND_FORGET);
    npa_issue_scalar_request(c, 0);
  }
  npa_define_marker("/bus/masters/inited");
}

npa_resource_state ArbiterDriver(npa_resource*, npa_client* client, npa_resource_state state) {
  if (client->type == NPA_CLIENT_RESERVED1) Configure();  // the bus clocks exist now
  return state;
}

npa_node_dependency g_clock_deps[icb::kBusCount] = {{"/clk/bimc", NPA_CLIENT_REQUIRED, nullptr},
                                                    {"/clk/cnoc", NPA_CLIENT_REQUIRED, nullptr},
                                                    {"/clk/pnoc", NPA_CLIENT_REQUIRED, nullptr},
                                                    {"/clk/snoc", NPA_CLIENT_REQUIRED, nullptr}};
npa_resource_definition g_arbiter_resource = {"/icb/arbiter", "BW", kMaxPairs * kRecordWords, &kArbiterPlugin,
                                              NPA_RESOURCE_VECTOR_STATE, nullptr, nullptr, nullptr};
npa_node_definition g_arbiter_node = {"/node/icb/arbiter", ArbiterDriver, 0, nullptr,
                                      icb::kBusCount, g_clock_deps, 1, &g_arbiter_resource};

}  // namespace

bool icbarb_bandwidth(const ICBArb_RequestType& r, ICBArb_Bandwidth* out) {
  *out = {};
  if (r.type > 5) return false;
  switch (r.type % 3) {  // 3, 4, 5 are 0, 1, 2 for the clocks only
    case 0:
      if (r.value && r.a && r.b) *out = {CeilDiv(r.value, r.a) * 1000000, CeilDiv(r.value, r.b) * 1000000};
      return true;
    case 1:
      *out = {r.value, CeilDiv(r.value, 100) * r.a};
      return true;
    case 2:
      *out = {r.value, uint64_t{r.b} << 32 | r.a};
      return true;
    default:
      return false;
  }
}

npa_client_handle icbarb_create_client(const char* name, const ICBArb_MasterSlaveType* pairs, uint32_t count) {
  return CreateClient(name, pairs, count, false);
}
npa_client_handle icbarb_create_suppressible_client(const char* name, const ICBArb_MasterSlaveType* pairs,
                                                    uint32_t count) {
  return CreateClient(name, pairs, count, true);
}
ICBArb_ErrorType icbarb_last_create_error(void) { return g.create_error; }

namespace {
uint32_t g_fail_skip;
ICBArb_ErrorType g_fail_error = ICBARB_ERROR_SUCCESS;
}  // namespace

ICBArb_ErrorType icbarb_issue_request(npa_client_handle client, const ICBArb_RequestType* requests, uint32_t count) {
  if (!client || !requests) return ICBARB_ERROR_UNSUPPORTED;
  auto* c = static_cast<ClientRecord*>(client->resource_data);
  if (!c || count != c->pairs) return ICBARB_ERROR_VECTOR_LENGTH_MISMATCH;
  npa_issue_vector_request(client, count * kRecordWords,
                           reinterpret_cast<npa_resource_state*>(const_cast<ICBArb_RequestType*>(requests)));
  ICBArb_ErrorType e = g.pending_error;
  g.pending_error = ICBARB_ERROR_SUCCESS;
  if (g_fail_error != ICBARB_ERROR_SUCCESS && g_fail_skip-- == 0) {
    e = g_fail_error;
    g_fail_error = ICBARB_ERROR_SUCCESS;
  }
  return e;
}

void icbarb_fail_issue(uint32_t skip, ICBArb_ErrorType error) {
  g_fail_skip = skip;
  g_fail_error = error;
}

void icbarb_complete_request(npa_client_handle client) {
  if (!client || !client->resource_data) return;
  auto* c = static_cast<ClientRecord*>(client->resource_data);
  ICBArb_RequestType none[kMaxPairs] = {};
  for (uint32_t p = 0; p < c->pairs; ++p) none[p].type = 2;
  npa_issue_vector_request(client, c->pairs * kRecordWords, reinterpret_cast<npa_resource_state*>(none));
}

void icbarb_destroy_client(npa_client_handle client) {
  if (!client || !client->resource_data) return;
  icbarb_complete_request(client);
  auto* c = static_cast<ClientRecord*>(client->resource_data);
  for (Node* list : {g.masters, g.slaves}) {
    const uint32_t count = list == g.masters ? icb::kMasterCount : icb::kSlaveCount;
    for (uint32_t i = 0; i < count; ++i)
      for (NodeUse** u = &list[i].users; *u;) {
        if ((*u)->client == c)
          *u = (*u)->next;
        else
          u = &(*u)->next;
      }
  }
  client->resource_data = nullptr;
  npa_destroy_client(client);
  DALSYS_Free(c);
}

void icbarb_init(void) {
  if (g.log) return;
  ULogFront_RealTimeInit(&g.log, "ICB Arb Log", 1024, ULOG_MEMORY_DEFAULT, ULOG_LOCK_OS);
  SetUpNodes();
  npa_resource_state initial = 0;
  npa_define_node(&g_arbiter_node, &initial, nullptr, nullptr);
}
