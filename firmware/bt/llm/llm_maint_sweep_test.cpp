// A seeded random sweep of the power, slot and supervision PDUs (lengths right and
// wrong, any parameters) through the LMP dispatcher on a master and a slave link,
// with packet-type jobs queued in between: nothing crashes and the PDU pool is
// back full once the links are idle again.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_lmp_engine.h"
#include "llm_lmp_test_support.h"
#include "llm_packet_types.h"
#include "llm_power.h"
#include "llm_test_task.h"

using namespace lmp_test;

FW_TEST(MaintenanceSweep, RandomPowerSlotAndSupervisionPdusLeaveThePoolFull) {
  bt_test::Bt bt(chip);
  static uint32_t before, after, answers;
  static bool ok;
  ok = llm_test::run_on_test_task(
      chip,
      [] {
        before = pdu_pool_free();
        LLM_LmRecord* links[2] = {make_link(true, 1), make_link(false, 2)};
        if (!links[0] || !links[1]) return;
        std::mt19937 rng(0x5EED);
        const uint8_t opcodes[] = {31, 32, 33, 34, 45, 46, 55, 3, 4};
        const uint8_t ext_opcodes[] = {31, 32};
        for (int i = 0; i < 3000; ++i) {
          LLM_LmRecord* conn = links[rng() % 2];
          const bool escaped = rng() % 4 == 0;
          Pdu p = escaped ? ext(ext_opcodes[rng() % 2], rng() & 1) : op(opcodes[rng() % 9], rng() & 1);
          const uint32_t extra = rng() % 18;
          for (uint32_t k = 0; k < extra; ++k) p.push_back(static_cast<uint8_t>(rng()));
          // Refusals name the slot request now and then, as a peer's answers would.
          if (!escaped && (p[0] >> 1 == 3 || p[0] >> 1 == 4) && p.size() > 1 && rng() % 2) p[1] = 46;
          const int length = rng() % 3 == 0 ? static_cast<int>(rng() % 18) : -1;
          rx(conn, p, length);
          if (rng() % 16 == 0) LLM_queuePacketTypeJob(conn, rng() % 2 ? 0 : 5, static_cast<uint16_t>(rng()));
          if (rng() % 8 == 0) LLM_secRunDeferred(conn);
          if (rng() % 32 == 0) LLM_evaluateGenPowerControl();
          answers += static_cast<uint32_t>(sent(conn, rng() % 2 == 0).size());
        }
        for (LLM_LmRecord* conn : links) {
          LLM_secReset(conn);
          conn->proc.multislot_pending = 0;
          flush(conn);
        }
      },
      60000 * bt_test::kMs);
  chip.run_for(50 * bt_test::kMs);  // the acknowledgements' messages are drained
  llm_test::run_on_test_task(chip, [] { after = pdu_pool_free(); }, 100 * bt_test::kMs);
  EXPECT_TRUE(ok);
  EXPECT_EQ(after, before);
  EXPECT_GT(answers, 500u) << "the sweep reached the procedures";
}
