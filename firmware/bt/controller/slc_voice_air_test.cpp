// Voice over the simulated air: a master link whose synchronous link (the voice
// slot record, channel and slot job as the link manager makes them) carries the
// audio processor's samples to a remote device running the matching SCO or eSCO
// link, and the remote's voice back to the speaker samples: eSCO 2-EV3 with mSBC
// (frames decoded independently), SCO HV3 with CVSD, and HV1 sharing its
// instance with a short ACL packet as a DV.
#include <gtest/gtest.h>
#include <sbc/sbc.h>

#include <cstring>
#include <vector>

#include "audio_mailbox.h"
#include "bt_air_link_test_support.h"
#include "bt_buf.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_test_task.h"
#include "peer_audio.h"
#include "peer_bt_device.h"
#include "pfal_voice.h"
#include "slc_voice_air_test_support.h"
#include "slc_dispatcher.h"
#include "slc_voice_frames.h"
#include "slc_voice_jobs.h"
#include "sys_db.h"
#include "voice_tone.h"

using bt_air_link::AirLink;
using bt_air_link::master_link;
using bt_air_link::slave_of;
using bt_test::Bytes;
using voice_air::tail;
using voice_air::tone;

namespace {
constexpr uint64_t kMs = bt_test::kMs;
constexpr uint8_t kEscoLt = 2;

struct VoiceLinkSpec {
  uint8_t air;       // 0 CVSD, 3 transparent (mSBC)
  uint16_t interval;  // ticks
  uint8_t type, row;
  uint16_t length;
  uint8_t kind;  // 1 SCO, 34 eSCO
};

SLC_VoiceSlot g_slot;
VoiceLinkSpec g_spec;
LLM_LinkRecord* g_link;

// On the firmware's task: the audio mailbox, the voice slot record on the link
// with its channel, and the first slot job posted 40 ticks ahead. The ACL link
// is polled in every frame, as a link with traffic is.
void make_voice_link() {
  (void)AudioMailbox_Start();
  g_link->lm->sched.poll_interval = 2;
  SLC_VoiceSlot& s = g_slot;
  s = {};
  s.connection = g_link;
  s.channel = {&s, g_spec.air};
  SYS_DB_PiconetRecord* p = g_link->piconet;
  const uint32_t anchor = (SYS_DB_GetPiconetClock(p) + 40) & BT_CLOCK_MASK & ~3u;
  s.timing = {anchor, anchor, 0, g_spec.interval};
  s.tx_type = s.rx_type = g_spec.type;
  s.packet_row = g_spec.row;
  s.length = g_spec.length;
  s.esco = g_spec.kind == 34;
  s.lt_addr = s.esco ? kEscoLt : g_link->lt_addr;
  s.acl_deadline = 0x80000000u;
  PFAL_VOICE_AllocChannel(&s.channel);
  PFAL_VOICE_UpdateChan(&s, &s.channel, s.length, s.esco);
  BT_BufLock();
  SLC_DispatchJob* job = nullptr;
  SLC_DispatchJob* block = nullptr;
  SLC_GetDispatchBuffer(&job);
  SLC_GetDispatchBuffer(&block);
  if (job && block) {
    auto* params = reinterpret_cast<SLC_VoiceJobParams*>(block);
    *params = {SLC_VOICE_PARAMS_MARK, 0x11, g_spec.interval, &s, s.tx_type, s.rx_type, 0};
    job->kind = g_spec.kind;
    job->context = reinterpret_cast<uintptr_t>(block);
    job->instant = anchor;
    job->duration = 4;
    job->priority = 0x803C;
    s.slot_job = job;
    SLC_DispatcherPost(job, &p->jobs);
  }
  BT_BufUnlock();
}

bool start_voice(sim::Chip& chip, const AirLink& l, const VoiceLinkSpec& spec) {
  g_spec = spec;
  g_link = l.conn->link;
  return llm_test::run_on_test_task(chip, make_voice_link, 100 * kMs) && g_slot.slot_job;
}

}  // namespace

// Main road, eSCO with mSBC (2-EV3, 60-byte payloads every 24 ticks): the audio
// processor's 1 kHz tone reaches the remote as one H2-headed mSBC frame per
// instance (01 08, 01 38, 01 C8, 01 F8, ...; sync 0xAD; the header CRC checked
// bit by bit; libsbc decodes them to the tone), on the link's own LT_ADDR in EDR
// packets; the remote's frames of another tone come back as speaker samples.
FW_TEST(VoiceAir, EscoMsbcCarriesTheToneBothWays) {
  bt_test::Bt bt(chip);
  sim::AudioPeer& audio = voice_air::audio_with_tone(chip, 1000, 9000);
  const AirLink l = master_link(chip, 1);
  ASSERT_NE(l.conn, nullptr);
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), slave_of(l));
  sbc_t enc;
  ASSERT_EQ(sbc_init_msbc(&enc, 0), 0);
  static const uint8_t kSecond[4] = {0x08, 0x38, 0xC8, 0xF8};
  peer.start_voice({true, kEscoLt, 6, true, 12}, [&enc](size_t n) {
    std::vector<int16_t> pcm = tone(120, 500, 16000, 8000, 120 * n);
    Bytes f(60, 0);
    f[0] = 0x01;
    f[1] = kSecond[n % 4];
    ssize_t written = 0;
    sbc_encode(&enc, pcm.data(), 240, f.data() + 2, 57, &written);
    return f;
  });
  ASSERT_TRUE(start_voice(chip, l, {3, 24, 6, 3, 60, 34}));
  chip.run_for(1200 * kMs);
  sbc_finish(&enc);

  const std::vector<sim::BtPeerDevice::VoiceHeard>& heard = peer.voice_heard();
  ASSERT_GE(heard.size(), 150u);
  sbc_t dec;
  ASSERT_EQ(sbc_init_msbc(&dec, 0), 0);
  std::vector<int16_t> decoded;
  size_t sequence = 4;  // the first frame's index is found from its header
  for (size_t i = 0; i < heard.size(); ++i) {
    const sim::BtPeerDevice::VoiceHeard& h = heard[i];
    EXPECT_EQ(h.header.lt_addr, kEscoLt);
    EXPECT_EQ(h.header.type, 6);
    EXPECT_TRUE(h.edr);
    ASSERT_EQ(h.payload.size(), 60u) << i;
    if (i < 10) continue;  // the stream settles
    ASSERT_EQ(h.payload[0], 0x01) << i;
    if (sequence == 4)
      for (size_t k = 0; k < 4; ++k)
        if (kSecond[k] == h.payload[1]) sequence = k;
    EXPECT_EQ(h.payload[1], kSecond[sequence++ % 4]) << i;
    const uint8_t* msbc = h.payload.data() + 2;
    ASSERT_EQ(msbc[0], 0xAD) << i;
    EXPECT_EQ(voice_tone::sbc_crc(msbc), msbc[3]) << i;
    int16_t pcm[120];
    size_t written = 0;
    ASSERT_EQ(sbc_decode(&dec, msbc, 57, pcm, sizeof pcm, &written), 57) << i;
    decoded.insert(decoded.end(), pcm, pcm + 120);
  }
  sbc_finish(&dec);
  EXPECT_GT(voice_tone::snr_db(decoded, 1000, 16000), 20.0);
  EXPECT_GE(peer.voice_sent().size(), 150u);
  EXPECT_GT(SLC_voiceFrameStats.rx_good, 140u);
  EXPECT_GT(voice_tone::snr_db(tail(audio.speaker_samples(), 16000), 500, 16000), 15.0);
}

// Narrow band, SCO with HV3 (30-byte payloads every 12 ticks): the remote decodes
// the chip's CVSD payloads to the audio processor's tone, and its own CVSD of
// another tone is played as speaker samples.
FW_TEST(VoiceAir, ScoCvsdCarriesTheToneBothWays) {
  bt_test::Bt bt(chip);
  sim::AudioPeer& audio = voice_air::audio_with_tone(chip, 1000, 8000);
  const AirLink l = master_link(chip, 1);
  ASSERT_NE(l.conn, nullptr);
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), slave_of(l));
  peer.start_voice({false, 0, 7, false, 6}, voice_air::cvsd_tone(500));
  ASSERT_TRUE(start_voice(chip, l, {0, 12, 7, 0, 30, 1}));
  chip.run_for(1000 * kMs);

  ASSERT_GE(peer.voice_heard().size(), 200u);
  const std::vector<int16_t> decoded = voice_air::decode_cvsd(peer.voice_heard(), 7, l.lt_addr);  // HV3
  EXPECT_GT(voice_tone::snr_db(tail(decoded, 1200), 1000, 8000), 15.0);
  EXPECT_GT(SLC_voiceFrameStats.rx_good, 200u);
  EXPECT_GT(voice_tone::snr_db(tail(audio.speaker_samples(), 4000), 500, 8000), 12.0);
}

// HV1 with 5 bytes of ACL data queued: the instance goes out as a DV of length 15
// (10 voice bytes, then the host's 5-byte L2CAP packet), which the remote takes
// and acknowledges, completing the host's packet; the other instances are HV1.
FW_TEST(VoiceAir, Hv1WithFiveBytesOfAclSendsADvOfLength15) {
  bt_test::Bt bt(chip);
  (void)voice_air::audio_with_tone(chip, 1000, 8000);
  const AirLink l = master_link(chip, 1);
  ASSERT_NE(l.conn, nullptr);
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), slave_of(l));
  peer.start_voice({false, 0, 5, false, 2}, [](size_t) { return Bytes(10, 0x55); });
  ASSERT_TRUE(start_voice(chip, l, {0, 4, 5, 0, 10, 1}));
  chip.run_for(50 * kMs);
  bt.host.events.clear();
  ASSERT_TRUE(bt.host.acl(bt_test::acl_packet(1, 0x20, 1)));
  chip.run_for(100 * kMs);
  size_t dvs = 0;
  for (const sim::BtPeerDevice::VoiceHeard& h : peer.voice_heard()) {
    if (h.header.type != 8) continue;
    ++dvs;
    ASSERT_EQ(h.payload.size(), 15u);
    EXPECT_EQ(Bytes(h.payload.begin() + 10, h.payload.end()), (Bytes{0x01, 0x00, 0x40, 0x00, 0x20}));
  }
  EXPECT_EQ(dvs, 1u);  // acknowledged at once
  ASSERT_EQ(peer.l2cap_received().size(), 1u);
  EXPECT_EQ(peer.l2cap_received()[0], (Bytes{0x01, 0x00, 0x40, 0x00, 0x20}));
  bt.host.collect();
  EXPECT_EQ(bt_test::of_code(bt.host.events, 0x13).size(), 1u);  // Number Of Completed Packets
  EXPECT_GE(SLC_voiceFrameStats.dv_tx, 1u);
  EXPECT_GT(SLC_voiceFrameStats.sco_tx, 100u);
}
