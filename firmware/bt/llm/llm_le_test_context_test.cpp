// The host's LE transmitter test through the test-mode packet context: the test
// takes the controller's one context, the transmitter refills its payload from the
// context's buffers and pattern before each packet (what the air carries is what
// the buffers hold), and LE Test End gives the context and its buffers back.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "bt_buf.h"
#include "bt_hci_fixture.h"
#include "bt_prbs9.h"
#include "firmware_test.h"
#include "llm_conndb.h"
#include "llm_le.h"
#include "llm_test_task.h"
#include "peer_bt_le.h"
#include "slc_test_pkt.h"

using bt_test::Bytes;
using llm_test::on_task;

namespace {
constexpr uint64_t kMs = bt_test::kMs;
constexpr std::array<uint8_t, 6> kPeer = {0x11, 0x22, 0x33, 0x44, 0x55, 0xC6};

// The command goes out as opcode low byte first, parameter length, then parameters. The status is
// byte 5 of the Command Complete (event 0x0E). If none arrives, the failure is recorded and 0xFF
// comes back, so a caller expecting 0x00 stops too.
uint8_t status_of(bt_test::Bt& bt, uint16_t opcode, const Bytes& params) {
  Bytes c = {static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8), static_cast<uint8_t>(params.size())};
  c.insert(c.end(), params.begin(), params.end());
  for (const Bytes& e : bt_test::exchange(bt, c))
    if (e[0] == 0x0E && e.size() >= 6) return e[5];
  ADD_FAILURE() << "no Command Complete";
  return 0xFF;
}

// A copy of the controller's state taken on its task, so that the checks can run later without
// touching live records.
struct Seen {
  bool context, shared;
  uint32_t buffers;
  Bytes payload;
  uint8_t enhanced;
  bool job;
  uint32_t pool_free;
};
// Runs through on_task. Without a context, the buffer fields stay zero and the payload empty, but
// the pool count is still read.
Seen look() {
  Seen s{};
  const SLC_TestPktCtx* c = SLC_testPkt;
  s.context = c != nullptr;
  s.shared = c && LLM_leTestState.context == c;
  if (c) {
    s.buffers = c->count;
    // The buffers are joined in order, each by its own length, so the comparison does not depend
    // on how the payload is split.
    for (uint32_t i = 0; i < c->count; ++i) s.payload.insert(s.payload.end(), c->buffers[i], c->buffers[i] + c->lengths[i]);
    s.enhanced = c->le_enhanced;
    s.job = c->job != nullptr;
  }
  const BT_BufPool* pool = LLM_generalPools[LLM_GENERAL_POOL_COUNT - 1];
  s.pool_free = pool ? pool->free_count : 0;
  return s;
}
}  // namespace

FW_TEST(LeTestContext, TheTransmitterRefillsItsPayloadFromTheContextAndTestEndFreesIt) {
  bt_test::Bt bt(chip);
  sim::BtLeDevice counter(chip.bt_baseband(), {kPeer, false, ""});
  struct Case {
    uint8_t length, payload;
    Bytes data;
  };
  const Case cases[] = {
      {37, 0, Bytes(BT_prbs9.begin(), BT_prbs9.begin() + 37)},  // PRBS9 from its start in every packet
      {10, 1, Bytes(10, 0x0F)},
      {6, 7, Bytes(6, 0xAA)},
  };
  // Static because the lambdas given to on_task capture nothing. The one baseline serves every
  // case, so buffers lost in an early case would also show in later ones.
  static Seen before, during, after;
  on_task(chip, [] { before = look(); });
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.payload));
    const uint32_t heard = counter.test_packets_heard();
    // 0x201E is LE Transmitter Test, with channel, length and payload type as its parameters.
    ASSERT_EQ(status_of(bt, 0x201E, {19, c.length, c.payload}), 0x00);
    chip.run_for(20 * kMs);
    on_task(chip, [] { during = look(); });
    // Short LE test packets are 625 us apart, about 32 in 20 ms, so more than five shows that
    // sending goes on past the first packet.
    EXPECT_GT(counter.test_packets_heard(), heard + 5);
    EXPECT_TRUE(during.context);
    EXPECT_TRUE(during.shared) << "the LE test's context is the test-mode packet context";
    EXPECT_EQ(during.buffers, 1u);
    EXPECT_EQ(during.payload, c.data);
    EXPECT_EQ(during.enhanced, 0);
    EXPECT_FALSE(during.job) << "the started job is not left named";
    // On the air, two header bytes, type and length, come before the payload.
    Bytes want = {c.payload, c.length};
    want.insert(want.end(), c.data.begin(), c.data.end());
    EXPECT_EQ(counter.last_test_pdu(), want);
    ASSERT_EQ(bt_test::exchange(bt, {0x1F, 0x20, 0}).front()[5], 0x00);
    on_task(chip, [] { after = look(); });
    EXPECT_FALSE(after.context);
    EXPECT_EQ(after.pool_free, before.pool_free) << "the payload buffers went back";
  }
}
