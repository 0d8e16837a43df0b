// The resource graph: deferred node creation, the directory's placeholders,
// markers and aliases, disabling and enabling nodes, and the drive-first rule.
// Each scenario boots the kernel with the framework and reads the "NPA Log" back.
#include <gtest/gtest.h>

#include "firmware_test.h"
#include "kernel_test_support.h"
#include "npa_test_support.h"

namespace {

using npa_test::collect;
using npa_test::count_lines;
using npa_test::on_core;
using npa_test::TestNode;

uint32_t g_callbacks;
std::string g_called_name;
void count_cb(void*, uint32_t, void* data, uint32_t size) {
  ++g_callbacks;
  g_called_name.assign(static_cast<const char*>(data), size);
}

void DependencyAppearsLater(sim::Chip& chip) {
  static TestNode a("/t/a", &npa_max_plugin), b("/t/b", &npa_max_plugin, 100, 0, 0, "/t/a");
  npa_test::boot(chip);
  on_core(chip, [] { npa_define_node(&b.node, nullptr, count_cb, nullptr); });
  on_core(chip, [] { EXPECT_EQ(npa_find_resource("/t/b"), nullptr); });
  EXPECT_EQ(g_callbacks, 0u);
  on_core(chip, [] { npa_define_node(&a.node, nullptr, nullptr, nullptr); });
  EXPECT_EQ(g_callbacks, 1u);
  EXPECT_EQ(g_called_name, "/t/b");
  on_core(chip, [] {
    ASSERT_NE(npa_find_resource("/t/b"), nullptr);
    // The node's dependency client is named after the node.
    ASSERT_NE(a.handle()->clients, nullptr);
    EXPECT_STREQ(a.handle()->clients->name, "/t/b");
  });
  collect(chip);
  EXPECT_EQ(count_lines("node waiting on resource (handle: "), 1u);
  EXPECT_EQ(count_lines("(node: \"/t/b\") (resource: \"/t/a\")"), 1u);
  EXPECT_EQ(count_lines("\tcreated resource (resource: \"/t/b\")"), 1u);
}

void NameDefinedTwiceIsFatal(sim::Chip& chip) {
  static TestNode a("/t/a", &npa_max_plugin), again("/t/a", &npa_max_plugin);
  npa_test::boot(chip, [] {
    npa_define_node(&a.node, nullptr, nullptr, nullptr);
    npa_define_node(&again.node, nullptr, nullptr, nullptr);
  });
  EXPECT_EQ(chip.halt().message, "resource already defined");
}

void NameWithWaitersIsNotFatal(sim::Chip& chip) {
  static TestNode a("/t/a", &npa_max_plugin);
  npa_test::boot(chip);
  on_core(chip, [] {
    npa_resource_available("/t/a", count_cb, nullptr);
    npa_resource_available("/t/a", count_cb, nullptr);
    npa_define_node(&a.node, nullptr, nullptr, nullptr);
  });
  EXPECT_FALSE(chip.core().halted());
  EXPECT_EQ(g_callbacks, 2u);
}

void MarkerDefinedAfterTheWait(sim::Chip& chip) {
  npa_test::boot(chip);
  on_core(chip, [] { npa_resource_available("/init/test", count_cb, nullptr); });
  EXPECT_EQ(g_callbacks, 0u);
  on_core(chip, [] { npa_define_marker("/init/test"); });
  EXPECT_EQ(g_callbacks, 1u);
  EXPECT_EQ(g_called_name, "/init/test");
  collect(chip);
  EXPECT_EQ(count_lines("npa_define_marker (marker: \"/init/test\") "), 1u);
}

void AliasResolvesToItsTarget(sim::Chip& chip) {
  static TestNode a("/t/a", &npa_max_plugin);
  npa_test::boot(chip);
  on_core(chip, [] {
    npa_alias_resource("/t/a", "/t/alias");
    npa_resource_available("/t/alias", count_cb, nullptr);
    npa_define_node(&a.node, nullptr, nullptr, nullptr);
    npa_client* c = npa_create_sync_client("/t/alias", "via alias", NPA_CLIENT_REQUIRED);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->resource_name, "/t/alias");
    npa_issue_scalar_request(c, 7);
    EXPECT_EQ(a.handle()->active_state, 7u);
  });
  EXPECT_EQ(g_callbacks, 1u);
  EXPECT_EQ(g_called_name, "/t/alias");
}

void AliasEqualToItsTargetIsFatal(sim::Chip& chip) {
  static TestNode a("/t/a", &npa_max_plugin);
  npa_test::boot(chip, [] {
    npa_define_node(&a.node, nullptr, nullptr, nullptr);
    npa_alias_resource("/t/a", "/t/a");
  });
  EXPECT_EQ(chip.halt().message, "alias already defined");
}

// A task of higher priority than the Main Task that places one request.
kernel_test::TaskSlot g_requester;
npa_client* g_request_client;
bool g_request_done;
void requester(oru_task_param_type) {
  npa_issue_scalar_request(g_request_client, 9);
  g_request_done = true;
  oru_wait(0x100);
}

void DisabledNodeBlocksRequestsUntilEnabled(sim::Chip& chip) {
  static TestNode a("/t/a", &npa_max_plugin, 100, 0, NPA_NODE_DISABLEABLE);
  npa_test::boot(chip);
  on_core(chip, [] {
    npa_define_node(&a.node, nullptr, nullptr, nullptr);
    g_request_client = npa_create_sync_client("/t/a", "blocked", NPA_CLIENT_REQUIRED);
    npa_disable_node(&a.node);
    npa_query_type q{};
    EXPECT_EQ(npa_query_by_name("/t/a", NPA_QUERY_RESOURCE_DISABLED, &q), NPA_QUERY_SUCCESS);
    EXPECT_EQ(q.data.state, 1u);
    kernel_test::define(g_requester, 150, requester, "requester");
  });
  EXPECT_FALSE(g_request_done);
  EXPECT_TRUE(a.requests().empty());
  on_core(chip, [] { npa_enable_node(&a.node, nullptr); });
  EXPECT_TRUE(g_request_done);
  EXPECT_EQ(a.requests(), std::vector<npa_resource_state>{9});
  collect(chip);
  EXPECT_EQ(count_lines("\tdisable resource (resource: \"/t/a\")"), 1u);
  EXPECT_EQ(count_lines("\tenable resource (resource: \"/t/a\")"), 1u);
}

void EnablingANodeThatIsNotDisabledWarns(sim::Chip& chip) {
  static TestNode a("/t/a", &npa_max_plugin, 100, 0, NPA_NODE_DISABLEABLE);
  npa_test::boot(chip);
  on_core(chip, [] {
    npa_define_node(&a.node, nullptr, nullptr, nullptr);
    npa_enable_node(&a.node, nullptr);
  });
  EXPECT_FALSE(chip.core().halted());
  collect(chip);
  EXPECT_EQ(count_lines("\tWARNING - enabling node that is not disabled"), 1u);
}

void EnablingAnUndefinedNodeBuildsACopy(sim::Chip& chip) {
  static TestNode a("/t/a", &npa_max_plugin);
  npa_test::boot(chip);
  on_core(chip, [] {
    const npa_resource_state initial = 4;
    npa_enable_node(&a.node, &initial);
    npa_resource* r = npa_find_resource("/t/a");
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->node, &a.node);  // the framework's own copy
    EXPECT_TRUE(r->node->attributes & NPA_NODE_DISABLEABLE);
    EXPECT_EQ(r->active_state, 4u);
  });
  collect(chip);
  EXPECT_EQ(count_lines("npa_enable_node - initial construction (node: \"/t/a\")"), 1u);
}

// The suppressible request leaves the required part alone, so only the
// drive-first rule makes an unchanged aggregate reach the driver.
void DriveFirstReachesTheDriverOnce(sim::Chip& chip) {
  static TestNode first("/t/first", &npa_max_plugin, 100, NPA_RESOURCE_DRIVE_FIRST);
  static TestNode plain("/t/plain", &npa_max_plugin);
  npa_test::boot(chip);
  on_core(chip, [] {
    const npa_resource_state five = 5;
    npa_define_node(&first.node, &five, nullptr, nullptr);
    npa_define_node(&plain.node, &five, nullptr, nullptr);
    for (const char* name : {"/t/first", "/t/plain"}) {
      npa_client* c1 = npa_create_sync_client(name, "one", NPA_CLIENT_SUPPRESSIBLE);
      npa_client* c2 = npa_create_sync_client(name, "two", NPA_CLIENT_SUPPRESSIBLE);
      npa_issue_scalar_request(c1, 5);
      npa_issue_scalar_request(c2, 5);
    }
  });
  EXPECT_EQ(first.requests(), std::vector<npa_resource_state>{5});
  EXPECT_TRUE(plain.requests().empty());
}

// The three entries that nothing in the firmware calls yet.
void StalePlaceholdersAreRemoved(sim::Chip& chip) {
  npa_test::boot(chip);
  on_core(chip, [] {
    EXPECT_EQ(npa_query_resource_available("/t/never"), 2u);
    npa_resource_available("/t/waited", count_cb, nullptr);
    npa_client* c = npa_create_sync_client("/t/never", "nobody", NPA_CLIENT_REQUIRED);
    EXPECT_EQ(c, nullptr);
    npa_remove_stale_placeholders();
    npa_dump(ULogCore_HandleGet("NPA Log"), nullptr);
  });
  collect(chip);
  EXPECT_EQ(count_lines("missing resource (name: /t/waited)"), 1u);
  EXPECT_EQ(count_lines("missing resource (name: /t/never)"), 0u);
}

void ChangingThePluginKeepsTheClients(sim::Chip& chip) {
  static TestNode a("/t/a", &npa_max_plugin);
  npa_test::boot(chip);
  on_core(chip, [] {
    npa_define_node(&a.node, nullptr, nullptr, nullptr);
    npa_client* c1 = npa_create_sync_client("/t/a", "one", NPA_CLIENT_REQUIRED);
    npa_client* c2 = npa_create_sync_client("/t/a", "two", NPA_CLIENT_REQUIRED);
    npa_issue_scalar_request(c1, 3);
    npa_issue_scalar_request(c2, 4);
    EXPECT_EQ(a.handle()->active_state, 4u);
    npa_change_resource_plugin("/t/a", &npa_sum_plugin);
    a.handle()->internal_state[0] = 7;  // the sum of the requests now in force
    npa_issue_scalar_request(c1, 5);
    EXPECT_EQ(a.handle()->active_state, 9u);
    npa_change_resource_plugin("/t/a", nullptr);
    EXPECT_EQ(a.handle()->active_plugin, &npa_max_plugin);
  });
}

std::vector<std::string> g_system_names;
std::vector<uint32_t> g_system_codes;
void system_cb(void*, uint32_t code, void* data, uint32_t size) {
  g_system_names.emplace_back(static_cast<const char*>(data), size);
  g_system_codes.push_back(code);
}
void SystemEventCallbackSeesEveryResource(sim::Chip& chip) {
  static TestNode a("/t/a", &npa_max_plugin);
  npa_test::boot(chip);
  on_core(chip, [] {
    npa_add_system_event_callback(system_cb, nullptr);
    EXPECT_NE(std::find(g_system_names.begin(), g_system_names.end(), "/dev/null"), g_system_names.end());
    // Every call, for a resource already there or created later, carries code 0.
    EXPECT_EQ(g_system_codes, std::vector<uint32_t>(g_system_names.size(), 0u));
    g_system_names.clear();
    g_system_codes.clear();
    npa_define_node(&a.node, nullptr, nullptr, nullptr);
  });
  EXPECT_EQ(g_system_names, std::vector<std::string>{"/t/a"});
  EXPECT_EQ(g_system_codes, std::vector<uint32_t>{0u});
}

struct Scenario {
  const char* what;
  void (*body)(sim::Chip&);
};
const Scenario kScenarios[] = {
    {"a node whose dependency appears later is created then", DependencyAppearsLater},
    {"defining a name twice is fatal", NameDefinedTwiceIsFatal},
    {"a name with waiters is not", NameWithWaitersIsNotFatal},
    {"a marker defined after the wait fires the callback", MarkerDefinedAfterTheWait},
    {"an alias resolves to its target", AliasResolvesToItsTarget},
    {"an alias equal to its target is fatal", AliasEqualToItsTargetIsFatal},
    {"a disabled node blocks a request until enabled", DisabledNodeBlocksRequestsUntilEnabled},
    {"enabling a node that is not disabled only warns", EnablingANodeThatIsNotDisabledWarns},
    {"enabling an undefined node defines a disableable copy", EnablingAnUndefinedNodeBuildsACopy},
    {"NPA_RESOURCE_DRIVE_FIRST reaches the driver once", DriveFirstReachesTheDriverOnce},
    {"stale placeholders are removed, waited ones kept", StalePlaceholdersAreRemoved},
    {"changing the plug-in keeps the clients", ChangingThePluginKeepsTheClients},
    {"a system event callback sees every resource", SystemEventCallbackSeesEveryResource},
};
const Scenario* g_scenario;

}  // namespace

TEST(NpaGraph, Scenarios) {
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.what);
    g_scenario = &s;
    sim::testing::run_isolated([](sim::Chip& chip) { g_scenario->body(chip); });
  }
}

FW_TEST(NpaGraph, BuiltInNodesAndLocklessMode) {
  npa_test::boot(chip);
  on_core(chip, [] {
    EXPECT_NE(npa_find_resource("/dev/null"), nullptr);
    npa_client* c = npa_create_sync_client("/core/mutex/lockless_mode", "test", NPA_CLIENT_REQUIRED);
    ASSERT_NE(c, nullptr);
    npa_issue_scalar_request(c, 1);
    EXPECT_EQ(Core_LocklessMode, 1u);
    EXPECT_EQ(npa_lockless_mode, 1u);
    npa_issue_scalar_request(c, 0);
    EXPECT_EQ(Core_LocklessMode, 0u);
  });
  collect(chip);
  EXPECT_EQ(count_lines("coremutex_lockless_mode_toggle: locks disabled"), 1u);
  EXPECT_EQ(count_lines("coremutex_lockless_mode_toggle: locks enabled"), 2u);  // creation, release
}

// A plain marker and a marker with attributes 8 (the only value allowed) each
// resolve to their own shared record: no attributes, or 8.
FW_TEST(NpaGraph, AMarkerWithAttributesKeepsThemAndAPlainOneHasNone) {
  npa_test::boot(chip);
  on_core(chip, [] {
    npa_define_marker("/m/plain");
    npa_define_marker_with_attributes("/m/attr", 8);
    npa_resource* plain = npa_find_resource("/m/plain");
    npa_resource* attr = npa_find_resource("/m/attr");
    ASSERT_TRUE(plain && attr);
    EXPECT_EQ(plain->definition->attributes, 0u);
    EXPECT_EQ(attr->definition->attributes, 8u);
  });
}
