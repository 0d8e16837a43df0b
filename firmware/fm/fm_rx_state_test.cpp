// The receive state machine through the workloop, on virtual time, against the
// simulated FM chip and the audio-processor peer: the enable and disable
// hand-shakes.
#include <gtest/gtest.h>

#include "chip.h"
#include "fm_ctrl.h"
#include "fm_rx_state.h"
#include "fm_state_queue.h"
#include "fm_test_support.h"
#include "firmware_test.h"
#include "peer_audio.h"

using fm_test::Bytes;
using fm_test::Rig;
using sim::AudioPeer;

namespace {

constexpr uint64_t kTicksPerMs = sim::Clock::kTicksPerSecond / 1000;

void run_ms(Rig& rig, uint64_t ms) {
  rig.chip.run_for(ms * kTicksPerMs);
  rig.diag.pump();
}

void set_mode(Rig& rig, uint8_t m) {
  rig.on_core([m] {
    uint8_t ev[3] = {0, 0, 0};
    FM_CTRL_SetMode(static_cast<uint8_t>((FM_CTRL_GetReg(3) & ~3) | m), ev);
  });
}

std::vector<Bytes> replies(Rig& rig, uint16_t opcode) {
  std::vector<Bytes> out;
  for (const Bytes& p : rig.read())
    if (fm_test::is_complete(p, opcode)) out.push_back(p);
  return out;
}

}  // namespace

// Enable: IDLE, audio start 0x100, the processor's answer brings the enable's
// Command Complete with the receive configuration. Disable: the settle, 0x200,
// the answer brings the disable's Command Complete and FM mode 0.
FW_TEST(FmRxState, EnableAndDisableHandShakes) {
  AudioPeer& peer = AudioPeer::add_to(chip);
  Rig rig(chip);
  set_mode(rig, 1);
  run_ms(rig, 5);
  EXPECT_EQ(FM_RX_STATE_GetState(), FM_RX_IDLE);
  ASSERT_EQ(peer.commands().size(), 1u);
  EXPECT_EQ(peer.commands()[0].kind, 0x100u);
  std::vector<Bytes> enable = replies(rig, 0x4C01);
  ASSERT_EQ(enable.size(), 1u);
  ASSERT_EQ(enable[0].size(), 18u);
  EXPECT_EQ(enable[0][5], 0);  // status
  EXPECT_EQ(fm_test::get32(enable[0], 10), 87500u);
  EXPECT_EQ(fm_test::get32(enable[0], 14), 108000u);
  EXPECT_EQ(rig.messages("RX_IDLE"), 1u);

  set_mode(rig, 0);
  run_ms(rig, 200);
  ASSERT_EQ(peer.commands().size(), 2u);
  EXPECT_EQ(peer.commands()[1].kind, 0x200u);
  EXPECT_EQ(rig.messages("Called PF_FM_DisableAudio"), 1u);
  std::vector<Bytes> disable = replies(rig, 0x4C02);
  ASSERT_EQ(disable.size(), 1u);
  EXPECT_EQ(disable[0].size(), 6u);
  EXPECT_EQ(disable[0][5], 0);
  EXPECT_EQ(FM_GetMode(), FM_MODE_OFF);
  EXPECT_EQ(FM_RX_STATE_GetState(), FM_RX_RADIO_OFF);
  EXPECT_EQ(rig.messages("ERROR: Audio callback timer expires"), 0u);
}

