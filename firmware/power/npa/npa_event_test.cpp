// Events, queries and the dump: change and watermark events through the event
// thread, listener and reserved-event rules, query answers, and the dump reached
// as RAM-log plug-in 1 through the diag host.
#include <gtest/gtest.h>

#include "diag.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "npa_test_support.h"

namespace {

using npa_test::on_core;
using npa_test::TestNode;

struct Seen {
  uint32_t code;
  npa_resource_state state;
  int32_t headroom;
  std::string task;
};
std::vector<Seen> g_seen;
void event_cb(void*, uint32_t code, void* data, uint32_t) {
  auto* d = static_cast<npa_event_data*>(data);
  g_seen.push_back({code, d->state, d->headroom, oru_self()->task_name});
}
std::vector<uint32_t> codes() {
  std::vector<uint32_t> c;
  for (const Seen& s : g_seen) c.push_back(s.code);
  return c;
}

}  // namespace

FW_TEST(NpaEvents, ChangeEventIgnoresHeadroomOnlyChanges) {
  static TestNode node("/t/r", &npa_max_plugin, 10);
  npa_test::boot(chip);
  static npa_client* c;
  on_core(chip, [] {
    npa_define_node(&node.node, nullptr, nullptr, nullptr);
    c = npa_create_sync_client("/t/r", "c", NPA_CLIENT_REQUIRED);
    ASSERT_NE(npa_create_event("/t/r", "change", NPA_TRIGGER_CHANGE_EVENT, event_cb, nullptr), nullptr);
  });
  on_core(chip, [] { npa_issue_scalar_request(c, 15); });  // clamped to 10
  on_core(chip, [] { npa_issue_scalar_request(c, 20); });  // still 10, more headroom
  ASSERT_EQ(codes(), std::vector<uint32_t>{NPA_EVENT_CHANGE});
  EXPECT_EQ(g_seen[0].state, 10u);
  EXPECT_EQ(g_seen[0].headroom, 5);
  EXPECT_EQ(g_seen[0].task.substr(0, 11), std::string("NPA_ASYNC_EVENT_WL").substr(0, 11));
}

FW_TEST(NpaEvents, WatermarksFireOncePerCrossingAndDisarmWhenLoAboveHi) {
  static TestNode node("/t/r", &npa_max_plugin, 10);
  npa_test::boot(chip);
  static npa_client* c;
  static npa_event* e;
  on_core(chip, [] {
    npa_define_node(&node.node, nullptr, nullptr, nullptr);
    c = npa_create_sync_client("/t/r", "c", NPA_CLIENT_REQUIRED);
    e = npa_create_event("/t/r", "marks", NPA_TRIGGER_WATERMARK_EVENT, event_cb, nullptr);
    npa_set_event_watermarks(e, 0, -3);  // headroom -10 now: below lo at once
  });
  for (npa_resource_state v : {12u, 15u, 5u, 4u}) on_core(chip, [v] { npa_issue_scalar_request(c, v); });
  EXPECT_EQ(codes(), (std::vector<uint32_t>{NPA_EVENT_LO_WATERMARK, NPA_EVENT_HI_WATERMARK, NPA_EVENT_LO_WATERMARK}));
  g_seen.clear();
  on_core(chip, [] { npa_set_event_watermarks(e, 0, 5); });  // lo > hi
  for (npa_resource_state v : {12u, 3u}) on_core(chip, [v] { npa_issue_scalar_request(c, v); });
  EXPECT_TRUE(g_seen.empty());
}

FW_TEST(NpaEvents, ThresholdsReportLeavingAndEnteringTheWindow) {
  static TestNode node("/t/r", &npa_max_plugin, 100);
  npa_test::boot(chip);
  static npa_client* c;
  on_core(chip, [] {
    npa_define_node(&node.node, nullptr, nullptr, nullptr);
    c = npa_create_sync_client("/t/r", "c", NPA_CLIENT_REQUIRED);
    npa_event* e = npa_create_event("/t/r", "window", NPA_TRIGGER_THRESHOLD_EVENT, event_cb, nullptr);
    npa_set_event_thresholds(e, 10, 20);  // state 0: below
  });
  for (npa_resource_state v : {15u, 30u, 25u, 5u}) on_core(chip, [v] { npa_issue_scalar_request(c, v); });
  EXPECT_EQ(codes(), (std::vector<uint32_t>{NPA_EVENT_THRESHOLD_LO, NPA_EVENT_THRESHOLD_NOMINAL, NPA_EVENT_THRESHOLD_HI,
                                            NPA_EVENT_THRESHOLD_LO}));
}

FW_TEST(NpaEvents, SecondListenerIsRefusedAndCustomEventsCarryTheirData) {
  static TestNode node("/t/r", &npa_max_plugin);
  npa_test::boot(chip);
  static std::vector<uint32_t> listener_codes;
  static uintptr_t custom_data;
  on_core(chip, [] {
    npa_define_node(&node.node, nullptr, nullptr, nullptr);
    npa_callback listener = [](void*, uint32_t code, void*, uint32_t) { listener_codes.push_back(code); };
    EXPECT_EQ(npa_create_event_listener("/t/r", listener, nullptr), 0);
    EXPECT_EQ(npa_create_event_listener("/t/r", listener, nullptr), -1);
    EXPECT_NE(npa_create_event("/t/r", "change", NPA_TRIGGER_CHANGE_EVENT, event_cb, nullptr), nullptr);
    EXPECT_EQ(npa_create_event("/init/timer", "on marker", NPA_TRIGGER_CHANGE_EVENT, event_cb, nullptr), nullptr);
    npa_custom_event* ce = npa_create_custom_event("custom", [](void* data, uint32_t code, void* ctx, uint32_t) {
      if (code == NPA_EVENT_CUSTOM && ctx == &custom_data) custom_data = reinterpret_cast<uintptr_t>(data);
    }, &custom_data);
    npa_post_custom_event(ce, reinterpret_cast<void*>(0x55));
  });
  EXPECT_EQ(listener_codes, std::vector<uint32_t>{NPA_EVENT_LISTENER});
  EXPECT_EQ(custom_data, 0x55u);
}

FW_TEST(NpaEvents, SecondReservedTwoEventIsFatal) {
  static TestNode node("/t/r", &npa_max_plugin);
  npa_test::boot(chip, [] {
    npa_define_node(&node.node, nullptr, nullptr, nullptr);
    npa_create_event("/t/r", "first", NPA_TRIGGER_RESERVED_EVENT_2, event_cb, nullptr);
    npa_create_event("/t/r", "second", NPA_TRIGGER_RESERVED_EVENT_2, event_cb, nullptr);
  });
  EXPECT_EQ(chip.halt().message, "second reserved-2 event");
}

FW_TEST(NpaQueries, AnswersStateLimitsAndRefusals) {
  static TestNode node("/t/r", &npa_max_plugin, 50);
  npa_test::boot(chip);
  on_core(chip, [] {
    const npa_resource_state initial = 7;
    npa_define_node(&node.node, &initial, nullptr, nullptr);
    npa_define_marker("/init/q");
    struct Row {
      const char* name;
      uint32_t id;
      uint32_t status, type, value;
    };
    const Row rows[] = {
        {"/t/r", NPA_QUERY_CURRENT_STATE, 0, 0, 7},
        {"/t/r", NPA_QUERY_ACTIVE_MAX, 0, 0, 50},
        {"/t/r", NPA_QUERY_RESOURCE_MAX, 0, 0, 50},
        {"/t/r", NPA_QUERY_RESOURCE_DISABLED, 0, 0, 0},
        {"/t/r", NPA_QUERY_RESOURCE_ATTRIBUTES, 0, 1, NPA_RESOURCE_SPLIT_STATE},
        {"/t/r", 77, 1, 3, 0},
        {"/init/q", NPA_QUERY_CURRENT_STATE, 1, 99, 99},
        {"/t/none", NPA_QUERY_CURRENT_STATE, 2, 99, 99},
    };
    for (const Row& r : rows) {
      npa_query_type q{99, 0, {99}};
      EXPECT_EQ(npa_query_by_name(r.name, r.id, &q), r.status) << r.name << " " << r.id;
      EXPECT_EQ(q.type, r.type) << r.name << " " << r.id;
      EXPECT_EQ(q.data.value, r.value) << r.name << " " << r.id;
    }
    EXPECT_EQ(npa_query(npa_create_query_handle("/t/r"), 0, nullptr), NPA_QUERY_NO_VALUE);
  });
}

namespace {
std::vector<uint8_t> UlogReq(uint8_t op, uint32_t a1, uint32_t a2) {
  std::vector<uint8_t> r = {75, 77, op, 0x06};
  for (uint32_t v : {a1, a2})
    for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return r;
}
uint32_t U32(const std::vector<uint8_t>& v, size_t at) {
  uint32_t w = 0;
  if (v.size() >= at + 4) std::memcpy(&w, v.data() + at, 4);
  return w;
}
std::vector<uint8_t> Ask(diag_test::Host& host, const std::vector<uint8_t>& req) {
  const size_t before = host.decoder.responses.size();
  host.request(req);
  EXPECT_EQ(host.decoder.responses.size(), before + 1);
  if (host.decoder.responses.size() != before + 1) return {};
  return host.decoder.responses.back();
}
}  // namespace

FW_TEST(NpaDump, DumpToLogIsRamLogPluginOne) {
  static TestNode node("/t/dumped", &npa_max_plugin);
  diag_test::boot(chip);
  diag_test::Host host(chip);
  host.connect();
  host.enable_messages();  // the host is there: responses go out
  host.component([] {
    npa_define_node(&node.node, nullptr, nullptr, nullptr);
    npa_issue_scalar_request(npa_create_sync_client("/t/dumped", "dumper", NPA_CLIENT_REQUIRED), 3);
  });
  EXPECT_EQ(U32(Ask(host, UlogReq(12, 1, 0)), 4), 0u);
  EXPECT_EQ(U32(Ask(host, UlogReq(12, 1, 1)), 4), 0xFFFFFFFFu);  // only id 0 dumps
  EXPECT_EQ(U32(Ask(host, UlogReq(12, 2, 0)), 4), 5u);          // no plug-in 2
  std::vector<uint8_t> by_name = {75, 77, 1, 0x06};
  for (char ch : std::string("NPA Dump Log")) by_name.push_back(static_cast<uint8_t>(ch));
  const std::vector<uint8_t> id_rsp = Ask(host, by_name);
  ASSERT_EQ(U32(id_rsp, 8), 0u);
  const uint32_t id = U32(id_rsp, 4);
  std::string text;
  for (int round = 0; round < 200; ++round) {
    const std::vector<uint8_t> r = Ask(host, UlogReq(5, id, 0));
    if (r.size() <= 13 || !U32(r, 8)) break;
    text.append(reinterpret_cast<const char*>(r.data() + 12), U32(r, 8));
  }
  ASSERT_NE(text.find(": npa_dump\n"), std::string::npos);
  EXPECT_NE(text.find("npa_resource (name: /t/dumped)"), std::string::npos);
  EXPECT_NE(text.find("\tnpa_client (name: dumper)"), std::string::npos);
  EXPECT_NE(text.find("npa_alias (alias_name: /init/timer) (resource_name: marker)"), std::string::npos);
  EXPECT_NE(text.find(": end npa_dump\n"), std::string::npos);
}

FW_TEST(NpaDiagVote, DiagCreatesItsClientsWhenTheSupplyAppearsAndVotesThroughThem) {
  // The sleep start-up defines "/core/cpu/vdd"; diag's clients are made once it exists.
  diag_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    npa_resource* vdd = npa_find_resource("/core/cpu/vdd");
    ASSERT_NE(vdd, nullptr);
    std::vector<std::string> names;
    for (npa_client* c = vdd->clients; c; c = c->next) names.push_back(c->name);
    // Newest first: the power manager's client came after diag's.
    EXPECT_EQ(names, (std::vector<std::string>{"/pyxa_pm", "DIAGTEST_NPA_CLIENT", "DIAG_NPA_CLIENT"}));
    // Once a host request came, a vote against sleep keeps the supply up.
    diag_note_request_received();
    diag_sleep_vote(2, false);
    EXPECT_EQ(vdd->active_state, 1u);
    EXPECT_EQ(diag_sleep_state()->npa_state, 2u);
    diag_sleep_vote(2, true);
  });
  host.connect();
  EXPECT_FALSE(chip.core().halted());
}

// A listener hears of the change event already there and of its removal; a
// second listener stays refused while the first lives, however many other events
// go; once the first is destroyed a new one is taken.
FW_TEST(NpaEvents, TheListenerHearsOfEventsAndLeavesRoomForTheNext) {
  static TestNode node("/t/r", &npa_max_plugin);
  npa_test::boot(chip);
  static std::vector<void*> heard;
  static npa_callback listener = [](void*, uint32_t code, void* data, uint32_t) {
    if (code == NPA_EVENT_LISTENER) heard.push_back(data);
  };
  static npa_event_handle a = nullptr;
  on_core(chip, [] {
    npa_define_node(&node.node, nullptr, nullptr, nullptr);
    a = npa_create_event("/t/r", "a", NPA_TRIGGER_CHANGE_EVENT, event_cb, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(npa_create_event_listener("/t/r", listener, nullptr), 0);
  });
  on_core(chip, [] { npa_destroy_event_handle(a); });
  on_core(chip, [] {
    EXPECT_EQ(npa_create_event_listener("/t/r", listener, &heard), -1);  // the first one lives
    EXPECT_EQ(npa_destroy_event_listener("/t/r", listener, nullptr), 0);
  });
  on_core(chip, [] { EXPECT_EQ(npa_create_event_listener("/t/r", listener, &heard), 0); });
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0], static_cast<void*>(a));
  EXPECT_EQ(heard[1], static_cast<void*>(a));
  for (const Seen& s : g_seen) EXPECT_NE(s.code, NPA_EVENT_LISTENER);
}
