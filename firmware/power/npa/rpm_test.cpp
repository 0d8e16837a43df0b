// The RPM client and remote resources, seen from the resource-power processor
// peer: what reaches it per set, the acknowledgement rules, polling mode, and the
// packets the firmware refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "firmware_test.h"
#include "rpm_test_support.h"

namespace {

using rpm_test::count_rpm;
using rpm_test::kKHz;
using rpm_test::kMax;
using rpm_test::kTst0;

// The ids of the messages sent after the boot's initial votes.
std::vector<uint32_t> ids(const sim::RpmPeer& rpm) {
  std::vector<uint32_t> v;
  for (size_t i = rpm_test::boot_messages(); i < rpm.messages().size(); ++i) v.push_back(rpm.messages()[i].msg_id);
  return v;
}

kvp* one_key(uint32_t value) {
  static kvp* k = kvp_create(16);
  kvp_clear(k);
  kvp_put(k, kKHz, 4, &value);
  return k;
}

// A remote resource of type kTst0 and id `id` under the max plug-in, on the RPM
// protocol; `driver` is one of the reserved driver values. Kept in a static: the
// definition points at its own remote name.
struct RemoteTst0 {
  uint32_t name[2];
  npa_remote_resource_definition def;
  RemoteTst0(const char* local, uint32_t id, npa_resource_driver_fcn driver, const char* units, npa_resource_state max)
      : name{kTst0, id}, def{local, name, "/protocol/rpm/rpm", &npa_max_plugin, driver, units, max, 0, nullptr} {}
  RemoteTst0(const RemoteTst0&) = delete;
  RemoteTst0& operator=(const RemoteTst0&) = delete;
};

}  // namespace

FW_TEST(Rpm, BootOpensThePortAndDefinesTheProtocols) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  EXPECT_TRUE(rpm.is_open());
  host.component([] {
    EXPECT_NE(npa_find_resource("/init/rpm"), nullptr);
    EXPECT_NE(npa_find_resource("/protocol/rpm/rpm"), nullptr);
    EXPECT_NE(npa_find_resource("/protocol/rpm/polling_mode"), nullptr);
    EXPECT_TRUE(rpm_is_up());
  });
  // The boot's requests (the power manager's among them) wrap the 8 KB "RPMMasterLog",
  // so its port-up line is gone by now: rpm_is_up above is the check.
}

// The channel lives in the resource-power processor's message RAM at the fixed
// places both its images use: the firmware found it through the secondary region.
FW_TEST(Rpm, ChannelLivesAtTheMessageRamsFixedAddresses) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  auto word = [&](uint32_t address) { return sim::smem::ld32(static_cast<uint8_t*>(chip.memory().to_host(address, 4))); };
  EXPECT_EQ(word(0xFC429E00), uint32_t{sim::smem::kOpened});  // this processor's half
  EXPECT_EQ(word(0xFC429E2C), uint32_t{sim::smem::kOpened});  // the peer's half
  EXPECT_GT(word(0xFC429E00 + 0x28), 0u);                     // the boot's votes were written
  // The peer received requests through the FIFO and acknowledged them through its own.
  EXPECT_GT(rpm.messages().size(), 0u);
  EXPECT_GT(word(0xFC429E2C + 0x28), 0u);
  EXPECT_EQ(word(0xFC429E00 + 0x24), word(0xFC429E00 + 0x28));  // the peer read all of it
}

FW_TEST(Rpm, RemoteMaxResourceVotesTheLargestRequest) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  static npa_client *low, *high;
  host.component([] {
    npa_remote_define_resource(&rpm_test::tst0(), 0, nullptr, nullptr);
    low = npa_create_sync_client("/t/remote", "low", NPA_CLIENT_REQUIRED);
    high = npa_create_sync_client("/t/remote", "high", NPA_CLIENT_REQUIRED);
    ASSERT_NE(high, nullptr);
    npa_issue_scalar_request(low, 3);
    npa_issue_scalar_request(high, 5);
  });
  EXPECT_EQ(rpm.state(0, kTst0, 3, kKHz), 5u);
  EXPECT_EQ(rpm.state(0, kTst0, 3, kMax), 1000u);
  // The first post at creation is never skipped, even with the initial state.
  ASSERT_FALSE(rpm.messages().empty());
  EXPECT_EQ(rpm.messages()[0].entries.size(), 2u);
  host.component([] { npa_complete_request(high); });
  EXPECT_EQ(rpm.state(0, kTst0, 3, kKHz), 3u);
  EXPECT_FALSE(rpm.has_resource(1, kTst0, 3));
}

FW_TEST(Rpm, SuppressibleRaiseLeavesTheSleepSetAtTheRequiredPart) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  static npa_client *req, *sup;
  host.component([] {
    npa_remote_define_resource(&rpm_test::tst0(), 0, nullptr, nullptr);
    req = npa_create_sync_client("/t/remote", "req", NPA_CLIENT_REQUIRED);
    sup = npa_create_sync_client("/t/remote", "sup", NPA_CLIENT_SUPPRESSIBLE);
    npa_issue_scalar_request(req, 2);
    npa_issue_scalar_request(sup, 5);
  });
  EXPECT_EQ(rpm.state(0, kTst0, 3, kKHz), 5u);
  EXPECT_FALSE(rpm.has_resource(1, kTst0, 3));  // recorded, not sent
  host.component([] { EXPECT_NE(rpm_force_sync(RPM_SLEEP_SET), 0u); });
  EXPECT_EQ(rpm.state(1, kTst0, 3, kKHz), 2u);
  const size_t before = rpm.messages().size();
  host.component([] { npa_complete_request(sup); });  // the parts agree again
  EXPECT_EQ(rpm.state(0, kTst0, 3, kKHz), 2u);
  EXPECT_FALSE(rpm.has_resource(1, kTst0, 3));
  ASSERT_EQ(rpm.messages().size(), before + 2);
  EXPECT_EQ(rpm.messages().back().set, 1u);
  EXPECT_EQ(rpm.messages().back().data_length, 0u);
  rpm_test::collect(host);
  EXPECT_EQ(npa_test::count_lines("npa_rpm_resource_driver:invalidate_ss (resource: \"/t/remote\") (handle: 0x"), 1u);
  // Invalidated, the sleep set is posted again by the next suppressible raise.
  host.component([] {
    npa_issue_scalar_request(sup, 6);
    EXPECT_NE(rpm_force_sync(RPM_SLEEP_SET), 0u);
  });
  EXPECT_EQ(rpm.state(0, kTst0, 3, kKHz), 6u);
  EXPECT_EQ(rpm.state(1, kTst0, 3, kKHz), 2u);
}

// With the sleep set apart from the active one, a suppressible change leaves the
// sleep set alone and a required change moves it to the new required part.
FW_TEST(Rpm, ARequiredChangeMovesTheSleepSetAlong) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  static npa_client *req, *sup;
  host.component([] {
    npa_remote_define_resource(&rpm_test::tst0(), 0, nullptr, nullptr);
    req = npa_create_sync_client("/t/remote", "req", NPA_CLIENT_REQUIRED);
    sup = npa_create_sync_client("/t/remote", "sup", NPA_CLIENT_SUPPRESSIBLE);
    npa_issue_scalar_request(req, 2);
    npa_issue_scalar_request(sup, 5);
    npa_issue_scalar_request(sup, 7);
    npa_issue_scalar_request(req, 3);
    EXPECT_NE(rpm_force_sync(RPM_SLEEP_SET), 0u);
  });
  EXPECT_EQ(rpm.state(0, kTst0, 3, kKHz), 7u);
  EXPECT_EQ(rpm.state(1, kTst0, 3, kKHz), 3u);
}

// Each set keeps its own sent value: a sleep-set value equal to the active value
// sent before is still sent to the sleep set.
FW_TEST(Rpm, ASleepValueEqualToTheActiveOneIsStillSent) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    EXPECT_NE(rpm_post_request(RPM_ACTIVE_SET, kTst0, 0x33, one_key(4)), 0u);
    EXPECT_EQ(rpm_post_request(RPM_SLEEP_SET, kTst0, 0x33, one_key(4)), 0u);  // recorded
    EXPECT_NE(rpm_force_sync(RPM_SLEEP_SET), 0u);
  });
  EXPECT_EQ(rpm.state(0, kTst0, 0x33, kKHz), 4u);
  EXPECT_EQ(rpm.state(1, kTst0, 0x33, kKHz), 4u);
}

FW_TEST(Rpm, PostsPerSetAsRecordedOrSent) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t first, second, sleep_post, flushed;
  host.component([] {
    first = rpm_post_request(RPM_ACTIVE_SET, kTst0, 7, one_key(4));
    second = rpm_post_request(RPM_ACTIVE_SET, kTst0, 7, one_key(4));
    sleep_post = rpm_post_request(RPM_SLEEP_SET, kTst0, 7, one_key(1));
  });
  EXPECT_NE(first, 0u);
  EXPECT_EQ(second, 0u);  // the same value twice: one message
  EXPECT_EQ(sleep_post, 0u);
  EXPECT_EQ(rpm.messages().size(), rpm_test::boot_messages() + 1);
  EXPECT_FALSE(rpm.has_resource(1, kTst0, 7));
  host.component([] { flushed = rpm_force_sync(RPM_SLEEP_SET); });
  EXPECT_NE(flushed, 0u);
  EXPECT_EQ(rpm.state(1, kTst0, 7, kKHz), 1u);
  host.component([] { EXPECT_NE(rpm_post_request(RPM_ACTIVE_SET, kTst0, 7, nullptr), 0u); });
  EXPECT_EQ(rpm.messages().back().data_length, 0u);
  EXPECT_FALSE(rpm.has_resource(0, kTst0, 7));
  EXPECT_TRUE(rpm.log().empty());
}

FW_TEST(Rpm, AtMostTwoActiveMessagesInFlight) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  rpm.hold_acks(true);
  static uint32_t id[3];
  host.component([] {
    for (uint32_t i = 0; i < 3; ++i) id[i] = rpm_post_request(RPM_ACTIVE_SET, kTst0, 9, one_key(10 + i));
  });
  EXPECT_EQ(ids(rpm), (std::vector<uint32_t>{id[0], id[1]}));
  rpm.ack(id[1]);  // out of order: the oldest is still in flight
  chip.run_until_idle();
  EXPECT_EQ(ids(rpm), (std::vector<uint32_t>{id[0], id[1], id[2]}));
  EXPECT_EQ(rpm.state(0, kTst0, 9, kKHz), 12u);
  rpm.ack(id[0]);
  rpm.ack(id[2]);
  chip.run_until_idle();
  host.component([] { EXPECT_TRUE(rpm_is_mq_empty()); });
  rpm_test::collect(host);
  EXPECT_EQ(count_rpm("rpm_holding_message (resource: 0x30747374) (id: 0x00000009)"), 1u);
}

FW_TEST(Rpm, ErrorAcknowledgementReleasesTheBarrierWithMinusOne) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  rpm.hold_acks(true);
  static uint32_t id;
  static int32_t result = 99;
  host.component([] {
    id = rpm_post_request(RPM_ACTIVE_SET, kTst0, 5, one_key(8));
    result = rpm_barrier(id);
  });
  EXPECT_EQ(result, 99);  // waiting
  rpm.ack_with_error(id, "refused");
  chip.run_until_idle();
  EXPECT_EQ(result, -1);
  host.component([] {
    EXPECT_EQ(rpm_barrier(id), -1);                                      // still known as refused
    EXPECT_EQ(rpm_post_request(RPM_ACTIVE_SET, kTst0, 5, one_key(8)), 0u);  // recorded as sent
  });
  rpm_test::collect(host);
  EXPECT_EQ(count_rpm("rpm_wire_error (msg_id: 0x"), 1u);
  EXPECT_EQ(count_rpm("(error: \"refused\")"), 1u);
}

FW_TEST(Rpm, FireAndForgetReturnsBeforeTheAckAndWaitsInTheEventThread) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  static npa_client* c;
  static bool returned;
  // The boot's own fire-and-forget requests (the bus configuration's) came before.
  rpm_test::collect(host);
  const size_t barriers = npa_test::count_lines("npa_rpm_do_deferred_barrier (msg_id: 0x");
  const size_t waits = count_rpm("rpm_msg_wait (msg_id: 0x");
  host.component([] {
    npa_remote_define_resource(&rpm_test::tst0(), 0, nullptr, nullptr);
    c = npa_create_sync_client("/t/remote", "ff", NPA_CLIENT_REQUIRED);
  });
  rpm.hold_acks(true);
  host.component([] {
    npa_set_request_attribute(c, NPA_REQUEST_FIRE_AND_FORGET);
    npa_issue_scalar_request(c, 7);
    returned = true;
  });
  EXPECT_TRUE(returned);
  ASSERT_EQ(rpm.held().size(), 1u);
  rpm.ack(rpm.held()[0]);
  chip.run_until_idle();
  rpm_test::collect(host);
  EXPECT_EQ(npa_test::count_lines("npa_rpm_do_deferred_barrier (msg_id: 0x") - barriers, 1u);
  EXPECT_EQ(count_rpm("rpm_msg_wait (msg_id: 0x") - waits, 2u);  // the creation's post, then the deferred one
}

FW_TEST(Rpm, PollingModeChurnsThePortInTheRequestingTask) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  static npa_client *c, *polling;
  rpm_test::collect(host);
  const size_t barriers = npa_test::count_lines("npa_rpm_do_deferred_barrier");
  host.component([] {
    npa_remote_define_resource(&rpm_test::tst0(), 0, nullptr, nullptr);
    c = npa_create_sync_client("/t/remote", "c", NPA_CLIENT_REQUIRED);
    polling = npa_create_sync_client("/protocol/rpm/polling_mode", "poll", NPA_CLIENT_REQUIRED);
    npa_issue_scalar_request(polling, 1);
    npa_set_request_attribute(c, NPA_REQUEST_FIRE_AND_FORGET);
    npa_issue_scalar_request(c, 4);
  });
  EXPECT_EQ(rpm.state(0, kTst0, 3, kKHz), 4u);
  // Held for 50 ms of virtual time, while the requesting task churns the port.
  rpm.hold_acks(true);
  rpm.ack_held_after(19200 * 50);
  static uint64_t started, finished;
  started = chip.clock().now();
  host.component([] {
    npa_issue_scalar_request(c, 6);
    finished = sim::Chip::current().clock().now();
  });
  EXPECT_EQ(rpm.state(0, kTst0, 3, kKHz), 6u);
  EXPECT_GE(finished - started, 19200u * 50);
  EXPECT_TRUE(rpm.held().empty());
  rpm_test::collect(host);
  EXPECT_EQ(npa_test::count_lines("npa_rpm_do_deferred_barrier"), barriers);
  EXPECT_GE(count_rpm("\tchurning (msg_id: 0x"), 1u);
}

FW_TEST(Rpm, MessageIdsWrapPastZero) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    rpm_mq_set_next_id(0xFFFFFFFFu);
    rpm_post_request(RPM_ACTIVE_SET, kTst0, 1, one_key(1));
    rpm_post_request(RPM_ACTIVE_SET, kTst0, 1, one_key(2));
  });
  EXPECT_EQ(ids(rpm), (std::vector<uint32_t>{0xFFFFFFFFu, 1u}));
}

FW_TEST(Rpm, VotesMadeBeforeThePortOpensAreSentWhenItOpens) {
  sim::RpmPeer& rpm = rpm_test::boot(chip, false);
  diag_test::Host host(chip);
  host.component([] {
    EXPECT_FALSE(rpm_is_up());
    rpm_post_request(RPM_ACTIVE_SET, kTst0, 2, one_key(33));
  });
  EXPECT_TRUE(rpm.messages().empty());
  rpm.open();
  chip.run_until_idle();
  EXPECT_EQ(rpm.state(0, kTst0, 2, kKHz), 33u);
  rpm_test::collect(host);
  EXPECT_GE(count_rpm("rpm_message_autocomplete (rpm_is_up: no) (override: clear)"), 1u);
  EXPECT_GE(count_rpm("rpm_dropped_message (msg_id: 0x"), 1u);
  host.component([] { EXPECT_GE(rpm_stats.dropped_messages, 1u); });
}

namespace {
std::vector<uint8_t> packet(uint32_t service, const std::vector<uint32_t>& words) {
  std::vector<uint8_t> p;
  auto put = [&](uint32_t w) {
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(w >> (8 * i)));
  };
  put(service);
  put(static_cast<uint32_t>(words.size() * 4));
  for (uint32_t w : words) put(w);
  return p;
}
}  // namespace

FW_TEST(Rpm, BadPacketsFromThePeerAreLoggedAndDropped) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  struct Bad {
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  std::vector<Bad> bad = {
      {std::vector<uint8_t>(65, 0x41), "packet over 64 bytes"},
      {packet(0x12345678, {sim::RpmPeer::kMsgKey, 4, 1}), "unknown service"},
      {packet(sim::RpmPeer::kReq, {0x11111111, 4, 1}), "invalid packet"},
      {packet(sim::RpmPeer::kReq, {sim::RpmPeer::kMsgKey, 40, 1}), "truncated entry"},
      {packet(sim::RpmPeer::kReq, {sim::RpmPeer::kMsgKey, 4, 0x777}), "acknowledgement of no message in flight"},
      {{1, 2, 3}, "malformed packet"},
  };
  for (const Bad& b : bad) rpm.send_raw(b.bytes);
  chip.run_until_idle();
  EXPECT_FALSE(chip.core().halted());
  host.component([] { EXPECT_NE(rpm_post_request(RPM_ACTIVE_SET, kTst0, 4, one_key(5)), 0u); });
  EXPECT_EQ(rpm.state(0, kTst0, 4, kKHz), 5u);
  rpm_test::collect(host);
  for (const Bad& b : bad) EXPECT_EQ(count_rpm(std::string("rpm_wire_error (error: \"") + b.reason + "\")"), 1u) << b.reason;
}

FW_TEST(Rpm, RandomPacketsNeverStopTheFirmware) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> p(1 + rng() % 70);
    for (auto& b : p) b = static_cast<uint8_t>(rng());
    if (p.size() >= 8 && rng() % 2) {
      const uint32_t svc = sim::RpmPeer::kReq, len = static_cast<uint32_t>(p.size() - 8 - rng() % 3);
      std::memcpy(p.data(), &svc, 4);
      std::memcpy(p.data() + 4, &len, 4);
    }
    rpm.send_raw(p);
    if (round % 20 == 0) chip.run_until_idle();
  }
  chip.run_until_idle();
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  host.component([] { EXPECT_NE(rpm_post_request(RPM_ACTIVE_SET, kTst0, 6, one_key(9)), 0u); });
  EXPECT_EQ(rpm.state(0, kTst0, 6, kKHz), 9u);
}

FW_TEST(Rpm, TransactionWaitsOnceAtItsEndForTheLastMessage) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  static npa_client* c;
  static npa_transaction* t;
  static bool ended;
  rpm_test::collect(host);  // the log so far holds the boot's own remote resources
  npa_test::npa_log_lines().clear();
  host.component([] {
    npa_remote_define_resource(&rpm_test::tst0(), 0, nullptr, nullptr);
    c = npa_create_sync_client("/t/remote", "c", NPA_CLIENT_REQUIRED);
    static const char* names[] = {"/t/remote"};
    t = npa_define_transaction("remote", 0, 1, names);
  });
  rpm.hold_acks(true);
  host.component([] {
    npa_begin_transaction(t);
    npa_issue_scalar_request(c, 7);  // posted, not waited for
    npa_end_transaction(t);          // waits here
    ended = true;
  });
  EXPECT_FALSE(ended);
  ASSERT_EQ(rpm.held().size(), 1u);
  rpm.ack(rpm.held()[0]);
  chip.run_until_idle();
  EXPECT_TRUE(ended);
  rpm_test::collect(host);
  EXPECT_EQ(npa_test::count_lines("npa_rpm_end_transaction:barrier (msg_id: 0x"), 1u);
  EXPECT_EQ(npa_test::count_lines("npa_rpm_resource_driver:barrier"), 1u);  // only the creation's post
}

// The state's key is the first four characters of the units, low byte first; the
// definer is called back with code 0 and the resource's name once it exists. A
// resource defined without its initial request posts nothing until a client asks.
FW_TEST(Rpm, RemoteResourcesKeyTheirStateByTheirUnits) {
  static RemoteTst0 wide("/t/wide", 4, NPA_REMOTE_DRIVER_NO_INITIAL_REQUEST, "Hzab5", 100);
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  struct Defined {
    uint32_t code;
    std::string name;
    uint32_t size;
    void* context;
  };
  static std::vector<Defined> defined;
  static size_t before;
  before = rpm.messages().size();
  host.component([] {
    npa_remote_define_resource(&wide.def, 0,
                               [](void* ctx, uint32_t code, void* data, uint32_t size) {
                                 defined.push_back({code, static_cast<const char*>(data), size, ctx});
                               },
                               &defined);
  });
  ASSERT_EQ(defined.size(), 1u);
  EXPECT_EQ(defined[0].code, 0u);
  EXPECT_EQ(defined[0].name, "/t/wide");
  EXPECT_EQ(defined[0].size, 7u);
  EXPECT_EQ(defined[0].context, &defined);
  EXPECT_EQ(rpm.messages().size(), before);  // no initial request
  EXPECT_FALSE(rpm.has_resource(0, kTst0, 4));
  host.component([] { npa_issue_scalar_request(npa_create_sync_client("/t/wide", "c", NPA_CLIENT_REQUIRED), 42); });
  EXPECT_EQ(rpm.state(0, kTst0, 4, 0x62617A48), 42u);  // "Hzab"
  EXPECT_EQ(rpm.state(0, kTst0, 4, kMax), 100u);
}

// The identity driver value puts the resource on the identity plug-in: the last
// request is the state, not the largest.
FW_TEST(Rpm, AnIdentityRemoteResourceTakesTheLastRequest) {
  static RemoteTst0 last("/t/last", 5, NPA_REMOTE_DRIVER_IDENTITY, "KHz", 1000);
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    npa_remote_define_resource(&last.def, 0, nullptr, nullptr);
    npa_issue_scalar_request(npa_create_sync_client("/t/last", "a", NPA_CLIENT_REQUIRED), 5);
    npa_issue_scalar_request(npa_create_sync_client("/t/last", "b", NPA_CLIENT_REQUIRED), 3);
  });
  EXPECT_EQ(rpm.state(0, kTst0, 5, kKHz), 3u);
}

// A key posted with no value is invalidated: the message carries it empty and the
// other side forgets it, keeping the resource's other keys. A key never sent needs
// no message to invalidate it.
FW_TEST(Rpm, AnEmptyKeyInvalidatesOnlyThatKey) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t both, dropped, never;
  host.component([] {
    kvp* k = kvp_create(32);
    const uint32_t khz = 4, max = 9;
    kvp_put(k, kKHz, 4, &khz);
    kvp_put(k, kMax, 4, &max);
    both = rpm_post_request(RPM_ACTIVE_SET, kTst0, 11, k);
    kvp_clear(k);
    kvp_put(k, kKHz, 0, nullptr);
    dropped = rpm_post_request(RPM_ACTIVE_SET, kTst0, 11, k);
    kvp_clear(k);
    kvp_put(k, 0x31313131, 0, nullptr);  // "1111", never sent
    never = rpm_post_request(RPM_ACTIVE_SET, kTst0, 11, k);
    kvp_destroy(k);
  });
  EXPECT_NE(both, 0u);
  EXPECT_NE(dropped, 0u);
  EXPECT_EQ(never, 0u);
  EXPECT_FALSE(rpm.state(0, kTst0, 11, kKHz).has_value());
  EXPECT_EQ(rpm.state(0, kTst0, 11, kMax), 9u);
  ASSERT_EQ(rpm.messages().back().entries.size(), 1u);
  EXPECT_EQ(rpm.messages().back().entries[0].key, kKHz);
  EXPECT_TRUE(rpm.messages().back().entries[0].value.empty());
}

// Four keys posted again with the same values send nothing: each is found again,
// whatever its place among the others.
FW_TEST(Rpm, TheSameFourKeysAgainSendNothing) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t first, again;
  host.component([] {
    kvp* k = kvp_create(64);
    const uint32_t keys[] = {0x64646464, 0x61616161, 0x63636363, 0x62626262};
    for (uint32_t i = 0; i < 4; ++i) kvp_put(k, keys[i], 4, &i);
    first = rpm_post_request(RPM_ACTIVE_SET, kTst0, 12, k);
    again = rpm_post_request(RPM_ACTIVE_SET, kTst0, 12, k);
    kvp_destroy(k);
  });
  EXPECT_NE(first, 0u);
  EXPECT_EQ(again, 0u);
  EXPECT_EQ(rpm.state(0, kTst0, 12, 0x64646464), 0u);
  EXPECT_EQ(rpm.state(0, kTst0, 12, 0x62626262), 3u);
}

// With two messages in flight, each further resource's message is held; one
// acknowledgement lets exactly one held message go. Retiring everything empties
// the queue and releases the waiters at once. Churning a positively acknowledged
// message answers 0.
FW_TEST(Rpm, OneAcknowledgementReleasesOneHeldMessage) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  rpm.hold_acks(true);
  static uint32_t id[4];
  host.component([] {
    for (uint32_t i = 0; i < 4; ++i) id[i] = rpm_post_request(RPM_ACTIVE_SET, kTst0, 20 + i, one_key(1));
    EXPECT_FALSE(rpm_is_mq_empty());
  });
  EXPECT_EQ(ids(rpm), (std::vector<uint32_t>{id[0], id[1]}));
  rpm.ack(id[0]);
  chip.run_until_idle();
  EXPECT_EQ(ids(rpm), (std::vector<uint32_t>{id[0], id[1], id[2]}));
  host.component([] {
    rpm_retire_all();
    EXPECT_TRUE(rpm_is_mq_empty());
    EXPECT_EQ(rpm_barrier(id[1]), 0);
  });
  rpm.hold_acks(false);
  static uint32_t last;
  static int32_t churned = 99;
  host.component([] {
    last = rpm_post_request(RPM_ACTIVE_SET, kTst0, 30, one_key(2));
    churned = rpm_churn_queue(last);
  });
  EXPECT_NE(last, 0u);
  EXPECT_EQ(churned, 0);
}

// The client's log tells each step of a request's way: the post per set, the
// message sent with its dirty or invalidated keys, the full invalidation, the flush
// of a set, the barrier and the churn, and the message retired.
FW_TEST(Rpm, TheClientLogTellsEachStepOfARequest) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  rpm_test::collect(host);
  rpm_test::rpm_lines().clear();
  static uint32_t sent[3];
  host.component([] {
    const uint32_t id = rpm_post_request(RPM_ACTIVE_SET, kTst0, 0x32, one_key(4));
    sent[0] = id;
    EXPECT_EQ(rpm_barrier(id), 0);
    EXPECT_EQ(rpm_churn_queue(id), 0);
    EXPECT_EQ(rpm_post_request(RPM_SLEEP_SET, kTst0, 0x32, one_key(5)), 0u);
    EXPECT_EQ(rpm_post_request(RPM_SLEEP_SET, kTst0, 0x32, one_key(2)), 0u);
    EXPECT_EQ(rpm_post_request(RPM_NEXT_ACTIVE_SET, kTst0, 0x32, one_key(3)), 0u);
    sent[1] = rpm_force_sync(RPM_SLEEP_SET);
    kvp* k = kvp_create(16);
    kvp_put(k, kKHz, 0, nullptr);
    sent[2] = rpm_post_request(RPM_ACTIVE_SET, kTst0, 0x32, k);
    kvp_destroy(k);
  });
  rpm_test::collect(host);
  const struct {
    const char* line;
    size_t count;
  } expected[] = {
      {"rpm_post_request (resource: 0x30747374) (id: 0x00000032) (set: \"active\")", 2},
      {"rpm_post_request (resource: 0x30747374) (id: 0x00000032) (set: \"sleep\")", 2},
      {"rpm_post_request (resource: 0x30747374) (id: 0x00000032) (set: \"next active\")", 1},
      {"rpm_sending_message (resource: 0x30747374) (id: 0x00000032) (msg_id: 0x", 3},
      {"\trpm_invalidated_key (key: 0x007a484b)", 1},
      {"\trpm_fully_invalidate", 1},
      {"\trpm_posted (resource: 0x30747374) (id: 0x00000032) (msg_id: 0x", 2},
      {"rpm_force_sync (set: 1)", 1},
      {"\trpm_flushing (resource: 0x30747374) (id: 0x00000032)", 1},
      {"rpm_flushed (set: 1) (msg_id: 0x", 1},
      {"rpm_barrier (msg_id: 0x", 1},
      {"\trpm_barrier_return (msg_id: 0x", 1},
      {"rpm_churn_queue (msg_id: 0x", 1},
      {"rpm_churning_complete (msg_id: 0x", 1},
  };
  for (const auto& e : expected) EXPECT_EQ(count_rpm(e.line), e.count) << e.line;
  // The test resource's messages carry its one dirty key each time it is sent with a
  // value (the invalidation carries none). Other resources' messages (the power
  // manager's sleep-set values flushed by the same sync) are not counted.
  size_t dirty = 0;
  bool ours = false;
  for (const auto& l : rpm_test::rpm_lines()) {
    if (l.rfind("rpm_sending_message (resource: ", 0) == 0) ours = l.find("(resource: 0x30747374)") != std::string::npos;
    if (ours && l == "\trpm_dirty_key (key: 0x007a484b) (length: 0x00000004)") ++dirty;
  }
  EXPECT_EQ(dirty, 2u);
  // The sleep set got its own last value, not the next-active one.
  EXPECT_EQ(rpm.state(1, kTst0, 0x32, kKHz), 2u);
  // Each of the three messages is completed and retired once.
  for (uint32_t id : sent) {
    ASSERT_NE(id, 0u);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x)", id);
    EXPECT_EQ(count_rpm(std::string("rpm_mq_completed (msg_id: ") + hex), 1u) << hex;
    EXPECT_EQ(count_rpm(std::string("rpm_retire_msg (msg_id: ") + hex), 1u) << hex;
  }
}

// The remote resource's records in the framework log: its definition with the remote
// name, and its first driver call telling whether the initial request is skipped;
// every post carries the state and the max as one word each.
FW_TEST(Rpm, RemoteDefinitionsAreLoggedAndPostsCarryWordValues) {
  static RemoteTst0 quiet("/t/quiet", 6, NPA_REMOTE_DRIVER_NO_INITIAL_REQUEST, "KHz", 100);
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  rpm_test::collect(host);
  npa_test::npa_log_lines().clear();
  host.component([] {
    npa_remote_define_resource(&rpm_test::tst0(), 0, nullptr, nullptr);
    npa_remote_define_resource(&quiet.def, 0, nullptr, nullptr);
    npa_issue_scalar_request(npa_create_sync_client("/t/remote", "c", NPA_CLIENT_REQUIRED), 9);
  });
  rpm_test::collect(host);
  using npa_test::count_lines;
  EXPECT_EQ(count_lines("(local name: \"/t/remote\") (remote name: \"tst0\") (protocol: \"/protocol/rpm/rpm\")"), 1u);
  EXPECT_EQ(count_lines("(local name: \"/t/quiet\") (remote name: \"tst0\") (protocol: \"/protocol/rpm/rpm\")"), 1u);
  EXPECT_EQ(count_lines("npa_rpm_resource_driver:initial (resource: \"/t/remote\") (handle: 0x"), 1u);
  size_t no_init_1 = 0, no_init_0 = 0;
  for (const auto& l : npa_test::npa_log_lines()) {
    if (l.find("npa_rpm_resource_driver:initial (resource: \"/t/quiet\")") != std::string::npos)
      no_init_1 += l.find("(no_init: 1)") != std::string::npos;
    if (l.find("npa_rpm_resource_driver:initial (resource: \"/t/remote\")") != std::string::npos)
      no_init_0 += l.find("(no_init: 0)") != std::string::npos;
  }
  EXPECT_EQ(no_init_1, 1u);
  EXPECT_EQ(no_init_0, 1u);
  // The creation's post carries both keys.
  const sim::RpmPeer::Message* first = nullptr;
  for (const auto& m : rpm.messages())
    if (!first && m.type == kTst0 && m.id == 3) first = &m;
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->entries.size(), 2u);
  for (const auto& e : first->entries) EXPECT_EQ(e.value.size(), 4u) << e.key;
  EXPECT_EQ(rpm.state(0, kTst0, 3, kKHz), 9u);
}
