// Plug-ins, clients and the request path: aggregation per plug-in, clamping and
// limits, the unchanged-request short cut, asynchronous clients, single-client
// resources, destroyed clients and transactions.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware_test.h"
#include "npa_internal.h"
#include "npa_test_support.h"
#include "rpmclient.h"

namespace {

using npa_test::collect;
using npa_test::count_lines;
using npa_test::on_core;
using npa_test::TestNode;

struct Op {
  int client;  // index of the client: created on first use with this type
  uint32_t type;
  uint32_t value;
};
struct PluginCase {
  const char* what;
  const npa_resource_plugin* plugin;
  npa_resource_state max;
  std::vector<Op> ops;
  npa_resource_state request_state, active_state, required, suppressible, active_max;
};

constexpr uint32_t R = NPA_CLIENT_REQUIRED, S = NPA_CLIENT_SUPPRESSIBLE, L = NPA_CLIENT_LIMIT_MAX;

const PluginCase kPluginCases[] = {
    {"max", &npa_max_plugin, 100, {{0, R, 3}, {1, R, 5}, {2, S, 7}}, 7, 7, 5, 7, 100},
    {"max: the largest request withdrawn", &npa_max_plugin, 100, {{0, R, 3}, {1, R, 5}, {1, R, 0}}, 3, 3, 3, 0, 100},
    {"max: 0xFFFFFFFF counts as the maximum", &npa_max_plugin, 60, {{0, R, 3}, {1, R, 0xFFFFFFFF}}, 60, 60, 60, 0, 60},
    {"max: clamped to active_max", &npa_max_plugin, 10, {{0, R, 15}}, 15, 10, 15, 0, 10},
    {"min: the smallest non-zero request", &npa_min_plugin, 100, {{0, R, 5}, {1, R, 3}, {2, S, 4}, {1, R, 0}}, 4, 4, 5, 4, 100},
    {"sum", &npa_sum_plugin, 100, {{0, R, 3}, {1, R, 5}, {2, S, 2}, {0, R, 1}}, 8, 8, 6, 2, 100},
    {"binary: any request turns it full on", &npa_binary_plugin, 100, {{0, R, 3}, {1, S, 5}, {0, R, 0}}, 100, 100, 0, 100, 100},
    {"OR", &npa_or_plugin, 100, {{0, R, 1}, {1, R, 4}, {2, S, 8}, {1, R, 2}}, 11, 11, 3, 8, 100},
    {"identity: the last request", &npa_identity_plugin, 100, {{0, R, 3}, {1, S, 9}, {0, R, 2}}, 2, 2, 2, 9, 100},
    {"always on", &npa_always_on_plugin, 40, {{0, R, 1}, {1, S, 0}}, 40, 40, 40, 40, 40},
    {"limit max lowers active_max", &npa_max_plugin, 100, {{0, R, 50}, {1, L, 30}, {2, L, 20}}, 50, 20, 50, 0, 20},
    {"limit max 0 releases to the next limit", &npa_max_plugin, 100, {{0, R, 50}, {1, L, 30}, {2, L, 20}, {2, L, 0}}, 50, 30, 50, 0, 30},
    {"the last limit released", &npa_max_plugin, 100, {{0, R, 50}, {1, L, 30}, {1, L, 0}}, 50, 50, 50, 0, 100},
    {"the lowest limit released: the smallest remaining", &npa_max_plugin, 100,
     {{0, R, 50}, {1, L, 30}, {2, L, 40}, {3, L, 20}, {3, L, 0}}, 50, 30, 50, 0, 30},
};
const PluginCase* g_case;

void run_plugin_case(sim::Chip& chip) {
  static TestNode node("/t/r", g_case->plugin, g_case->max);
  npa_test::boot(chip);
  on_core(chip, [] {
    npa_define_node(&node.node, nullptr, nullptr, nullptr);
    npa_client* clients[4] = {};
    for (const Op& op : g_case->ops) {
      npa_client*& c = clients[op.client];
      if (!c) c = npa_create_sync_client("/t/r", "c", op.type);
      ASSERT_NE(c, nullptr);
      if (op.type == L) {
        npa_issue_limit_max_request(c, op.value);
      } else {
        npa_issue_scalar_request(c, op.value);
      }
    }
    npa_resource* r = node.handle();
    EXPECT_EQ(r->request_state, g_case->request_state);
    EXPECT_EQ(r->active_state, g_case->active_state);
    EXPECT_EQ(r->internal_state[0], g_case->required);
    EXPECT_EQ(r->internal_state[1], g_case->suppressible);
    EXPECT_EQ(r->active_max, g_case->active_max);
    EXPECT_EQ(r->active_headroom, static_cast<int32_t>(g_case->request_state - g_case->active_max));
    EXPECT_TRUE(node.resource.attributes & NPA_RESOURCE_SPLIT_STATE);
  });
}

}  // namespace

TEST(NpaPlugins, AggregateRequestsPerPlugin) {
  for (const PluginCase& c : kPluginCases) {
    SCOPED_TRACE(c.what);
    g_case = &c;
    sim::testing::run_isolated(run_plugin_case);
  }
}

FW_TEST(NpaPlugins, ImpulseTakesOnlyImpulseClients) {
  static TestNode node("/t/impulse", &npa_impulse_plugin, 1, NPA_RESOURCE_DRIVE_ALWAYS);
  npa_test::boot(chip);
  on_core(chip, [] {
    npa_define_node(&node.node, nullptr, nullptr, nullptr);
    EXPECT_EQ(npa_create_sync_client("/t/impulse", "req", NPA_CLIENT_REQUIRED), nullptr);
    npa_client* c = npa_create_sync_client("/t/impulse", "kick", NPA_CLIENT_IMPULSE);
    ASSERT_NE(c, nullptr);
    npa_issue_impulse_request(c);
    npa_issue_impulse_request(c);
  });
  EXPECT_EQ(node.requests().size(), 2u);
  collect(chip);
  EXPECT_EQ(count_lines("\tFAILED npa_new_client \"req\": resource /t/impulse does not support client type NPA_CLIENT_REQUIRED"), 1u);
}

FW_TEST(NpaPlugins, IdentityVectorCopiesTheRequest) {
  static TestNode node("/t/vec", &npa_identity_plugin, 4, NPA_RESOURCE_VECTOR_STATE);
  npa_test::boot(chip);
  on_core(chip, [] {
    npa_define_node(&node.node, nullptr, nullptr, nullptr);
    npa_client* c = npa_create_sync_client("/t/vec", "v", NPA_CLIENT_VECTOR);
    ASSERT_NE(c, nullptr);
    npa_resource_state v[3] = {7, 8, 9};
    npa_issue_vector_request(c, 3, v);
    npa_resource* r = node.handle();
    EXPECT_EQ(r->request_state, 3u);
    EXPECT_EQ(r->active_max, 3u);
    EXPECT_EQ(std::vector<npa_resource_state>(r->state_vector, r->state_vector + 3), (std::vector<npa_resource_state>{7, 8, 9}));
    EXPECT_EQ(r->required_vector, r->state_vector);
    // A vector resource drives on every request.
    npa_issue_vector_request(c, 3, v);
    npa_client* s = npa_create_sync_client("/t/vec", "s", NPA_CLIENT_SUPPRESSIBLE_VECTOR);
    ASSERT_NE(s, nullptr);
    npa_issue_vector_request(s, 3, v);
  });
  EXPECT_EQ(node.requests().size(), 3u);
  // The request log names the vector kind.
  collect(chip);
  EXPECT_EQ(count_lines("npa_issue_vector_request (handle: "), 2u);
  EXPECT_EQ(count_lines("npa_issue_suppressible_vector_request (handle: "), 1u);
}

// --- Requests -------------------------------------------------------------------------------

namespace {
uint32_t g_updates;
npa_resource_state counting_update(npa_resource* r, npa_client* c) {
  ++g_updates;
  return npa_max_plugin.update_fcn(r, c);
}
const npa_resource_plugin kCountingPlugin = {counting_update, 0xB42, nullptr, nullptr, nullptr, nullptr};
}  // namespace

FW_TEST(NpaRequests, SameValueTwiceSkipsPluginAndDriver) {
  static TestNode node("/t/r", &kCountingPlugin);
  npa_test::boot(chip);
  on_core(chip, [] {
    npa_define_node(&node.node, nullptr, nullptr, nullptr);
    npa_client* c = npa_create_sync_client("/t/r", "c", NPA_CLIENT_REQUIRED);
    npa_issue_scalar_request(c, 4);
    EXPECT_EQ(c->sequence & 0x1, 0u);
    const uint32_t seq = node.handle()->sequence;
    npa_issue_scalar_request(c, 4);
    EXPECT_EQ(c->sequence & 0x1, 0x1u);
    EXPECT_EQ(node.handle()->sequence, seq);
  });
  EXPECT_EQ(g_updates, 1u);
  EXPECT_EQ(node.requests(), std::vector<npa_resource_state>{4});
}

namespace {
struct AsyncSeen {
  std::string task;
  bool during_issue;
};
std::vector<AsyncSeen> g_async;
bool g_issuing;
void async_cb(void*, uint32_t, void*, uint32_t) { g_async.push_back({oru_self()->task_name, g_issuing}); }
// Pairs written into a buffer of its own: each a key word, a length word and the value
// padded to a word with zeros; the buffer grows to twice its size, or to what is
// needed when that is more. Clearing empties it, a reset reads again from the start.
FW_TEST(NpaKvp, PairsWrittenGrowTheBufferAndReadBack) {
  npa_test::boot(chip);
  on_core(chip, [] {
    kvp* k = kvp_create(8);
    EXPECT_EQ(k->buffer->capacity, 8u);
    const uint8_t four[4] = {0xA, 0xB, 0xC, 0xD};
    const uint8_t three[3] = {7, 8, 9};
    kvp_put(k, 0x11, 4, four);   // header fills the 8 bytes, the value doubles them to 16
    EXPECT_EQ(k->buffer->capacity, 16u);
    kvp_put(k, 0x22, 3, three);  // 20 needed: doubled to 24
    EXPECT_EQ(k->buffer->capacity, 24u);
    kvp_put(k, 0x33, 0, nullptr);
    EXPECT_EQ(k->buffer->capacity, 48u);
    const uint8_t expected[] = {0x11, 0, 0, 0, 4, 0, 0, 0, 0xA, 0xB, 0xC, 0xD,
                                0x22, 0, 0, 0, 3, 0, 0, 0, 7,   8,   9,   0,
                                0x33, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(kvp_get_size(k), sizeof expected);
    EXPECT_EQ(std::memcmp(kvp_get_raw_bytes(k), expected, sizeof expected), 0);
    uint32_t key = 0, length = 0;
    const uint8_t* value = nullptr;
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_EQ(kvp_get(k, &key, &length, &value), 1);
      EXPECT_EQ(key, 0x11u);
      EXPECT_EQ(length, 4u);
      EXPECT_EQ(value, kvp_get_raw_bytes(k) + 8);
      ASSERT_EQ(kvp_get(k, &key, &length, &value), 1);
      EXPECT_EQ(key, 0x22u);
      EXPECT_EQ(value, kvp_get_raw_bytes(k) + 20);
      EXPECT_FALSE(kvp_eof(k));
      ASSERT_EQ(kvp_get(k, &key, &length, &value), 1);
      EXPECT_EQ(key, 0x33u);
      EXPECT_TRUE(kvp_eof(k));
      kvp_reset(k);
    }
    kvp_get(k, &key, &length, &value);
    kvp_clear(k);
    EXPECT_EQ(kvp_get_size(k), 0u);
    EXPECT_TRUE(kvp_eof(k));
    EXPECT_EQ(kvp_get(k, &key, &length, &value), 0);
    kvp_put(k, 0x44, 4, four);  // room enough: no growth
    EXPECT_EQ(k->buffer->capacity, 48u);
    ASSERT_EQ(kvp_get(k, &key, &length, &value), 1);
    EXPECT_EQ(key, 0x44u);
    // The padding is written as zeros over what the buffer held before.
    kvp_clear(k);
    kvp_put(k, 0x66, 3, three);
    const uint8_t padded[] = {0x66, 0, 0, 0, 3, 0, 0, 0, 7, 8, 9, 0};
    ASSERT_EQ(kvp_get_size(k), sizeof padded);
    EXPECT_EQ(std::memcmp(kvp_get_raw_bytes(k), padded, sizeof padded), 0);
    kvp_destroy(k);
    // Without a first capacity the first pair takes just what it needs.
    kvp* empty = kvp_create(0);
    EXPECT_EQ(empty->buffer->data, nullptr);
    kvp_put(empty, 0x55, 2, three);
    EXPECT_EQ(empty->buffer->capacity, 16u);  // 8 for the header, then doubled
    EXPECT_EQ(kvp_get_size(empty), 12u);
    kvp_destroy(empty);
    kvp_destroy(nullptr);
  });
}

// Bytes the caller owns are never written, grown or emptied; a pair that runs past
// them is not read, and a last value without its padding ends the pairs.
FW_TEST(NpaKvp, TheCallersBytesAreReadOnlyAndShortPairsAreNotRead) {
  npa_test::boot(chip);
  on_core(chip, [] {
    alignas(4) uint8_t bytes[] = {1, 0, 0, 0, 3, 0, 0, 0, 7, 8, 9};  // no pad after the value
    kvp* k = kvp_create_over(bytes, sizeof bytes);
    const uint8_t one = 5;
    kvp_put(k, 9, 1, &one);
    kvp_clear(k);
    EXPECT_EQ(kvp_get_size(k), sizeof bytes);
    EXPECT_EQ(kvp_get_raw_bytes(k), bytes);
    uint32_t key = 0, length = 0;
    const uint8_t* value = nullptr;
    ASSERT_EQ(kvp_get(k, &key, &length, &value), 1);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(k->read_offset, sizeof bytes);  // at the end, not past it
    EXPECT_TRUE(kvp_eof(k));
    EXPECT_EQ(kvp_get(k, &key, &length, &value), 0);
    // The same after a first, complete pair.
    alignas(4) uint8_t two[] = {1, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4, 2, 0, 0, 0, 3, 0, 0, 0, 7, 8, 9};
    kvp_swapbuffer(k, two, sizeof two);
    ASSERT_EQ(kvp_get(k, &key, &length, &value), 1);
    ASSERT_EQ(kvp_get(k, &key, &length, &value), 1);
    EXPECT_EQ(key, 2u);
    EXPECT_EQ(k->read_offset, sizeof two);
    // A value longer than what follows its header; fewer than 8 bytes of header.
    alignas(4) uint8_t longer[] = {1, 0, 0, 0, 5, 0, 0, 0, 1, 2, 3, 4};
    kvp_swapbuffer(k, longer, sizeof longer);
    EXPECT_EQ(kvp_get(k, &key, &length, &value), 0);
    kvp_swapbuffer(k, longer, 7);
    EXPECT_EQ(kvp_get(k, &key, &length, &value), 0);
    // Exactly a header with an empty value is a pair.
    kvp_swapbuffer(k, bytes, 8);
    bytes[4] = 0;
    ASSERT_EQ(kvp_get(k, &key, &length, &value), 1);
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(kvp_eof(k));
    kvp_destroy(k);
  });
}

// A buffer that cannot be had, first or grown, is fatal, naming the size it asked for.
struct AllocRow {
  void (*call)();
  uint32_t size;
};
const AllocRow kAllocRows[] = {
    {[] { kvp_put(kvp_create(8), 1, 0x40000000, nullptr); }, 0x40000008u},
    {[] { kvp_create(0x40000000); }, 0x40000000u},
};
const AllocRow* g_alloc_row;

TEST(NpaKvp, ABufferThatCannotBeHadIsFatal) {
  for (const AllocRow& row : kAllocRows) {
    g_alloc_row = &row;
    sim::testing::run_isolated([](sim::Chip& chip) {
      npa_test::boot(chip, [] { g_alloc_row->call(); });
      ASSERT_TRUE(chip.core().halted()) << g_alloc_row->size;
      EXPECT_EQ(chip.halt().message, "bytearray not allocated");
      EXPECT_EQ(chip.halt().args[0], g_alloc_row->size);
      EXPECT_EQ(chip.halt().args[1], 0u);
      EXPECT_EQ(chip.halt().args[2], 0u);
    });
  }
}

}  // namespace

FW_TEST(NpaRequests, AsyncClientCallsBackInItsWorkloopOrAtOnceWhenUnchanged) {
  static TestNode node("/t/r", &npa_max_plugin);
  npa_test::boot(chip);
  static npa_client* c;
  on_core(chip, [] {
    npa_define_node(&node.node, nullptr, nullptr, nullptr);
    c = npa_create_async_client("/t/r", "async", NPA_CLIENT_REQUIRED, async_cb, nullptr);
    ASSERT_NE(c, nullptr);
    npa_issue_scalar_request(c, 6);
  });
  ASSERT_EQ(g_async.size(), 1u);
  EXPECT_EQ(g_async[0].task.substr(0, 11), std::string("NPA_ASYNC_REQUEST_WL").substr(0, 11));
  EXPECT_EQ(node.requests(), std::vector<npa_resource_state>{6});
  on_core(chip, [] {
    g_issuing = true;
    npa_issue_scalar_request(c, 6);
    g_issuing = false;
    EXPECT_EQ(c->sequence & 0x1, 0x1u);
  });
  ASSERT_EQ(g_async.size(), 2u);
  EXPECT_TRUE(g_async[1].during_issue);
  EXPECT_EQ(g_async[1].task, std::string(kernel_test::main_tcb()->task_name));
}

FW_TEST(NpaRequests, SingleClientResourceRefusesASecondClientOfAType) {
  static TestNode node("/t/single", &npa_max_plugin, 100, NPA_RESOURCE_SINGLE_CLIENT);
  npa_test::boot(chip);
  on_core(chip, [] {
    npa_define_node(&node.node, nullptr, nullptr, nullptr);
    EXPECT_NE(npa_create_sync_client("/t/single", "first", NPA_CLIENT_REQUIRED), nullptr);
    EXPECT_NE(npa_create_sync_client("/t/single", "other type", NPA_CLIENT_SUPPRESSIBLE), nullptr);
    EXPECT_EQ(npa_create_sync_client("/t/single", "second", NPA_CLIENT_REQUIRED), nullptr);
  });
  collect(chip);
  EXPECT_EQ(count_lines("\tFAILED npa_new_client \"second\": resource \"/t/single\" only supports SINGLE client of each type and already has one of type NPA_CLIENT_REQUIRED"), 1u);
  EXPECT_EQ(count_lines("\tFAILED npa_create_sync_client (resource: \"/t/single\") (client: \"second\")"), 1u);
}

FW_TEST(NpaRequests, DestroyingAClientDropsItsContribution) {
  static TestNode node("/t/r", &npa_max_plugin);
  npa_test::boot(chip);
  on_core(chip, [] {
    npa_define_node(&node.node, nullptr, nullptr, nullptr);
    npa_client* low = npa_create_sync_client("/t/r", "low", NPA_CLIENT_REQUIRED);
    npa_client* high = npa_create_sync_client("/t/r", "high", NPA_CLIENT_REQUIRED);
    npa_issue_scalar_request(low, 3);
    npa_issue_scalar_request(high, 8);
    npa_destroy_client(high);
    EXPECT_EQ(node.handle()->active_state, 3u);
    EXPECT_EQ(node.handle()->clients, low);
    EXPECT_EQ(low->next, nullptr);
    npa_complete_request(low);
    EXPECT_EQ(node.handle()->active_state, 0u);
  });
}

FW_TEST(NpaRequests, TransactionCompletesItsRequestsAtTheEnd) {
  static TestNode a("/t/a", &npa_max_plugin), b("/t/b", &npa_max_plugin), c("/t/c", &npa_max_plugin);
  npa_test::boot(chip);
  static size_t before_end, after_end;
  on_core(chip, [] {
    npa_define_node(&a.node, nullptr, nullptr, nullptr);
    npa_define_node(&b.node, nullptr, nullptr, nullptr);
    npa_define_node(&c.node, nullptr, nullptr, nullptr);
    static const char* names[] = {"/t/a", "/t/b", "/t/c"};
    npa_transaction* outer = npa_define_transaction("outer", NPA_TRANSACTION_LOCK_ALL, 2, names);
    npa_transaction* inner = npa_define_transaction("inner", 0, 1, names + 2);
    npa_client* ca = npa_create_sync_client("/t/a", "ca", NPA_CLIENT_REQUIRED);
    npa_client* cc = npa_create_sync_client("/t/c", "cc", NPA_CLIENT_REQUIRED);
    npa_begin_transaction(outer);
    EXPECT_NE(a.handle()->sequence & 0x4, 0u);
    npa_issue_scalar_request(ca, 2);
    npa_begin_transaction(inner);  // nested: only counted
    npa_issue_scalar_request(cc, 3);
    npa_end_transaction(inner);
    EXPECT_EQ(a.handle()->active_state, 2u);
    EXPECT_EQ(c.handle()->transaction, outer);
    EXPECT_TRUE(npa_in_other_transaction(inner));
    for (auto& l : npa_test::read_log("NPA Log")) npa_test::npa_log_lines().push_back(l);
    before_end = count_lines("\trequest complete (handle: ");
    npa_end_transaction(outer);
    for (auto& l : npa_test::read_log("NPA Log")) npa_test::npa_log_lines().push_back(l);
    after_end = count_lines("\trequest complete (handle: ");
    EXPECT_EQ(c.handle()->transaction, nullptr);
    EXPECT_EQ(a.handle()->sequence & 0x4, 0u);
    EXPECT_FALSE(npa_in_other_transaction(inner));
  });
  EXPECT_EQ(after_end - before_end, 2u);
}

TEST(NpaRequests, ClientTypeNamesFollowTheirBitValues) {
  const std::pair<uint32_t, const char*> names[] = {
      {1, "NPA_CLIENT_RESERVED1"},   {2, "NPA_CLIENT_RESERVED2"},    {4, "NPA_CLIENT_CUSTOM1"},
      {8, "NPA_CLIENT_CUSTOM2"},     {16, "NPA_CLIENT_CUSTOM3"},     {32, "NPA_CLIENT_CUSTOM4"},
      {64, "NPA_CLIENT_REQUIRED"},   {128, "NPA_CLIENT_ISOCHRONOUS"}, {256, "NPA_CLIENT_IMPULSE"},
      {512, "NPA_CLIENT_LIMIT_MAX"}, {1024, "NPA_CLIENT_VECTOR"},     {2048, "NPA_CLIENT_SUPPRESSIBLE"},
      {5120, "NPA_CLIENT_SUPPRESSIBLE_VECTOR"},
      {0, "unknown client type"},    {3, "unknown client type"},     {4096, "unknown client type"},
      {1025, "unknown client type"},
  };
  for (const auto& n : names) EXPECT_STREQ(npa_client_type_name(n.first), n.second) << n.first;
}

// Pairs read back from bytes the caller owns start at the first pair; a value
// shorter than a word is padded to the next word.
FW_TEST(NpaKvp, PairsOverTheCallersBytesReadFromTheStart) {
  npa_test::boot(chip);
  on_core(chip, [] {
    alignas(4) uint8_t bytes[] = {1, 0, 0, 0, 4, 0, 0, 0, 0xA, 0xB, 0xC, 0xD,  // key 1, 4 bytes
                                  2, 0, 0, 0, 3, 0, 0, 0, 7,   8,   9,   0,    // key 2, 3 bytes and a pad
                                  3, 0, 0, 0, 0, 0, 0, 0};                      // key 3, empty
    kvp* k = kvp_create_over(bytes, sizeof bytes);
    uint32_t key = 0, length = 0;
    const uint8_t* value = nullptr;
    ASSERT_EQ(kvp_get(k, &key, &length, &value), 1);
    EXPECT_EQ(key, 1u);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(value, bytes + 8);
    ASSERT_EQ(kvp_get(k, &key, &length, &value), 1);
    EXPECT_EQ(key, 2u);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(value, bytes + 20);
    ASSERT_EQ(kvp_get(k, &key, &length, &value), 1);
    EXPECT_EQ(key, 3u);
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(kvp_eof(k));
    EXPECT_EQ(kvp_get(k, &key, &length, &value), 0);
    kvp_destroy(k);
  });
}

// Defines `node` and creates a required sync client `name` on its resource; called on the core.
npa_client* define_with_client(TestNode& node, const char* name) {
  npa_define_node(&node.node, nullptr, nullptr, nullptr);
  return npa_create_sync_client(node.resource.name, name, NPA_CLIENT_REQUIRED);
}
// Boots, then in one call on the core defines `node` and hands its required client
// "c" to `body`.
void boot_with_client(sim::Chip& chip, TestNode& node, void (*body)(npa_client*)) {
  npa_test::boot(chip);
  on_core(chip, [&node, body] { body(define_with_client(node, "c")); });
}

// A modified request is the active one plus the delta; a zero delta changes nothing
// and reaches neither the plug-in nor the driver.
FW_TEST(NpaRequests, ModifyAddsTheDeltaToTheActiveRequest) {
  static TestNode node("/t/r", &kCountingPlugin, 100);
  boot_with_client(chip, node, [](npa_client* c) {
    npa_issue_scalar_request(c, 5);
    npa_modify_request(c, 3);
    EXPECT_EQ(node.handle()->active_state, 8u);
    npa_modify_request(c, -2);
    EXPECT_EQ(node.handle()->active_state, 6u);
    const uint32_t seq = node.handle()->sequence;
    npa_modify_request(c, 0);
    EXPECT_EQ(c->sequence & 0x1, 0x1u);
    EXPECT_EQ(node.handle()->sequence, seq);
  });
  EXPECT_EQ(g_updates, 3u);
  EXPECT_EQ(node.requests(), (std::vector<npa_resource_state>{5, 8, 6}));
}

// Request attributes gather on the client until its request completes; they pass
// from one client to another.
FW_TEST(NpaRequests, RequestAttributesLastUntilTheRequestCompletes) {
  static TestNode node("/t/r", &npa_max_plugin);
  npa_test::boot(chip);
  on_core(chip, [] {
    npa_client* a = define_with_client(node, "a");
    npa_client* b = npa_create_sync_client("/t/r", "b", NPA_CLIENT_REQUIRED);
    npa_set_request_attribute(a, NPA_REQUEST_FIRE_AND_FORGET);
    npa_set_request_attribute(a, NPA_REQUEST_NEXT_AWAKE);
    EXPECT_EQ(npa_get_request_attribute(a, 0xFF), NPA_REQUEST_FIRE_AND_FORGET | NPA_REQUEST_NEXT_AWAKE);
    EXPECT_EQ(npa_get_request_attribute(a, NPA_REQUEST_NEXT_AWAKE), NPA_REQUEST_NEXT_AWAKE);
    EXPECT_EQ(npa_get_request_attribute(b, 0xFF), 0u);
    npa_pass_request_attributes(a, b);
    EXPECT_EQ(npa_get_request_attribute(b, 0xFF), NPA_REQUEST_FIRE_AND_FORGET | NPA_REQUEST_NEXT_AWAKE);
    npa_issue_scalar_request(a, 4);
    EXPECT_EQ(npa_get_request_attribute(a, 0xFF), 0u);
    EXPECT_EQ(npa_get_request_attribute(b, 0xFF), NPA_REQUEST_FIRE_AND_FORGET | NPA_REQUEST_NEXT_AWAKE);
    npa_issue_scalar_request(b, 4);
    EXPECT_EQ(npa_get_request_attribute(b, 0xFF), 0u);
    npa_set_request_attribute(b, NPA_REQUEST_NEXT_AWAKE);
    npa_issue_scalar_request(b, 4);  // unchanged: completed at once, the attributes cleared too
    EXPECT_EQ(npa_get_request_attribute(b, 0xFF), 0u);
  });
}

// The driver's durations: the shortest and the longest with the time each ended,
// how many and their sum. Each call here lasts its state in ticks.
npa_resource_state timed_driver(npa_resource*, npa_client* c, npa_resource_state s) {
  if (c->type != NPA_CLIENT_RESERVED1) sim::Chip::current().clock().advance(s);
  return s;
}
FW_TEST(NpaRequests, DriverDurationsKeepTheirMinimumMaximumCountAndTotal) {
  static TestNode node("/t/timed", &npa_identity_plugin, 1000);
  node.node.driver_fcn = timed_driver;
  static uint64_t ends[3];
  boot_with_client(chip, node, [](npa_client* c) {
    npa_resource_internal* in = node.handle()->_internal;
    const uint64_t before = in->count;
    const npa_resource_state steps[] = {300, 100, 500};
    for (int i = 0; i < 3; ++i) {
      npa_issue_scalar_request(c, steps[i]);
      ends[i] = sim::Chip::current().clock().now();
    }
    EXPECT_EQ(in->count - before, 3u);
    EXPECT_GE(in->min_duration, 100u);
    EXPECT_LT(in->min_duration, 300u);
    EXPECT_GE(in->max_duration, 500u);
    EXPECT_LE(in->min_time, ends[1]);
    EXPECT_GT(in->min_time, ends[0]);
    EXPECT_LE(in->max_time, ends[2]);
    EXPECT_GT(in->max_time, ends[1]);
    EXPECT_GE(in->total, 900u);
    EXPECT_LT(in->total, 900u + 3 * 100u);
  });
}

// Cancelling ends the request like completing it, then tells the plug-in; an
// assigned state goes straight to the resource.
uint32_t g_cancels;
const npa_resource_plugin kCancelPlugin = {npa_max_plugin.update_fcn, NPA_CLIENT_REQUIRED, nullptr, nullptr, nullptr,
                                           [](npa_client*) { ++g_cancels; }};
FW_TEST(NpaRequests, CancelEndsTheRequestAndTellsThePlugin) {
  static TestNode node("/t/r", &kCancelPlugin, 50);
  boot_with_client(chip, node, [](npa_client* c) {
    npa_issue_scalar_request(c, 9);
    npa_cancel_request(c);
    EXPECT_EQ(node.handle()->active_state, 0u);
    EXPECT_EQ(g_cancels, 1u);
    npa_assign_resource_state(node.handle(), 40);
    EXPECT_EQ(node.handle()->active_state, 40u);
    EXPECT_EQ(node.handle()->active_headroom, -50);
  });
  EXPECT_EQ(node.requests(), (std::vector<npa_resource_state>{9, 0}));
}

// The request log names the kind of request: required, suppressible, or custom for
// any other client type. A client name of 63 characters is taken.
FW_TEST(NpaRequests, TheRequestLogNamesTheKindOfRequest) {
  static TestNode node("/t/kinds", &npa_max_plugin);
  npa_test::boot(chip);
  on_core(chip, [] {
    npa_define_node(&node.node, nullptr, nullptr, nullptr);
    static const std::string longest(63, 'n');
    npa_client* r = npa_create_sync_client("/t/kinds", longest.c_str(), NPA_CLIENT_REQUIRED);
    ASSERT_NE(r, nullptr);
    npa_issue_scalar_request(r, 1);
    npa_client* s = npa_create_sync_client("/t/kinds", "s", NPA_CLIENT_SUPPRESSIBLE);
    npa_issue_scalar_request(s, 2);
    npa_issue_scalar_request(s, 4);
    npa_issue_scalar_request(npa_create_sync_client("/t/kinds", "i", NPA_CLIENT_RESERVED2), 3);
  });
  collect(chip);
  // One, two and one of each kind: a kind given to another client type shows.
  EXPECT_EQ(count_lines("npa_issue_required_request (handle: "), 1u);
  EXPECT_EQ(count_lines("npa_issue_suppressible_request (handle: "), 2u);
  EXPECT_EQ(count_lines("npa_issue_custom_request (handle: "), 1u);
}

// Completing or destroying a limit-max client releases its limit; completing a
// required client withdraws its request.
FW_TEST(NpaRequests, AnEndedLimitReleasesTheActiveMax) {
  static TestNode node("/t/r", &npa_max_plugin, 100);
  npa_test::boot(chip);
  on_core(chip, [] {
    npa_define_node(&node.node, nullptr, nullptr, nullptr);
    npa_client* req = npa_create_sync_client("/t/r", "req", NPA_CLIENT_REQUIRED);
    npa_client* lim = npa_create_sync_client("/t/r", "lim", NPA_CLIENT_LIMIT_MAX);
    ASSERT_NE(req, nullptr);
    ASSERT_NE(lim, nullptr);
    npa_resource* r = node.handle();
    npa_issue_scalar_request(req, 50);
    npa_issue_limit_max_request(lim, 30);
    EXPECT_EQ(r->active_max, 30u);
    EXPECT_EQ(r->active_state, 30u);
    npa_complete_request(lim);
    EXPECT_EQ(r->active_max, 100u);
    EXPECT_EQ(r->active_state, 50u);
    npa_issue_limit_max_request(lim, 20);
    EXPECT_EQ(r->active_max, 20u);
    npa_destroy_client(lim);
    EXPECT_EQ(r->active_max, 100u);
    EXPECT_EQ(r->active_state, 50u);
    EXPECT_EQ(r->clients, req);
    npa_complete_request(req);
    EXPECT_EQ(r->active_state, 0u);
    EXPECT_EQ(r->internal_state[0], 0u);
  });
}

// A plug-in refusing a client leaves no client behind and the resource usable.
uint32_t refuse_odd(npa_client*, uint32_t value, void*) { return value & 1 ? 7 : 0; }
const npa_resource_plugin kRefusingPlugin = {npa_max_plugin.update_fcn, NPA_CLIENT_REQUIRED, nullptr, nullptr, refuse_odd,
                                             nullptr};
FW_TEST(NpaRequests, AClientThePluginRefusesIsNotCreated) {
  static TestNode node("/t/picky", &kRefusingPlugin);
  npa_test::boot(chip);
  on_core(chip, [] {
    npa_define_node(&node.node, nullptr, nullptr, nullptr);
    EXPECT_EQ(npa_create_sync_client_ex("/t/picky", "odd", NPA_CLIENT_REQUIRED, 3, nullptr), nullptr);
    EXPECT_EQ(node.handle()->clients, nullptr);
  });
  on_core(chip, [] {
    npa_client* c = npa_create_sync_client_ex("/t/picky", "even", NPA_CLIENT_REQUIRED, 2, nullptr);
    ASSERT_NE(c, nullptr);
    npa_issue_scalar_request(c, 6);
    EXPECT_EQ(node.handle()->active_state, 6u);
  });
  collect(chip);
  EXPECT_EQ(count_lines("\tFAILED npa_new_client \"odd\": resource \"/t/picky\" failed client create (error_code: 7)"), 1u);
}

// Calls without their client or vector end in the fatal-error path.
struct FatalCase {
  const char* what;
  void (*call)();
  const char* message;
};
const FatalCase kFatalCases[] = {
    {"a vector request without its vector",
     [] {
       npa_client* c = npa_create_sync_client("/t/fatal", "v", NPA_CLIENT_VECTOR);
       npa_issue_vector_request(c, 2, nullptr);
     },
     "vector request argument is NULL"},
    {"attributes passed to no client",
     [] { npa_pass_request_attributes(npa_create_sync_client("/t/fatal", "c", NPA_CLIENT_REQUIRED), nullptr); },
     "client is NULL"},
    {"attributes passed from no client",
     [] { npa_pass_request_attributes(nullptr, npa_create_sync_client("/t/fatal", "c", NPA_CLIENT_REQUIRED)); },
     "client is NULL"},
};
const FatalCase* g_fatal;
void run_fatal_case(sim::Chip& chip) {
  static TestNode node("/t/fatal", &npa_identity_plugin, 4, NPA_RESOURCE_VECTOR_STATE);
  npa_test::boot(chip, [] {
    npa_define_node(&node.node, nullptr, nullptr, nullptr);
    g_fatal->call();
  });
  EXPECT_EQ(chip.halt().message, g_fatal->message);
}
TEST(NpaRequests, CallsWithoutTheirClientOrVectorAreFatal) {
  for (const FatalCase& c : kFatalCases) {
    SCOPED_TRACE(c.what);
    g_fatal = &c;
    sim::testing::run_isolated(run_fatal_case);
  }
}

// The plug-in's create hook sees every new client; an asynchronous client's callback
// gets code 0; a headroom that moves while the state stays clamped still reaches a
// watermark; a state equal to the active max can be assigned.
uint32_t g_created;
const npa_resource_plugin kCreatingPlugin = {npa_max_plugin.update_fcn, NPA_CLIENT_REQUIRED,
                                             [](npa_client*) { ++g_created; }, nullptr, nullptr, nullptr};
FW_TEST(NpaRequests, HooksCallbacksAndAClampedState) {
  static TestNode hooked("/t/hooked", &kCreatingPlugin, 10);
  npa_test::boot(chip);
  static std::vector<uint32_t> async_codes, marks;
  static npa_client *c, *a;
  on_core(chip, [] {
    c = define_with_client(hooked, "c");
    a = npa_create_async_client("/t/hooked", "a", NPA_CLIENT_REQUIRED,
                                [](void*, uint32_t code, void*, uint32_t) { async_codes.push_back(code); }, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(g_created, 2u);
    npa_event* e = npa_create_event("/t/hooked", "wm", NPA_TRIGGER_WATERMARK_EVENT,
                                    [](void*, uint32_t code, void*, uint32_t) { marks.push_back(code); }, nullptr);
    npa_set_event_watermarks(e, 3, -20);
  });
  on_core(chip, [] { npa_issue_scalar_request(c, 12); });  // state 10, headroom 2
  on_core(chip, [] { npa_issue_scalar_request(c, 14); });  // state 10, headroom 4
  EXPECT_EQ(marks, std::vector<uint32_t>{NPA_EVENT_HI_WATERMARK});
  on_core(chip, [] { npa_issue_scalar_request(a, 1); });
  EXPECT_EQ(async_codes, std::vector<uint32_t>{0});
  on_core(chip, [] {
    npa_assign_resource_state(hooked.handle(), 10);
    EXPECT_EQ(hooked.handle()->active_state, 10u);
  });
  EXPECT_FALSE(chip.core().halted());
}
