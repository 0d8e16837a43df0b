// The power-graph tests from the diag host on a full boot, on a PMIC rail table the
// test hands the suites, and with graph calls that fail; also the wrappers the
// test program links for them (tf_kvt_seams_test_support.h).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "npa.h"
#include "npa_test_support.h"
#include "tf_kvt_power.h"
#include "tf_kvt_seams_test_support.h"
#include "tf_kvt_test_support.h"

// --- The wrappers ---------------------------------------------------------------------

namespace {

void* g_rail_config[4];
uint16_t g_rail_count;
bool g_rails_installed;
std::set<std::string> g_refused_clients, g_refused_queries, g_lost_after_create;
std::string g_lose_next;
std::map<std::string, std::string> g_redirected_clients;
struct RefusedAttach {
  uint32_t skip;
  DALResult result;
};
std::map<uint32_t, RefusedAttach> g_refused_attach;
std::map<uint32_t, std::function<void(DalDeviceHandle*)>> g_attach_hooks;
bool g_fail_detach;
DALResult g_detach_result;

// The resource a client asked of `name` is created on.
const char* client_target(const char* name) {
  if (!name) return name;
  auto it = g_redirected_clients.find(name);
  return it == g_redirected_clients.end() ? name : it->second.c_str();
}

bool refused(const char* name) { return name && g_refused_clients.count(name); }
void created(const char* name, npa_client_handle c) {
  if (c && name && g_lost_after_create.count(name)) g_lose_next = name;
}

}  // namespace

extern "C" {
void* __real__Z20pm_target_config_getj(uint32_t kind);
void* __wrap__Z20pm_target_config_getj(uint32_t kind) {
  if (kind == 7 && g_rails_installed) return g_rail_config;
  return __real__Z20pm_target_config_getj(kind);
}
npa_client_handle __real__Z22npa_create_sync_clientPKcS0_j(const char*, const char*, uint32_t);
npa_client_handle __wrap__Z22npa_create_sync_clientPKcS0_j(const char* r, const char* n, uint32_t t) {
  if (refused(r)) return nullptr;
  npa_client_handle c = __real__Z22npa_create_sync_clientPKcS0_j(client_target(r), n, t);
  created(r, c);
  return c;
}
npa_client_handle __real__Z25npa_create_sync_client_exPKcS0_jjPv(const char*, const char*, uint32_t, uint32_t, void*);
npa_client_handle __wrap__Z25npa_create_sync_client_exPKcS0_jjPv(const char* r, const char* n, uint32_t t, uint32_t v,
                                                                 void* d) {
  if (refused(r)) return nullptr;
  npa_client_handle c = __real__Z25npa_create_sync_client_exPKcS0_jjPv(r, n, t, v, d);
  created(r, c);
  return c;
}
npa_client_handle __real__Z23npa_create_async_clientPKcS0_jPFvPvjS1_jES1_(const char*, const char*, uint32_t,
                                                                          npa_callback, void*);
npa_client_handle __wrap__Z23npa_create_async_clientPKcS0_jPFvPvjS1_jES1_(const char* r, const char* n, uint32_t t,
                                                                          npa_callback cb, void* ctx) {
  if (refused(r)) return nullptr;
  npa_client_handle c = __real__Z23npa_create_async_clientPKcS0_jPFvPvjS1_jES1_(r, n, t, cb, ctx);
  created(r, c);
  return c;
}
DALResult __real__Z16DAL_DeviceAttachjPP15DalDeviceHandle(uint32_t, DalDeviceHandle**);
DALResult __wrap__Z16DAL_DeviceAttachjPP15DalDeviceHandle(uint32_t id, DalDeviceHandle** h) {
  auto it = g_refused_attach.find(id);
  if (it != g_refused_attach.end() && it->second.skip-- == 0) {
    const DALResult r = it->second.result;
    g_refused_attach.erase(it);
    if (h) *h = nullptr;
    return r;
  }
  const DALResult r = __real__Z16DAL_DeviceAttachjPP15DalDeviceHandle(id, h);
  auto hook = g_attach_hooks.find(id);
  if (r == DAL_SUCCESS && h && *h && hook != g_attach_hooks.end()) hook->second(*h);
  return r;
}
DALResult __real__Z16DAL_DeviceDetachP15DalDeviceHandle(DalDeviceHandle*);
DALResult __wrap__Z16DAL_DeviceDetachP15DalDeviceHandle(DalDeviceHandle* h) {
  const DALResult r = __real__Z16DAL_DeviceDetachP15DalDeviceHandle(h);
  if (!g_fail_detach) return r;
  g_fail_detach = false;
  return g_detach_result;
}
npa_resource* __real__Z17npa_find_resourcePKc(const char*);
npa_resource* __wrap__Z17npa_find_resourcePKc(const char* name) {
  if (name && !g_lose_next.empty() && g_lose_next == name) {
    g_lose_next.clear();
    return nullptr;
  }
  return __real__Z17npa_find_resourcePKc(name);
}
npa_query_handle __real__Z23npa_create_query_handlePKc(const char*);
npa_query_handle __wrap__Z23npa_create_query_handlePKc(const char* name) {
  if (name && g_refused_queries.count(name)) return nullptr;
  return __real__Z23npa_create_query_handlePKc(name);
}
}

namespace seams_test {

void install_rails(const tf_pmic_rail* rails, uint16_t count) {
  g_rail_count = count;
  g_rail_config[2] = const_cast<tf_pmic_rail*>(rails);
  g_rail_config[3] = &g_rail_count;
  g_rails_installed = true;
}
void refuse_clients(const std::string& resource) { g_refused_clients.insert(resource); }
void refuse_query(const std::string& resource) { g_refused_queries.insert(resource); }
void lose_after_create(const std::string& resource) { g_lost_after_create.insert(resource); }
void refuse_attach(uint32_t device, DALResult result, uint32_t skip) { g_refused_attach[device] = {skip, result}; }
void fail_next_detach(DALResult result) {
  g_fail_detach = true;
  g_detach_result = result;
}
void on_attach(uint32_t device, std::function<void(DalDeviceHandle*)> hook) {
  if (hook)
    g_attach_hooks[device] = std::move(hook);
  else
    g_attach_hooks.erase(device);
}
void redirect_clients(const std::string& resource, const std::string& to) { g_redirected_clients[resource] = to; }

}  // namespace seams_test

// --- The tests ------------------------------------------------------------------------

namespace {

using kvt_test::Suite;

void add_power(Suite& s) { ASSERT_EQ(0u, s.run("[KVT]PowerInitTest", {"all"}).result); }

std::vector<std::string> with_prefix(const kvt_test::Outcome& o, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : o.lines)
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}

// Rail 0's three mode lines as the power-graph tests print them: pairs 0, 1, 2, 4, 5.
const std::vector<std::string> kRailAModes = {
    "[KVT]mode=1,sw_enable=100,sw_mode=101,pin_ctrl_enable=102,uV=104,mA=105",
    "[KVT]mode=2,sw_enable=200,sw_mode=201,pin_ctrl_enable=202,uV=204,mA=205",
    "[KVT]mode=3,sw_enable=300,sw_mode=301,pin_ctrl_enable=302,uV=304,mA=305"};

std::vector<std::string> graph_log(Suite& s) {
  static std::vector<std::string> log;
  s.tool.host.component([] { log = npa_test::read_log("NPA Log"); });
  return log;
}
size_t count(const std::vector<std::string>& lines, const std::string& part, const std::string& also = "") {
  size_t n = 0;
  for (const auto& l : lines) n += l.find(part) != std::string::npos && l.find(also) != std::string::npos;
  return n;
}

FW_TEST(TfKvtNpa, RailTestsWalkTheRailsTestResources) {
  seams_test::Rails rails;
  Suite s(chip, true);
  add_power(s);
  // Rails 0 and 3 have their test resources in the graph; rail 1's is missing.
  static npa_test::TestNode a("/pmic/tst_cl/rail_a", &npa_identity_plugin, 10);
  static npa_test::TestNode d("/pmic/tst_cl/rail_d", &npa_identity_plugin, 10);
  s.tool.host.component([] {
    npa_define_node(&a.node, nullptr, nullptr, nullptr);
    npa_define_node(&d.node, nullptr, nullptr, nullptr);
  });
  auto requests = [](const npa_test::TestNode& n) {
    std::vector<std::pair<uint32_t, uint32_t>> r;  // client type, state
    for (const auto& c : n.calls)
      if (c.client_type != NPA_CLIENT_RESERVED1) r.emplace_back(c.client_type, c.state);
    return r;
  };
  using Reqs = std::vector<std::pair<uint32_t, uint32_t>>;

  // The remote resource test: one suppressible request of 1 on the rail's test
  // resource, dropped to 0 when its client is destroyed.
  constexpr uint32_t kSup = NPA_CLIENT_SUPPRESSIBLE;
  kvt_test::run_rows(s, {{"[KVT]NPARemoteResourceTest", {"0"}, 0, {"[KVT]NPARemoteResource: passed"}}});
  EXPECT_EQ((Reqs{{kSup, 1}, {kSup, 0}}), requests(a));
  kvt_test::run_rows(s, {
                            {"[KVT]NPARemoteResourceTest", {"256"}, 0, {"[KVT]NPARemoteResource: passed"}},  // 8 bits
                            {"[KVT]NPARemoteResourceTest", {"1"}, 1, {"[KVT]npa_create_sync_client: failed"}},
                            {"[KVT]NPARemoteResourceTest", {"3"}, 0, {"[KVT]NPARemoteResource: passed"}},
                            {"[KVT]NPARemoteResourceTest", {"4"}, 1, {"[KVT]Invalid Params"}},
                        });
  EXPECT_EQ((Reqs{{kSup, 1}, {kSup, 0}, {kSup, 1}, {kSup, 0}}), requests(a));
  EXPECT_EQ((Reqs{{kSup, 1}, {kSup, 0}}), requests(d));
  a.calls.clear();
  d.calls.clear();

  // Level 3 on rail 0: the lookup's lines, then every mode from 1 to the highest.
  const auto l3 = s.run("[KVT]NPALevel3Test", {"0"});
  EXPECT_EQ(0u, l3.result) << l3.all();
  EXPECT_EQ((std::vector<std::string>{"[KVT]Resource Name:/pmic/tst_cl/rail_a:", "[KVT]dependency_count=2",
                                      "[KVT]Rail index for LDO=1", "[KVT]LDO id=11"}),
            std::vector<std::string>(l3.lines.begin(), l3.lines.begin() + std::min<size_t>(4, l3.lines.size())))
      << l3.all();
  EXPECT_EQ(kRailAModes, with_prefix(l3, "[KVT]mode="));
  EXPECT_TRUE(l3.has("[KVT]NPALevel3: Passed"));
  EXPECT_EQ((Reqs{{kSup, 1}, {kSup, 2}, {kSup, 3}, {kSup, 0}}), requests(a));

  // Rail 1: paired dependencies, its LDO's id from the third; no test resource.
  const auto l3b = s.run("[KVT]NPALevel3Test", {"1"});
  EXPECT_EQ(1u, l3b.result);
  for (const char* l : {"[KVT]Resource Name:/pmic/tst_cl/rail_b:", "[KVT]dependency_count=4", "[KVT]Rail index for LDO=1",
                        "[KVT]LDO id=6", "[KVT]npa_create_sync_client: failed", "[KVT]NPALevel3: Failed"})
    EXPECT_TRUE(l3b.has(l)) << l << "\n" << l3b.all();
  EXPECT_TRUE(with_prefix(l3b, "[KVT]mode=").empty());
  // Rail 2: the dependency count bounds the LDO entries: no LDO, and the walk passes.
  const auto l3c = s.run("[KVT]NPALevel3Test", {"2"});
  EXPECT_EQ(0u, l3c.result) << l3c.all();
  EXPECT_TRUE(l3c.has("[KVT]No LDO found for /pmic/client/rail_c")) << l3c.all();
  EXPECT_FALSE(l3c.has("[KVT]Rail index for LDO"));
  // Rail 3 (index 259 cut to 8 bits): no mode table, the values read as 0.
  const auto l3d = s.run("[KVT]NPALevel3Test", {"259"});
  EXPECT_EQ(0u, l3d.result) << l3d.all();
  EXPECT_TRUE(l3d.has("[KVT]LDO id=-1")) << l3d.all();
  EXPECT_EQ((std::vector<std::string>{"[KVT]mode=1,sw_enable=0,sw_mode=0,pin_ctrl_enable=0,uV=0,mA=0"}),
            with_prefix(l3d, "[KVT]mode="));
  kvt_test::run_rows(s, {{"[KVT]NPALevel3Test", {"4"}, 1, {"[KVT]Invalid Params", "[KVT]NPALevel3: Failed"}},
                         {"[KVT]NPALevel3Test", {}, 1, {"[KVT]Invalid Params\n"}}});

  // Level 4 walks every rail: rail 1 fails it, the others still walk.
  a.calls.clear();
  d.calls.clear();
  const auto l4 = s.run("[KVT]NPALevel4Test", {});
  EXPECT_EQ(1u, l4.result) << l4.all();
  EXPECT_EQ(4u, l4.count("[KVT]Resource Name:")) << l4.all();
  EXPECT_EQ(1u, l4.count("[KVT]npa_create_sync_client: failed"));
  EXPECT_TRUE(l4.has("[KVT]NPALevel4: Failed"));
  EXPECT_EQ((Reqs{{kSup, 1}, {kSup, 2}, {kSup, 3}, {kSup, 0}}), requests(a));
  EXPECT_EQ((Reqs{{kSup, 1}, {kSup, 0}}), requests(d));
  // Every walk destroyed its client.
  static bool left;
  s.tool.host.component([] { left = a.handle()->clients || d.handle()->clients; });
  EXPECT_FALSE(left);
}

FW_TEST(TfKvtNpa, GraphFailuresFailTheTests) {
  Suite s(chip, true);
  add_power(s);
  graph_log(s);
  const auto first = s.run("[KVT]NPACreateSyncClientTest", {});
  EXPECT_EQ(0u, first.result) << first.all();
  // Both nodes were defined with the initial state 0 through the test driver.
  EXPECT_TRUE(first.has("[KVT]npa_driver_fcn():1")) << first.all();
  EXPECT_TRUE(first.has("[KVT]npa_driver_fcn():2")) << first.all();
  static npa_resource_state states[2];
  s.tool.host.component([] {
    states[0] = npa_find_resource("/pmic/client/test1")->active_state;
    states[1] = npa_find_resource("/pmic/client/test2")->active_state;
  });
  EXPECT_EQ(0u, states[0]);
  EXPECT_EQ(0u, states[1]);
  // Each node: one resource in units "ModeID" up to 4, no attributes, no dependencies.
  static std::vector<std::string> nodes;
  s.tool.host.component([] {
    for (const char* name : {"/pmic/client/test1", "/pmic/client/test2"}) {
      const npa_resource* r = npa_find_resource(name);
      nodes.push_back(std::string(r->definition->units) + " " + std::to_string(r->definition->max) + " " +
                      std::to_string(r->definition->attributes & ~NPA_RESOURCE_SPLIT_STATE) + " " +
                      std::to_string(r->node->attributes) + " " + std::to_string(r->node->dependency_count) + " " +
                      std::to_string(r->node->resource_count) + " " + r->node->name);
    }
  });
  EXPECT_EQ((std::vector<std::string>{"ModeID 4 0 0 0 1 /node/pmic/client/test1", "ModeID 4 0 0 0 1 /node/pmic/client/test2"}),
            nodes);
  const auto log = graph_log(s);
  EXPECT_EQ(1u, count(log, "npa_create_sync_client (resource: \"/pmic/client/test1\") (client: \"Test Client1\") "
                           "(client_type: NPA_CLIENT_REQUIRED)"));
  EXPECT_EQ(1u, count(log, "end npa_destroy_client", "(client: \"Test Client1\")")) << log.size();

  // The resource is gone once its client was destroyed.
  seams_test::lose_after_create("/pmic/client/test1");
  kvt_test::run_rows(s, {{"[KVT]NPACreateSyncClientTest", {}, 1, {"[KVT]NPACreateSyncClient: Failed"}}});
  EXPECT_EQ(1u, tf_kvt_npa_node_definitions());
  // The requests: 0 from each test's client, which it destroys.
  graph_log(s);
  kvt_test::run_rows(s, {{"[KVT]NPAIssueRequestTest", {}, 0, {"[KVT]NPAIssueRequest: passed"}},
                         {"[KVT]NPACreateAsyncClientTest", {}, 0, {"[KVT]NPACreateAsyncClient: passed"}}});
  const auto issued = graph_log(s);
  EXPECT_EQ(1u, count(issued, "(client: \"Test Client1\") (request: 0) (resource: \"/pmic/client/test1\")"))
      << issued.size();
  EXPECT_EQ(1u, count(issued, "(client: \"Test Client2\") (request: 0) (resource: \"/pmic/client/test2\")"));
  EXPECT_EQ(1u, count(issued, "end npa_destroy_client", "(client: \"Test Client1\")"));
  EXPECT_EQ(1u, count(issued, "end npa_destroy_client", "(client: \"Test Client2\")"));
  EXPECT_EQ(1u, count(issued, "npa_create_sync_client (resource: \"/pmic/client/test1\") (client: \"Test Client1\") (client_type: NPA_CLIENT_REQUIRED)"));
  EXPECT_EQ(1u, count(issued, "npa_create_async_client (resource: \"/pmic/client/test2\") (client: \"Test Client2\") (client_type: NPA_CLIENT_REQUIRED)"));

  // Clients refused: each test fails with its creation's text.
  seams_test::refuse_clients("/pmic/client/test1");
  seams_test::refuse_clients("/pmic/client/test2");
  kvt_test::run_rows(s, {{"[KVT]NPACreateSyncClientTest", {}, 1, {"[KVT]npa_create_sync_client_ex: failed"}},
                         {"[KVT]NPAIssueRequestTest", {}, 1, {"[KVT]npa_create_sync_client: failed"}},
                         {"[KVT]NPACreateAsyncClientTest", {}, 1, {"[KVT]npa_create_async_client: failed"}}});
  EXPECT_EQ(1u, tf_kvt_npa_node_definitions());
}

// Without a query handle of the second node's resource the nodes count as not
// defined (a later run would define them again); the test itself goes on.
FW_TEST(TfKvtNpa, NodesWithoutAQueryHandleAreNotDefined) {
  Suite s(chip, true);
  add_power(s);
  seams_test::refuse_query("/pmic/client/test2");
  const auto o = s.run("[KVT]NPACreateSyncClientTest", {});
  EXPECT_EQ(0u, o.result) << o.all();
  EXPECT_TRUE(o.has("[KVT]DefineNode: failed")) << o.all();
  EXPECT_FALSE(o.has("[KVT]DefineNode: passed"));
  EXPECT_TRUE(o.has("[KVT]NPACreateSyncClient: Passed"));
  EXPECT_EQ(1u, tf_kvt_npa_node_definitions());
}

}  // namespace
