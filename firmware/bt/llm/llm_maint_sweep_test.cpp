// A seeded random sweep of the power, slot, supervision, hold, sniff, subrating and
// AFH PDUs (lengths right and wrong, any parameters) through the LMP dispatcher on a
// master and a slave link, with packet-type jobs, host hold, sniff and subrating
// requests, AFH map updates and ticks in between: nothing crashes and the PDU and
// general pools are back full once the links are idle again.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_afh.h"
#include "llm_connmngr.h"
#include "llm_hci_cmd.h"
#include "llm_hold.h"
#include "llm_data.h"
#include "slc_afh.h"
#include "llm_lmp_engine.h"
#include "llm_lmp_test_support.h"
#include "llm_packet_types.h"
#include "llm_power.h"
#include "llm_sniff.h"
#include "llm_test_task.h"

using namespace lmp_test;

FW_TEST(MaintenanceSweep, RandomPowerSlotAndSupervisionPdusLeaveThePoolFull) {
  bt_test::Bt bt(chip);
  static uint32_t before, after, answers, short_maps, holds, sniffs, general_before[LLM_GENERAL_POOL_COUNT],
      general_after[LLM_GENERAL_POOL_COUNT];
  static bool ok;
  ok = llm_test::run_on_test_task(
      chip,
      [] {
        before = pdu_pool_free();
        for (uint32_t i = 0; i < LLM_GENERAL_POOL_COUNT; ++i) general_before[i] = LLM_generalPools[i]->free_count;
        LLM_LmRecord* links[2] = {make_link(true, 1), make_link(false, 2)};
        if (!links[0] || !links[1]) return;
        for (LLM_LmRecord* conn : links) {
          conn->proc.remote_features[4] = 0x18;  // AFH and classification
          conn->proc.remote_features[0] |= 0xC0;  // hold and sniff
          conn->proc.remote_features[5] |= 0x02;  // sniff subrating
        }
        LLM_localDevice.features[0] |= 0xC0;
        LLM_localDevice.features[5] |= 0x02;
        LLM_hciSettings.default_link_policy = 0x0F;
        LLM_afhConnectionSetup(links[0]);
        std::mt19937 rng(0x5EED);
        const uint8_t opcodes[] = {31, 32, 33, 34, 45, 46, 55, 3, 4, 60, 20, 21, 23, 24, 23, 24};
        const uint8_t ext_opcodes[] = {31, 32, 16, 17, 21, 22, 2, 21};
        for (int i = 0; i < 3000; ++i) {
          LLM_LmRecord* conn = links[rng() % 2];
          const bool escaped = rng() % 4 == 0;
          Pdu p = escaped ? ext(ext_opcodes[rng() % 8], rng() & 1) : op(opcodes[rng() % 16], rng() & 1);
          const uint32_t extra = rng() % 18;
          for (uint32_t k = 0; k < extra; ++k) p.push_back(static_cast<uint8_t>(rng()));
          // Refusals name the slot request now and then, as a peer's answers would.
          static const uint8_t kAnswered[] = {46, 21, 23, 24};
          if (!escaped && (p[0] >> 1 == 3 || p[0] >> 1 == 4) && p.size() > 1 && rng() % 2) p[1] = kAnswered[rng() % 4];
          if (escaped && p[1] == 2 && p.size() > 3 && rng() % 2) p[3] = 21;  // a refused subrating request
          const int length = rng() % 3 == 0 ? static_cast<int>(rng() % 18) : -1;
          rx(conn, p, length);
          // A hold the sweep started ends now and then, so the link takes PDUs again.
          if (conn->proc.cm_state == CMs_HOLD && rng() % 4 == 0) {
            ++holds;
            (void)LLM_cmEvent(conn, CMeEXIT_HOLD, 0);
          }
          if (rng() % 64 == 0) {
            // Hold Mode from the host now and then: {opcode, length, handle, maximum, minimum}.
            const uint8_t cmd[9] = {0x01, 0x08, 6, conn->link->link_index, 0, static_cast<uint8_t>(rng()),
                                    static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), 0};
            (void)LLM_holdHostRequest(cmd);
          }
          if (conn->proc.cm_state == CMs_SNIFF) ++sniffs;
          // A sniff the sweep started ends now and then; a connected link sniffs now and then.
          if (conn->proc.cm_state == CMs_SNIFF && rng() % 8 == 0) (void)LLM_cmEvent(conn, CMeSNIFF_ENDED, 0);
          if (conn->proc.cm_state == CMs_CONNECTED && conn->proc.mode_state == 0 && rng() % 32 == 0) {
            conn->proc.cm_state = CMs_SNIFF;
            conn->proc.sniff.tsniff = static_cast<uint16_t>(rng() % 3 ? rng() % 2048 : 0);
          }
          if (rng() % 32 == 0) {
            // Sniff Mode, Exit Sniff Mode and Sniff Subrating from the host, and the
            // procedure's timers, with any parameters.
            uint8_t cmd[13] = {0x03, 0x08, 10, conn->link->link_index, 0};
            for (uint32_t k = 5; k < sizeof cmd; ++k) cmd[k] = static_cast<uint8_t>(rng() % 4 ? rng() : 0);
            switch (rng() % 5) {
              case 0: (void)LLM_sniffHostRequest(cmd); break;
              case 1: (void)LLM_sniffHostExit(cmd); break;
              case 2: (void)LLM_sniffProcedure(conn, LMP_PROCeHOST_SNIFF_SUBRATE_PARAMS, cmd); break;
              case 3: (void)LLM_sniffProcedure(conn, LMP_PROCeEXIT_SNIFF_TO, nullptr); break;
              default: (void)LLM_sniffProcedure(conn, LMP_PROCeEVAL_SSR_STATUS, nullptr); break;
            }
          }
          if (rng() % 16 == 0) LLM_queuePacketTypeJob(conn, rng() % 2 ? 0 : 5, static_cast<uint16_t>(rng()));
          if (rng() % 8 == 0) LLM_secRunDeferred(conn);
          if (rng() % 32 == 0) LLM_evaluateGenPowerControl();
          if (rng() % 32 == 0) LLM_afhMapUpdate();
          if (rng() % 32 == 0) {
            // Random receptions for the assessment, and a tick at its countdown's end.
            for (uint32_t c = 0; c < SLC_AFH_CHANNELS; ++c) {
              SLC_AFH_counters.samples[c] = static_cast<uint8_t>(rng());
              SLC_AFH_counters.level_sum[c] = static_cast<uint8_t>(rng() % 4 ? 0 : rng());
            }
            LLM_afh.countdown = 1;
            LLM_afhTick();
          }
          if (rng() % 64 == 0) {
            uint8_t map[10];
            for (uint8_t& m : map) m = static_cast<uint8_t>(rng() & rng());
            LLM_afhSetHostClassification(map);
          }
          if (LLM_afhUsedChannels(LLM_afh.afh_map) < LLM_AFH_MIN_CHANNELS) ++short_maps;
          answers += static_cast<uint32_t>(sent(conn, rng() % 2 == 0).size());
        }
        for (LLM_LmRecord* conn : links) {
          LLM_secReset(conn);
          conn->proc.multislot_pending = 0;
          flush(conn);
          drop_mode_state(conn);
        }
        for (uint32_t i = 0; i < LLM_GENERAL_POOL_COUNT; ++i) general_after[i] = LLM_generalPools[i]->free_count;
      },
      60000 * bt_test::kMs);
  chip.run_for(50 * bt_test::kMs);  // the acknowledgements' messages are drained
  llm_test::run_on_test_task(chip, [] { after = pdu_pool_free(); }, 100 * bt_test::kMs);
  EXPECT_TRUE(ok);
  EXPECT_EQ(after, before);
  EXPECT_GT(answers, 500u) << "the sweep reached the procedures";
  EXPECT_GT(holds, 0u) << "the sweep reached hold";
  EXPECT_GT(sniffs, 0u) << "the sweep reached sniff";
  for (uint32_t i = 0; i < LLM_GENERAL_POOL_COUNT; ++i)
    EXPECT_EQ(general_after[i], general_before[i]) << "general pool " << i;
  EXPECT_EQ(short_maps, 0u) << "the hopping map never falls below 20 channels";
}
