// The client framework from a firmware task against the test interface served by
// the modem's protocol peer (instance 2): lookup, init, synchronous and
// asynchronous requests, time-outs, a vanishing server, release and notifiers.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "../tests/test_service_v01.h"
#include "firmware_test.h"
#include "hxp_cci.h"
#include "hxp_ping_svc.h"
#include "ipc_router_test_support.h"
#include "memheap.h"
#include "peer_hxp.h"
#include "sys_heap.h"

namespace {

namespace hxp = sim::hxp;
constexpr uint32_t kModemPort = 0x60;
constexpr uint32_t kInstanceWord = 0x0201;  // IDL 1, instance 2

struct Fixture {
  ipc_router_test::Rig rig;
  std::unique_ptr<hxp::Service> svc;
  const hxp_service_object* obj = test_get_service_object_v01(1, 5, 5);
  hxp_os_params os{};

  explicit Fixture(sim::Chip& chip) : rig(ipc_router_test::boot(chip)) {
    svc = std::make_unique<hxp::Service>(*rig.rm, kModemPort, TEST_SERVICE_ID_V01, kInstanceWord);
    svc->on(TEST_FIXED_V01, [](const hxp::Message&) {
      return std::vector<hxp::Tlv>{{0x02, hxp::result(0, 0)}, {0x10, {'p', 'o', 'n', 'g'}}};
    });
    svc->advertise();
    rig.pump();
  }
  // Runs `work` on the firmware's component task (it may block until the peer serves).
  void on_task(std::function<void()> work) { rig.host->component(std::move(work)); }
  void serve() {
    svc->serve();
    rig.pump();
  }
  hxp_os_params* task_os() {
    os = {};
    os.tcb = oru_self();
    os.sig = 0x100;
    os.timer_sig = 0x200;
    return &os;
  }
  hxp_client_type init() {
    hxp_client_type c = 0;
    hxp_service_info info{};
    EXPECT_EQ(hxp_client_get_service_by_instance(obj, 2, &info), 0);
    EXPECT_EQ(hxp_client_init(&info, obj, nullptr, nullptr, task_os(), &c), 0);
    return c;
  }
};

test_ping_req_msg_v01 ping_req() {
  test_ping_req_msg_v01 r{};
  memcpy(r.ping, "ping", 4);
  return r;
}

}  // namespace

FW_TEST(HxpClient, FindsTheModemServiceAndPingsItSynchronously) {
  Fixture f(chip);
  uint32_t listed = 0, total = 0, cap = 4, first_instance = 0xFF;
  bool padding_set = false, untouched = false;
  std::set<uint32_t> instances;
  int32_t rc = 1;
  test_ping_resp_msg_v01 resp{};
  hxp_client_type c = 0;
  f.on_task([&] {
    hxp_service_info list[4];
    memset(list, 0xAB, sizeof list);  // the lookup fills every byte of an entry it lists
    hxp_client_get_service_list(f.obj, list, &cap, &total);
    listed = cap;
    for (uint32_t i = 0; i < cap; i++) {
      instances.insert(list[i].instance);
      if (list[i].reserved != 0) padding_set = true;
      for (int b = 8; b < 16; ++b)
        if (list[i].addr[b] != 0) padding_set = true;
    }
    // A list without its entry count has room for none: only the total is given.
    memset(list, 0xAB, sizeof list);
    uint32_t counted = 0;
    hxp_client_get_service_list(f.obj, list, nullptr, &counted);
    untouched = counted == 2 && list[0].instance == 0xAB && list[0].reserved == 0xAB;
    uint32_t one = 1, all = 0;
    hxp_client_get_service_list(f.obj, list, &one, &all);  // fewer entries than services
    first_instance = all == 2 && one == 1 ? list[0].instance : 0xFF;
    hxp_service_info any{};
    if (hxp_client_get_service_by_instance(f.obj, 0xFFFF, &any) != 0 || any.instance != first_instance)
      first_instance = 0xFE;
    c = f.init();
    test_ping_req_msg_v01 req = ping_req();
    rc = hxp_client_send_msg_sync(c, TEST_FIXED_V01, &req, sizeof req, &resp, sizeof resp, 0);
  });
  // The firmware's own ping service (instance 0) and the modem's (instance 2).
  EXPECT_EQ(total, 2u);
  EXPECT_EQ(listed, 2u);
  EXPECT_EQ(instances, (std::set<uint32_t>{0, 2}));
  EXPECT_FALSE(padding_set);  // the zero byte and the unused address bytes
  EXPECT_TRUE(untouched);
  EXPECT_LT(first_instance, 0xFEu);  // 0xFFFF takes the first listed
  EXPECT_NE(c, 0u);
  f.serve();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(resp.pong_valid, 1);
  EXPECT_EQ(std::string(resp.pong, 4), "pong");
  ASSERT_EQ(f.svc->requests.size(), 1u);
  EXPECT_EQ(f.svc->requests[0].find(0x01)->value, std::vector<uint8_t>({'p', 'i', 'n', 'g'}));
  EXPECT_TRUE(f.svc->faults.empty());
}

// The router transport's lookup with a room but no array (or neither) counts the
// servers and fills nothing. The ping service is not registered again without OS
// parameters.
FW_TEST(HxpClient, RouterLookupWithoutAnArrayOnlyCounts) {
  Fixture f(chip);
  static uint32_t counted[2], room, again = 9;
  f.on_task([] {
    again = hxp_ping_svc_register(nullptr);
    room = 4;
    counted[0] = hxp_client_ipc_router_ops.lookup(nullptr, 0, TEST_SERVICE_ID_V01, 1, &room, nullptr);
    counted[1] = hxp_client_ipc_router_ops.lookup(nullptr, 0, TEST_SERVICE_ID_V01, 1, nullptr, nullptr);
  });
  EXPECT_EQ(counted[0], 2u);  // the firmware's own ping service and the modem's
  EXPECT_EQ(counted[1], 2u);
  EXPECT_EQ(room, 0u);
  EXPECT_EQ(again, 0u);
  EXPECT_FALSE(chip.core().halted());
}

FW_TEST(HxpClient, TimeOutGivesMinusThreeAndTheLateResponseIsDropped) {
  Fixture f(chip);
  int32_t rc = 1, second = 1;
  test_ping_resp_msg_v01 resp{};
  f.on_task([&] {
    hxp_client_type c = f.init();
    test_ping_req_msg_v01 req = ping_req();
    rc = hxp_client_send_msg_sync(c, TEST_FIXED_V01, &req, sizeof req, &resp, sizeof resp, 50);
    second = hxp_client_send_msg_sync(c, TEST_FIXED_V01, &req, 3, &resp, sizeof resp, 50);
  });
  EXPECT_EQ(rc, HXP_TIMEOUT_ERR);
  EXPECT_EQ(second, HXP_CLIENT_PARAM_ERR);  // request length is not the structure's
  f.serve();                                // the late answer
  EXPECT_EQ(resp.pong_valid, 0);
}

namespace {
std::vector<std::string> g_calls;
}

FW_TEST(HxpClient, ServerGoneFailsTheWaiterAndReportsToTheErrorCallback) {
  Fixture f(chip);
  int32_t rc = 1, late_rc = 1, after = 1;
  test_ping_resp_msg_v01 resp{};
  hxp_client_type c = 0, d = 0;
  f.on_task([&] {
    c = f.init();
    hxp_client_register_error_cb(c, [](hxp_client_type, void*) { g_calls.push_back("error c"); }, nullptr);
    d = f.init();
    test_ping_req_msg_v01 req = ping_req();
    rc = hxp_client_send_msg_sync(c, TEST_FIXED_V01, &req, sizeof req, &resp, sizeof resp, 0);
  });
  f.svc->withdraw();
  f.rig.pump();
  EXPECT_EQ(rc, HXP_SERVICE_ERR);
  EXPECT_EQ(g_calls, std::vector<std::string>{"error c"});
  f.on_task([&] {
    // Registered after the server went: called back at once.
    late_rc = hxp_client_register_error_cb(d, [](hxp_client_type, void*) { g_calls.push_back("error d"); }, nullptr);
    test_ping_req_msg_v01 req = ping_req();
    after = hxp_client_send_msg_sync(c, TEST_FIXED_V01, &req, sizeof req, &resp, sizeof resp, 0);
  });
  EXPECT_EQ(late_rc, HXP_SERVICE_ERR);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"error c", "error d"}));
  EXPECT_EQ(after, HXP_SERVICE_ERR);
}

FW_TEST(HxpClient, ReleaseFailsAsyncRequestsFirstAndReleaseAsyncCallsBackAtTheClose) {
  Fixture f(chip);
  static test_ping_resp_msg_v01 resp{};
  int32_t release_rc = 1, async_rc = 1;
  static mem_heap_totals_type before{}, after{};
  f.on_task([&] {
    mem_heap_get_totals(&sys_mem_heap, &before);
    hxp_client_type c = f.init();
    test_ping_req_msg_v01 req = ping_req();
    hxp_txn_handle txn = nullptr;
    hxp_client_send_msg_async(
        c, TEST_FIXED_V01, &req, sizeof req, &resp, sizeof resp,
        [](hxp_client_type, uint32_t, void*, uint32_t len, void*, int32_t r) {
          g_calls.push_back("async " + std::to_string(r) + " length " + std::to_string(len));
        },
        nullptr, &txn);
    release_rc = hxp_client_release(c);
    g_calls.push_back("released");
    hxp_client_type d = f.init();
    async_rc = hxp_client_release_async(d, [](void*) { g_calls.push_back("async release done"); }, nullptr);
    g_calls.push_back("release_async returned");
    mem_heap_get_totals(&sys_mem_heap, &after);
  });
  EXPECT_EQ(release_rc, 0);
  EXPECT_EQ(async_rc, 0);
  // Both clients and their transport ports gave back every block they took.
  EXPECT_EQ(after.used_blocks, before.used_blocks);
  EXPECT_EQ(after.used_bytes, before.used_bytes);
  // The router closes a port at once: the close (and its callback) happens inside the call.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"async -1 length 0", "released", "async release done",
                                               "release_async returned"}));
}

FW_TEST(HxpClient, RawRequestsAndDeletedAsyncTransactions) {
  Fixture f(chip);
  static uint8_t raw[64];
  static uint8_t async_raw[64];
  uint32_t raw_len = 0;
  int32_t rc = 1, del = 1, del_again = 1;
  bool async_called = false;
  static bool* called = &async_called;
  f.on_task([&] {
    hxp_client_type c = f.init();
    hxp_txn_handle txn = nullptr;
    const uint8_t body[] = {0x01, 0x04, 0x00, 'p', 'i', 'n', 'g'};
    hxp_client_send_raw_msg_async(
        c, TEST_FIXED_V01, body, sizeof body, async_raw, sizeof async_raw,
        [](hxp_client_type, uint32_t, void*, uint32_t, void*, int32_t) { *called = true; }, nullptr, &txn);
    del = hxp_client_delete_async_txn(c, txn);
    del_again = hxp_client_delete_async_txn(c, txn);
    rc = hxp_client_send_raw_msg_sync(c, TEST_FIXED_V01, body, sizeof body, raw, sizeof raw, &raw_len, 0);
  });
  EXPECT_EQ(del, 0);
  EXPECT_EQ(del_again, HXP_CLIENT_TXN_NOT_FOUND);
  f.serve();
  EXPECT_EQ(rc, 0);
  std::vector<uint8_t> expected = {0x02, 0x04, 0x00, 0, 0, 0, 0, 0x10, 0x04, 0x00, 'p', 'o', 'n', 'g'};
  EXPECT_EQ(std::vector<uint8_t>(raw, raw + raw_len), expected);
  EXPECT_FALSE(async_called);
  // The header's length is 16 bits: a raw body of 0xFFFF bytes is sent, one more is refused.
  static std::vector<uint8_t> big(0x10000, 0x5A);
  int32_t longest = 1, too_long = 1;
  f.on_task([&] {
    hxp_client_type c = f.init();
    hxp_txn_handle txn = nullptr;
    too_long = hxp_client_send_raw_msg_async(c, TEST_FIXED_V01, big.data(), 0x10000, async_raw, sizeof async_raw,
                                             nullptr, nullptr, &txn);
    longest = hxp_client_send_raw_msg_async(c, TEST_FIXED_V01, big.data(), 0xFFFF, async_raw, sizeof async_raw,
                                            nullptr, nullptr, &txn);
    if (longest == 0) hxp_client_delete_async_txn(c, txn);
  });
  EXPECT_EQ(too_long, HXP_CLIENT_PARAM_ERR);
  EXPECT_EQ(longest, 0);
}

FW_TEST(HxpClient, ConnectInstanceWaitsForTheServiceToComeUp) {
  Fixture f(chip);
  f.svc->withdraw();
  f.rig.pump();
  int32_t rc = 1;
  hxp_client_type c = 0;
  f.on_task([&] { rc = hxp_client_connect_instance(f.obj, 2, nullptr, nullptr, f.task_os(), 0, &c); });
  EXPECT_EQ(rc, 1);  // still waiting
  f.svc->advertise();
  f.rig.pump();
  EXPECT_EQ(rc, 0);
  EXPECT_NE(c, 0u);
}

// A notifier made while the service is already known sets the caller's signal at
// once. With a time-out, waiting for an instance that never comes ends with -3 when
// the time is up, and the notifier made for the wait is released again.
FW_TEST(HxpClient, ConnectInstanceTimesOutAndReleasesItsNotifier) {
  Fixture f(chip);
  int32_t made = 1;
  uint32_t signalled = 0;
  f.on_task([&] {
    hxp_os_params* os = f.task_os();
    oru_clr_sigs(os->tcb, os->sig);
    hxp_client_type n = 0;
    made = hxp_client_notifier_init(f.obj, os, &n);
    signalled = oru_get_sigs(os->tcb) & os->sig;
    oru_clr_sigs(os->tcb, os->sig);
    hxp_client_release(n);
  });
  EXPECT_EQ(made, 0);
  EXPECT_EQ(signalled, 0x100u);

  f.svc->withdraw();
  f.rig.pump();
  static mem_heap_totals_type before{}, after{};
  int32_t rc = 1;
  hxp_client_type c = 0;
  uint64_t waited_ms = 0;
  f.on_task([&] {
    mem_heap_get_totals(&sys_mem_heap, &before);
    const uint64_t t0 = chip.clock().now();
    rc = hxp_client_connect_instance(f.obj, 2, nullptr, nullptr, f.task_os(), 200, &c);
    waited_ms = (chip.clock().now() - t0) * 1000 / sim::Clock::kTicksPerSecond;
    mem_heap_get_totals(&sys_mem_heap, &after);
  });
  EXPECT_EQ(rc, HXP_TIMEOUT_ERR);
  EXPECT_EQ(c, 0u);
  EXPECT_GE(waited_ms, 200u);
  EXPECT_LT(waited_ms, 250u);
  EXPECT_EQ(after.used_blocks, before.used_blocks);
  EXPECT_EQ(after.used_bytes, before.used_bytes);
}

// An indication of the bare 7-byte header (no body) reaches the indication callback
// with a null body of length 0.
FW_TEST(HxpClient, HeaderOnlyIndicationReachesTheCallbackWithoutABody) {
  Fixture f(chip);
  static std::vector<std::string> seen;
  seen.clear();
  static hxp_client_type c = 0;
  c = 0;
  int32_t rc = 1;
  f.on_task([&] {
    hxp_service_info info{};
    ASSERT_EQ(hxp_client_get_service_by_instance(f.obj, 2, &info), 0);
    ASSERT_EQ(hxp_client_init(&info, f.obj,
                              [](hxp_client_type, uint32_t msg_id, void* ind, uint32_t len, void*) {
                                seen.push_back(std::to_string(msg_id) + (ind ? " body " : " null ") +
                                               std::to_string(len));
                              },
                              nullptr, f.task_os(), &c),
              0);
    test_ping_req_msg_v01 req = ping_req();
    test_ping_resp_msg_v01 resp{};
    rc = hxp_client_send_msg_sync(c, TEST_FIXED_V01, &req, sizeof req, &resp, sizeof resp, 0);
  });
  f.serve();
  EXPECT_EQ(rc, 0);
  ASSERT_FALSE(f.svc->requests.empty());
  const hxp::Message& asked = f.svc->requests.back();
  f.svc->indicate(asked.src_node, asked.src_port, TEST_FIXED_V01, {});
  f.rig.pump();
  EXPECT_EQ(seen, (std::vector<std::string>{std::to_string(TEST_FIXED_V01) + " null 0"}));
}

// The server's fifth response in a row asks for confirmation: the client port answers
// that one with a single resume, and later responses still arrive.
FW_TEST(HxpClient, TheFifthResponseInARowIsAnsweredWithOneResume) {
  Fixture f(chip);
  static int32_t results[6];
  static test_ping_resp_msg_v01 resp[6];
  static hxp_client_type c = 0;
  c = 0;
  for (int32_t& r : results) r = 99;
  auto ask = [&f](int from, int to) {
    f.on_task([&f, from, to] {
      if (!c) c = f.init();
      for (int i = from; i < to; ++i) {
        test_ping_req_msg_v01 req = ping_req();
        hxp_txn_handle txn = nullptr;
        hxp_client_send_msg_async(
            c, TEST_FIXED_V01, &req, sizeof req, &resp[i], sizeof resp[i],
            [](hxp_client_type, uint32_t, void*, uint32_t, void* data, int32_t r) {
              results[reinterpret_cast<intptr_t>(data)] = r;
            },
            reinterpret_cast<void*>(static_cast<intptr_t>(i)), &txn);
      }
    });
    f.serve();
  };
  const size_t resumes = f.rig.rm->controls(sim::RouterPeer::kResumeTx).size();
  ask(0, 4);
  EXPECT_EQ(f.rig.rm->controls(sim::RouterPeer::kResumeTx).size(), resumes);
  ask(4, 5);
  EXPECT_EQ(f.rig.rm->controls(sim::RouterPeer::kResumeTx).size(), resumes + 1);
  // The last exchange gives back every block it took (the received packet too).
  static mem_heap_totals_type before{}, after{};
  f.on_task([] { mem_heap_get_totals(&sys_mem_heap, &before); });
  ask(5, 6);
  f.on_task([] { mem_heap_get_totals(&sys_mem_heap, &after); });
  EXPECT_EQ(after.used_blocks, before.used_blocks);
  EXPECT_EQ(after.used_bytes, before.used_bytes);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(results[i], 0) << i;
    EXPECT_EQ(std::string(resp[i].pong, 4), "pong") << i;
  }
  EXPECT_TRUE(f.svc->faults.empty());
}

// While every write token towards the server is in use the transport reports busy:
// later requests wait in the client's queue and go out once the server resumes.
FW_TEST(HxpClient, RequestsWaitWhileTheServersTokensAreInUse) {
  Fixture f(chip);
  f.rig.rm->hold_resumes(true);
  static int32_t results[7], sent[7];
  static test_ping_resp_msg_v01 resp[7];
  for (int i = 0; i < 7; ++i) results[i] = sent[i] = 99;
  f.on_task([&f] {
    hxp_client_type c = f.init();
    for (int i = 0; i < 7; ++i) {
      test_ping_req_msg_v01 req = ping_req();
      hxp_txn_handle txn = nullptr;
      sent[i] = hxp_client_send_msg_async(
          c, TEST_FIXED_V01, &req, sizeof req, &resp[i], sizeof resp[i],
          [](hxp_client_type, uint32_t, void*, uint32_t, void* data, int32_t r) {
            results[reinterpret_cast<intptr_t>(data)] = r;
          },
          reinterpret_cast<void*>(static_cast<intptr_t>(i)), &txn);
    }
  });
  f.serve();
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(sent[i], 0) << i;
    EXPECT_EQ(results[i], i < 5 ? 0 : 99) << i;  // five tokens: two requests wait
  }
  EXPECT_EQ(f.svc->requests.size(), 5u);
  f.rig.rm->hold_resumes(false);
  f.rig.pump();
  f.serve();
  for (int i = 0; i < 7; ++i) EXPECT_EQ(results[i], 0) << i;
  EXPECT_EQ(f.svc->requests.size(), 7u);
  EXPECT_TRUE(f.svc->faults.empty());
}
