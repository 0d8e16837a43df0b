// Events, queries and the dump: change and watermark events through the event
// thread, listener and reserved-event rules, query answers, and the dump reached
// as RAM-log plug-in 1 through the diag host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <initializer_list>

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
// One field of every event seen, in order.
template <class T>
std::vector<T> seen(T Seen::*field) {
  std::vector<T> v;
  for (const Seen& s : g_seen) v.push_back(s.*field);
  return v;
}

// In one call on the core: defines `node` (resource "/t/r"), creates the required sync
// client "c" into `c` and an event `name` of `trigger` heard by event_cb into `e`, then
// runs `then`.
void node_client_event(sim::Chip& chip, TestNode& node, const char* name, uint32_t trigger, npa_client*& c,
                       npa_event*& e, const std::function<void()>& then) {
  on_core(chip, [&] {
    npa_define_node(&node.node, nullptr, nullptr, nullptr);
    c = npa_create_sync_client("/t/r", "c", NPA_CLIENT_REQUIRED);
    e = npa_create_event("/t/r", name, trigger, event_cb, nullptr);
    then();
  });
}
// Issues each value as a request of `c`, one call on the core each.
void request_each(sim::Chip& chip, npa_client* c, std::initializer_list<npa_resource_state> values) {
  for (npa_resource_state v : values) on_core(chip, [c, v] { npa_issue_scalar_request(c, v); });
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

// A listener hears of the change event already there, of a watermark event created
// after it and of the change event's removal; a second listener stays refused while
// the first lives, however many other events go; removing a listener no one
// registered changes nothing; once the first is destroyed a new one is taken, and
// hears of the watermark event still there.
FW_TEST(NpaEvents, TheListenerHearsOfEventsAndLeavesRoomForTheNext) {
  static TestNode node("/t/r", &npa_max_plugin);
  npa_test::boot(chip);
  static std::vector<void*> heard;
  static npa_callback listener = [](void*, uint32_t code, void* data, uint32_t) {
    if (code == NPA_EVENT_LISTENER) heard.push_back(data);
  };
  static npa_event_handle a = nullptr;
  static npa_event_handle w = nullptr;
  on_core(chip, [] {
    npa_define_node(&node.node, nullptr, nullptr, nullptr);
    a = npa_create_event("/t/r", "a", NPA_TRIGGER_CHANGE_EVENT, event_cb, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(npa_create_event_listener("/t/r", listener, nullptr), 0);
    w = npa_create_event("/t/r", "w", NPA_TRIGGER_WATERMARK_EVENT, event_cb, nullptr);
    ASSERT_NE(w, nullptr);
  });
  on_core(chip, [] { npa_destroy_event_handle(a); });
  on_core(chip, [] {
    EXPECT_EQ(npa_create_event_listener("/t/r", listener, &heard), -1);  // the first one lives
    static npa_callback stranger = [](void*, uint32_t, void*, uint32_t) {};
    EXPECT_EQ(npa_destroy_event_listener("/t/r", stranger, nullptr), 0);
    EXPECT_EQ(npa_create_event_listener("/t/r", listener, &heard), -1);  // still there
    EXPECT_EQ(npa_destroy_event_listener("/t/r", listener, nullptr), 0);
  });
  on_core(chip, [] { EXPECT_EQ(npa_create_event_listener("/t/r", listener, &heard), 0); });
  ASSERT_EQ(heard.size(), 4u);
  EXPECT_EQ(heard[0], static_cast<void*>(a));
  EXPECT_EQ(heard[1], static_cast<void*>(w));
  EXPECT_EQ(heard[2], static_cast<void*>(a));
  EXPECT_EQ(heard[3], static_cast<void*>(w));
  for (const Seen& s : g_seen) EXPECT_NE(s.code, NPA_EVENT_LISTENER);
}

// Thresholds stand on their bounds: the window [lo, hi] holds both ends. Leaving it
// downwards is code 6, upwards code 8, coming back in code 7; the event data carry
// the new state. Set again, the limits are evaluated at once against the state.
FW_TEST(NpaEvents, ThresholdsCountTheirBoundsInsideTheWindow) {
  static TestNode node("/t/r", &npa_max_plugin, 100);
  npa_test::boot(chip);
  static npa_client* c;
  static npa_event* e;
  node_client_event(chip, node, "window", NPA_TRIGGER_THRESHOLD_EVENT, c, e, [] { ASSERT_NE(e, nullptr); });
  // Not armed yet: no call before the limits come.
  request_each(chip, c, {3});
  EXPECT_TRUE(g_seen.empty());
  on_core(chip, [] { npa_set_event_thresholds(e, 10, 20); });  // state 3: below
  request_each(chip, c, {10u, 20u, 21u, 20u, 9u, 10u, 25u, 5u});
  EXPECT_EQ(codes(), (std::vector<uint32_t>{NPA_EVENT_THRESHOLD_LO, NPA_EVENT_THRESHOLD_NOMINAL, NPA_EVENT_THRESHOLD_HI,
                                            NPA_EVENT_THRESHOLD_NOMINAL, NPA_EVENT_THRESHOLD_LO,
                                            NPA_EVENT_THRESHOLD_NOMINAL, NPA_EVENT_THRESHOLD_HI,
                                            NPA_EVENT_THRESHOLD_LO}));
  EXPECT_EQ(seen(&Seen::state), (std::vector<npa_resource_state>{3, 10, 21, 20, 9, 10, 25, 5}));
  // State 5 against new windows: at the low end, at the high end, below, above.
  g_seen.clear();
  for (auto lohi : {std::pair<uint32_t, uint32_t>{5, 9}, {1, 5}, {6, 9}, {1, 4}})
    on_core(chip, [lohi] { npa_set_event_thresholds(e, lohi.first, lohi.second); });
  EXPECT_EQ(codes(), (std::vector<uint32_t>{NPA_EVENT_THRESHOLD_NOMINAL, NPA_EVENT_THRESHOLD_NOMINAL,
                                            NPA_EVENT_THRESHOLD_LO, NPA_EVENT_THRESHOLD_HI}));
  // A destroyed event hears nothing more.
  g_seen.clear();
  on_core(chip, [] { npa_destroy_event_handle(e); });
  request_each(chip, c, {50});
  EXPECT_TRUE(g_seen.empty());
}

// Watermarks on the headroom (request - max, here max 10): rising to hi counts as
// crossing it, falling to lo as crossing that; the data carry the headroom. Limits
// set while the headroom sits on one of them call nothing.
FW_TEST(NpaEvents, WatermarksCountReachingALimitAsCrossingIt) {
  static TestNode node("/t/r", &npa_max_plugin, 10);
  npa_test::boot(chip);
  static npa_client* c;
  static npa_event* e;
  node_client_event(chip, node, "marks", NPA_TRIGGER_WATERMARK_EVENT, c, e,
                    [] { npa_set_event_watermarks(e, 0, -3); });  // headroom -10: below lo
  request_each(chip, c, {10u, 9u, 7u, 8u, 10u});  // headroom 0, -1, -3, -2, 0
  EXPECT_EQ(codes(), (std::vector<uint32_t>{NPA_EVENT_LO_WATERMARK, NPA_EVENT_HI_WATERMARK, NPA_EVENT_LO_WATERMARK,
                                            NPA_EVENT_HI_WATERMARK}));
  EXPECT_EQ(seen(&Seen::headroom), (std::vector<int32_t>{-10, 0, -3, 0}));
  // Headroom 0 now: limits that it touches call nothing; one it passes calls.
  g_seen.clear();
  on_core(chip, [] { npa_set_event_watermarks(e, 0, -2); });
  on_core(chip, [] { npa_set_event_watermarks(e, 2, 0); });
  EXPECT_TRUE(g_seen.empty());
  on_core(chip, [] { npa_set_event_watermarks(e, -1, -2); });
  on_core(chip, [] { npa_set_event_watermarks(e, 3, 1); });
  EXPECT_EQ(codes(), (std::vector<uint32_t>{NPA_EVENT_HI_WATERMARK, NPA_EVENT_LO_WATERMARK}));
}

// Queries through a client and an event reach the resource; the node's attributes
// and the availability test by name answer too.
FW_TEST(NpaQueries, ByClientEventAndNode) {
  static TestNode node("/t/q", &npa_max_plugin, 40, 0, NPA_NODE_NO_LOCK);
  npa_test::boot(chip);
  on_core(chip, [] {
    npa_define_node(&node.node, nullptr, nullptr, nullptr);
    npa_client* c = npa_create_sync_client("/t/q", "c", NPA_CLIENT_REQUIRED);
    npa_issue_scalar_request(c, 12);
    npa_event* e = npa_create_event("/t/q", "change", NPA_TRIGGER_CHANGE_EVENT, event_cb, nullptr);
    npa_query_type q{};
    EXPECT_EQ(npa_query_by_client(c, NPA_QUERY_CURRENT_STATE, &q), NPA_QUERY_SUCCESS);
    EXPECT_EQ(q.data.state, 12u);
    EXPECT_EQ(npa_query_by_event(e, NPA_QUERY_ACTIVE_MAX, &q), NPA_QUERY_SUCCESS);
    EXPECT_EQ(q.data.state, 40u);
    EXPECT_EQ(npa_query_by_name("/t/q", NPA_QUERY_NODE_ATTRIBUTES, &q), NPA_QUERY_SUCCESS);
    EXPECT_EQ(q.type, NPA_QUERY_TYPE_VALUE);
    EXPECT_EQ(q.data.value, NPA_NODE_NO_LOCK);
    EXPECT_EQ(npa_query(nullptr, NPA_QUERY_CURRENT_STATE, &q), NPA_QUERY_NULL_HANDLE);
    EXPECT_EQ(npa_query_resource_available("/t/q"), 0u);
    EXPECT_EQ(npa_query_resource_available("/t/none"), 2u);
    EXPECT_EQ(npa_create_event("/t/none", "e", NPA_TRIGGER_CHANGE_EVENT, event_cb, nullptr), nullptr);
  });
}

// A trigger-2 event gets code 2 with the posted word, or with no data; once it is
// destroyed the resource takes another one.
FW_TEST(NpaEvents, ReservedTwoEventsCarryTheirWordAndLeaveRoomWhenDestroyed) {
  static TestNode node("/t/r", &npa_max_plugin);
  npa_test::boot(chip);
  struct Got {
    uint32_t code;
    void* data;
    uint32_t size;
  };
  static std::vector<Got> got;
  static uint32_t word = 0x1234;
  static npa_event* e;
  on_core(chip, [] {
    npa_define_node(&node.node, nullptr, nullptr, nullptr);
    e = npa_create_event("/t/r", "r2", NPA_TRIGGER_RESERVED_EVENT_2,
                         [](void*, uint32_t code, void* data, uint32_t size) { got.push_back({code, data, size}); },
                         nullptr);
    ASSERT_NE(e, nullptr);
    npa_post_reserved_2_event(e, &word, 1);
    npa_post_reserved_2_event(e, &word, 0);
  });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].code, NPA_EVENT_RESERVED_2);
  EXPECT_EQ(got[0].data, &word);
  EXPECT_EQ(got[0].size, 4u);
  EXPECT_EQ(got[1].code, NPA_EVENT_RESERVED_2);
  EXPECT_EQ(got[1].data, nullptr);
  EXPECT_EQ(got[1].size, 0u);
  on_core(chip, [] { npa_destroy_event_handle(e); });
  on_core(chip, [] {
    EXPECT_NE(npa_create_event("/t/r", "again", NPA_TRIGGER_RESERVED_EVENT_2, event_cb, nullptr), nullptr);
  });
  EXPECT_FALSE(chip.core().halted());
}

// The newest event heads the list: destroyed, it leaves the others linked, and its
// record taken again by a new event joins them once.
FW_TEST(NpaEvents, DestroyingTheNewestEventKeepsTheListWhole) {
  static TestNode node("/t/r", &npa_max_plugin);
  npa_test::boot(chip);
  static npa_client* c;
  static npa_event* b;
  static std::vector<int> who;
  on_core(chip, [] {
    npa_define_node(&node.node, nullptr, nullptr, nullptr);
    c = npa_create_sync_client("/t/r", "c", NPA_CLIENT_REQUIRED);
    auto tell = [](void* ctx, uint32_t, void*, uint32_t) { who.push_back(static_cast<int>(reinterpret_cast<intptr_t>(ctx))); };
    ASSERT_NE(npa_create_event("/t/r", "a", NPA_TRIGGER_CHANGE_EVENT, tell, reinterpret_cast<void*>(1)), nullptr);
    b = npa_create_event("/t/r", "b", NPA_TRIGGER_CHANGE_EVENT, tell, reinterpret_cast<void*>(2));
  });
  on_core(chip, [] { npa_destroy_event_handle(b); });
  on_core(chip, [] {
    npa_create_event("/t/r", "c", NPA_TRIGGER_CHANGE_EVENT,
                     [](void*, uint32_t, void*, uint32_t) { who.push_back(3); }, nullptr);
  });
  on_core(chip, [] { npa_issue_scalar_request(c, 7); });
  std::sort(who.begin(), who.end());
  EXPECT_EQ(who, (std::vector<int>{1, 3}));
}

// The dump, line by line: a resource with its state, client, driver statistics and
// one line per event of each kind; a resource still missing with what waits for it;
// a dump by name only shows that resource.
FW_TEST(NpaDump, DumpsResourcesClientsEventsAndWhatWaits) {
  static TestNode node("/t/d", &npa_max_plugin, 50);
  static TestNode waiting("/t/dep", &npa_max_plugin, 10, 0, 0, "/t/later");
  npa_test::boot(chip);
  on_core(chip, [] {
    npa_define_node(&node.node, nullptr, nullptr, nullptr);
    npa_define_node(&waiting.node, nullptr, nullptr, nullptr);
    npa_resource_available("/t/later2", event_cb, nullptr);
    npa_issue_scalar_request(npa_create_sync_client("/t/d", "dc", NPA_CLIENT_REQUIRED), 7);
    npa_create_event("/t/d", "ch", NPA_TRIGGER_CHANGE_EVENT, event_cb, nullptr);
    npa_set_event_watermarks(npa_create_event("/t/d", "wm", NPA_TRIGGER_WATERMARK_EVENT, event_cb, nullptr), 5, 2);
    npa_set_event_thresholds(npa_create_event("/t/d", "th", NPA_TRIGGER_THRESHOLD_EVENT, event_cb, nullptr), 10, 20);
    npa_create_event("/t/d", "r2", NPA_TRIGGER_RESERVED_EVENT_2, event_cb, nullptr);
    npa_create_event_listener("/t/d", event_cb, nullptr);
  });
  npa_test::collect(chip);
  npa_test::npa_log_lines().clear();
  on_core(chip, [] { npa_dump(ULogCore_HandleGet("NPA Log"), nullptr); });
  npa_test::collect(chip);
  using npa_test::count_lines;
  EXPECT_EQ(count_lines("npa_dump"), 2u);  // the opening line and "end npa_dump"
  EXPECT_EQ(count_lines("end npa_dump"), 1u);
  EXPECT_EQ(count_lines("npa_resource (name: /t/d) (handle: 0x"), 1u);
  EXPECT_EQ(count_lines("(units: unit) (resource max: 50) (active max: 50) (active state 7) (active headroom: -43) "
                        "(request state: 7) (resource_attributes: 0x00000080) "),
            1u);
  EXPECT_EQ(count_lines("(count: 1) (total: "), 1u);
  EXPECT_EQ(count_lines("\tnpa_client (name: dc) (handle: 0x"), 1u);
  EXPECT_EQ(count_lines("(resource: /t/d) (type: 64) (sequence: 0x"), 1u);
  EXPECT_EQ(count_lines(") (request: 7)"), 1u);
  EXPECT_EQ(count_lines("\tnpa_change_event (name: ch) (handle: 0x"), 1u);
  EXPECT_EQ(count_lines("\tnpa_watermark_event (name: wm) (handle: 0x"), 1u);
  EXPECT_EQ(count_lines("(resource: /t/d) (lo_watermark: 2) (hi_watermark: 5)"), 1u);
  EXPECT_EQ(count_lines("\tnpa_threshold_event (name: th) (handle: 0x"), 1u);
  EXPECT_EQ(count_lines("(resource: /t/d) (lo_threshold: 10) (hi_threshold: 20)"), 1u);
  EXPECT_EQ(count_lines("\tnpa_event (name: r2) (handle: 0x"), 1u);
  EXPECT_EQ(count_lines("(resource: /t/d) (type: 2)"), 1u);
  EXPECT_EQ(count_lines("\tnpa_event (name: /t/d) (handle: 0x"), 1u);  // the listener
  EXPECT_EQ(count_lines("(resource: /t/d) (type: 1)"), 1u);
  EXPECT_EQ(count_lines("missing resource (name: /t/later)"), 1u);
  EXPECT_EQ(count_lines("\tnode dependency (node: /t/dep)"), 1u);
  EXPECT_EQ(count_lines("missing resource (name: /t/later2)"), 1u);
  EXPECT_GE(count_lines("\tresource available callback (callback: "), 1u);
  npa_test::npa_log_lines().clear();
  on_core(chip, [] { npa_dump(ULogCore_HandleGet("NPA Log"), "/t/later"); });
  npa_test::collect(chip);
  EXPECT_EQ(count_lines("missing resource (name: /t/later)"), 1u);
  EXPECT_EQ(count_lines("missing resource (name: /t/later2)"), 0u);
  EXPECT_EQ(count_lines("npa_resource (name: "), 0u);
}

// A further log on a resource receives its clients' records until it is removed
// again; the framework's own log cannot be removed; a client takes a log only once.
FW_TEST(NpaDump, FurtherLogsFollowAResourceAndItsClients) {
  static TestNode node("/t/logged", &npa_max_plugin);
  static TestNode other("/t/other", &npa_max_plugin);
  npa_test::boot(chip);
  static npa_client *c, *o;
  on_core(chip, [] {
    ULogHandle extra = nullptr;
    ULogFront_RealTimeInit(&extra, "T Log", 8192, ULOG_MEMORY_DEFAULT, ULOG_LOCK_OS);
    npa_define_node(&node.node, nullptr, nullptr, nullptr);
    npa_define_node(&other.node, nullptr, nullptr, nullptr);
    c = npa_create_sync_client("/t/logged", "c", NPA_CLIENT_REQUIRED);
    o = npa_create_sync_client("/t/other", "o", NPA_CLIENT_REQUIRED);
    EXPECT_EQ(npa_add_resource_log_by_handle(node.handle(), "T Log"), 0);
    EXPECT_EQ(npa_add_resource_log_by_handle(node.handle(), "T Log"), 0);  // already there
    EXPECT_EQ(npa_add_resource_log_by_handle(nullptr, "T Log"), -1);
    EXPECT_EQ(npa_add_client_log_by_handle(nullptr, "T Log"), -1);
    npa_issue_scalar_request(c, 3);
    npa_issue_scalar_request(o, 4);
  });
  static std::vector<std::string> extra;
  on_core(chip, [] { extra = npa_test::read_log("T Log"); });
  auto count = [](const std::string& part) {
    size_t n = 0;
    for (const auto& l : extra) n += l.find(part) != std::string::npos;
    return n;
  };
  EXPECT_EQ(count("(client: \"c\") (request: 3)"), 1u);
  EXPECT_EQ(count("(client: \"o\")"), 0u);
  on_core(chip, [] {
    EXPECT_EQ(npa_remove_resource_log_by_name("/t/...", "NPA Log"), -1);
    EXPECT_EQ(npa_remove_resource_log_by_name(nullptr, "T Log"), -1);
    EXPECT_EQ(npa_remove_resource_log_by_name("/t/...", "T Log"), 0);
    npa_issue_scalar_request(c, 5);
    EXPECT_EQ(npa_add_client_log_by_handle(o, "T Log"), 0);
    EXPECT_EQ(npa_add_client_log_by_handle(o, "T Log"), -1);
    npa_issue_scalar_request(o, 6);
  });
  on_core(chip, [] { extra = npa_test::read_log("T Log"); });
  EXPECT_EQ(count("(client: \"c\")"), 0u);
  EXPECT_EQ(count("(client: \"o\") (request: 6)"), 1u);
  // An exact name removes the log from that resource only.
  on_core(chip, [] {
    EXPECT_EQ(npa_add_resource_log_by_handle(node.handle(), "T Log"), 0);
    EXPECT_EQ(npa_add_resource_log_by_handle(other.handle(), "T Log"), 0);
    EXPECT_EQ(npa_remove_resource_log_by_name("/t/other", "T Log"), 0);
    npa_issue_scalar_request(c, 7);
    npa_issue_scalar_request(npa_create_sync_client("/t/other", "o2", NPA_CLIENT_REQUIRED), 8);
  });
  on_core(chip, [] { extra = npa_test::read_log("T Log"); });
  EXPECT_EQ(count("(client: \"c\") (request: 7)"), 1u);
  EXPECT_EQ(count("(client: \"o2\")"), 0u);
  // "/..." matches every resource.
  on_core(chip, [] {
    EXPECT_EQ(npa_remove_resource_log_by_name("/...", "T Log"), 0);
    npa_issue_scalar_request(c, 9);
  });
  on_core(chip, [] { extra = npa_test::read_log("T Log"); });
  EXPECT_EQ(count("(client: \"c\")"), 0u);
}

// The driver statistics in the dump: one call, past 2^33 ticks, of a driver that
// takes 300 ticks shows the same duration as minimum, maximum and total, its
// end time as both times (high word included) and a count of 1.
uint64_t g_driver_end;
npa_resource_state late_driver(npa_resource*, npa_client* c, npa_resource_state s) {
  if (c->type != NPA_CLIENT_RESERVED1) {
    sim::Clock& clock = sim::Chip::current().clock();
    clock.advance(300);
    g_driver_end = clock.now();
  }
  return s;
}
FW_TEST(NpaDump, DriverStatisticsShowTheirWholeValues) {
  static TestNode node("/t/late", &npa_max_plugin);
  node.node.driver_fcn = late_driver;
  npa_test::boot(chip);
  static uint64_t after;
  on_core(chip, [] {
    npa_define_node(&node.node, nullptr, nullptr, nullptr);
    npa_client* c = npa_create_sync_client("/t/late", "c", NPA_CLIENT_REQUIRED);
    sim::Chip::current().clock().advance_to((uint64_t{1} << 33) + 0x1234);
    npa_issue_scalar_request(c, 1);
    after = sim::Chip::current().clock().now();
  });
  npa_test::collect(chip);
  npa_test::npa_log_lines().clear();
  on_core(chip, [] { npa_dump(ULogCore_HandleGet("NPA Log"), "/t/late"); });
  npa_test::collect(chip);
  std::string line;
  for (const auto& l : npa_test::npa_log_lines())
    if (l.find("(driver_dur: ") != std::string::npos) line = l;
  ASSERT_FALSE(line.empty());
  unsigned long min = 0, max = 0;
  unsigned long long min_time = 0, max_time = 0, count = 0, total = 0;
  ASSERT_EQ(std::sscanf(line.c_str() + line.find("(driver_dur: "),
                        "(driver_dur: (min: %lu) (min time: 0x%llX) (max: %lu) (max time: 0x%llX) (count: %llu) (total: %llu))",
                        &min, &min_time, &max, &max_time, &count, &total),
            6)
      << line;
  EXPECT_EQ(count, 1u);
  EXPECT_GE(min, 300u);
  EXPECT_LT(min, 0x1000u);  // the driver's 300 ticks and little else
  EXPECT_EQ(max, min);
  EXPECT_EQ(total, min);
  EXPECT_GE(min_time, g_driver_end);
  EXPECT_LE(min_time, after);
  EXPECT_EQ(max_time, min_time);
}
