// A synchronous link set up by the host over the simulated air: Setup
// Synchronous Connection goes to the remote device as LMP_eSCO_link_req, its
// acceptance gives Synchronous Connection Complete, and the reservation carries
// the audio processor's samples to the remote's eSCO link and the remote's voice
// back to the speaker; Disconnect removes the link and releases the voice path.
#include <gtest/gtest.h>

#include <vector>

#include "audio_mailbox.h"
#include "bt_air_link_test_support.h"
#include "bt_hci_fixture.h"
#include "bt_config.h"
#include "chip_coex_uart.h"
#include "firmware_test.h"
#include "llm_data.h"
#include "llm_sync.h"
#include "llm_sync_test_support.h"
#include "llm_test_task.h"
#include "peer_audio.h"
#include "peer_bt_device.h"
#include "peer_bt_lmp.h"
#include "pfal_coex.h"
#include "pfal_voice.h"
#include "slc_voice_air_test_support.h"
#include "voice_tone.h"

using bt_air_link::AirLink;
using bt_air_link::master_link;
using bt_air_link::slave_of;
using bt_test::Bytes;
using sync_test::setup_cmd;
using sync_test::sync_features;
using voice_air::tail;

namespace {
constexpr uint64_t kMs = bt_test::kMs;

void sync_link(LLM_LmProcState& p) { sync_features(p.remote_features); }


bool wait_code(sim::Chip& chip, bt_test::Bt& bt, uint8_t code, uint64_t bound) {
  chip.run_until(
      [&] {
        bt.host.collect();
        return !bt_test::of_code(bt.host.events, code).empty();
      },
      bound);
  return !bt_test::of_code(bt.host.events, code).empty();
}

LLM_LmRecord* g_conn;
}  // namespace

// The host's eSCO link (8000 bytes/s, 10 ms, EV3, CVSD) on a master link: the
// remote accepts the link manager's LMP_eSCO_link_req, the host gets
// Synchronous Connection Complete (Tesco 6, Wesco 2, 30 bytes), and from the
// first reserved instance the audio processor's tone leaves as CVSD in EV3
// packets on the link's eSCO LT_ADDR, decoded by the remote; the remote's CVSD
// is played. The external coexistence peer hears the link's report (SCO state
// eSCO on a master piconet, interval 6, 2 x 1 + Wesco 2, Wesco 2). Disconnect of
// the handle stops the audio stream, releases the voice channel and reports the
// link gone.
FW_TEST(SyncAir, HostEscoLinkCarriesCvsdBothWaysAndIsRemoved) {
  bt_test::Bt bt(chip);
  sim::AudioPeer& audio = voice_air::audio_with_tone(chip, 1000, 8000);
  const AirLink l = master_link(chip, 1, sync_link);
  ASSERT_NE(l.conn, nullptr);
  g_conn = l.conn;
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), slave_of(l));
  sim::CoexUartPeer coex(chip);
  sim::BtLmpScript script;
  script.on(0x7F00 | 12, {127 << 1, 1, 127, 12});  // LMP_accepted_ext
  script.on(0x7F00 | 13, {127 << 1, 1, 127, 13});
  peer.answer_lmp_with(script);
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    sync_features(LLM_localDevice.features);
    (void)AudioMailbox_Start();
    g_conn->sched.poll_interval = 2;  // a link with traffic: polled every frame
    BT_CFG_ItemForWrite(53)[0] = 2;   // the coexistence peer is fitted
    PFAL_COEX_KTA_Start();
  }, 100 * kMs));

  bt.host.events.clear();
  ASSERT_TRUE(bt.host.command(setup_cmd(1, 8000, 0x000A, 1, 0x03C8)));
  ASSERT_TRUE(wait_code(chip, bt, 0x2C, 2000 * kMs));
  const Bytes complete = bt_test::of_code(bt.host.events, 0x2C)[0];
  ASSERT_GE(complete.size(), 19u);
  EXPECT_EQ(complete[2], 0) << "status";
  const uint16_t handle = static_cast<uint16_t>(complete[3] | complete[4] << 8);
  EXPECT_EQ(Bytes(complete.begin() + 11, complete.end()), (Bytes{2, 6, 2, 30, 0, 30, 0, 2}));
  // The request the remote accepted names the eSCO LT_ADDR and Tesco.
  const std::vector<uint8_t>* req = nullptr;
  for (const std::vector<uint8_t>& pdu : peer.lmp_received())
    if (pdu.size() >= 8 && pdu[0] >> 1 == 127 && pdu[1] == 12) req = &pdu;
  ASSERT_NE(req, nullptr);
  const uint8_t lt = (*req)[3], tesco = (*req)[6];
  EXPECT_NE(lt, 0);
  EXPECT_EQ(tesco, 6);
  auto sco_reports = [&coex] {
    std::vector<Bytes> out;
    for (const Bytes& m : coex.messages)
      if (m.size() == 8 && m[0] == 7) out.push_back(Bytes(m.begin() + 4, m.end()));
    return out;
  };
  chip.run_for(20 * kMs);
  ASSERT_EQ(sco_reports().size(), 1u);
  EXPECT_EQ(sco_reports()[0], (Bytes{0x07, 6, 4, 2}));

  peer.start_voice({true, lt, 7, false, tesco}, voice_air::cvsd_tone(500));
  chip.run_for(1000 * kMs);
  EXPECT_TRUE(audio.voice_running());
  EXPECT_EQ(audio.voice_stream().period_us, 3750u);

  ASSERT_GE(peer.voice_heard().size(), 200u);
  const std::vector<int16_t> decoded = voice_air::decode_cvsd(peer.voice_heard(), 7, lt);  // EV3
  EXPECT_GT(voice_tone::snr_db(tail(decoded, 1200), 1000, 8000), 15.0);
  EXPECT_GT(voice_tone::snr_db(tail(audio.speaker_samples(), 4000), 500, 8000), 12.0);

  // Disconnect of the synchronous handle.
  bt.host.events.clear();
  ASSERT_TRUE(bt.host.command({0x06, 0x04, 3, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8), 0x13}));
  ASSERT_TRUE(wait_code(chip, bt, 0x05, 1000 * kMs));
  EXPECT_EQ(bt_test::of_code(bt.host.events, 0x05)[0],
            (Bytes{0x05, 4, 0, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8), 0x16}));
  EXPECT_FALSE(audio.voice_running());
  chip.run_for(20 * kMs);
  ASSERT_EQ(sco_reports().size(), 2u);
  EXPECT_EQ(sco_reports()[1], (Bytes{0, 0, 0, 0})) << "the link is gone";
  EXPECT_EQ(PFAL_VOICE_Buffers.state, PFAL_VOICE_NO_CHANNEL);
  EXPECT_EQ(PFAL_VOICE_vote, PFAL_VOICE_VOTE_RELEASED);
  const size_t after = peer.voice_heard().size();
  chip.run_for(100 * kMs);
  EXPECT_EQ(peer.voice_heard().size(), after) << "no reserved instances after the removal";
}
