// The slave chain on the baseband model, in virtual time: a piconet in which the
// controller is slave, its link's descriptor callbacks recorded and scripted.
// Polls are answered in the slave's slot, a txSetup that gives 0 answers with a
// NULL, a refused reception skips the frame with its trace, and a refused
// acknowledgement reception ends at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "slc_acl.h"
#include "bt_buf.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "bt_trace.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_slave.h"
#include "pfal_lc_states.h"
#include "slc_coex.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_scheduler.h"
#include "sys_db.h"
#include "sys_wake.h"

namespace {
constexpr uint64_t kMs = 19200;

// What the slave link's descriptor saw, and what it answers.
struct Script {
  uint32_t rx_setups = 0, rx_dones = 0, tx_setups = 0, post_rx = 0, frame_ends = 0;
  uint32_t rx_slots = 1;  // rxDone: the master's packet of one slot
  uint32_t tx_slots = 0;  // txSetup: 0 leaves the answer to a NULL
  bool refuse_rx = false, refuse_tx = false;
  uint32_t rx_asks = 0, tx_asks = 0;
  std::vector<uint32_t> tx_phases;  // activity clock bits 0-1 at each txSetup
  std::vector<uint32_t> rx_counts;  // register 0x00C at each rxSetup
  std::vector<uint32_t> tx_slot_counts;  // register 0x00C at each txSetup
};
Script g;

uint32_t rec_rx_setup(SLC_ActivityCtx*) {
  if (g.rx_counts.size() < 64) g.rx_counts.push_back(pfal_bb_in(BB_SLOT_COUNT));
  return ++g.rx_setups, 1;
}
// As the header stage of a received POLL: the slave must answer.
uint32_t rec_rx_done(SLC_ActivityCtx*) {
  SLC_frame.response_required = g.rx_slots ? 1 : 0;
  return ++g.rx_dones, g.rx_slots;
}
uint32_t rec_tx_setup(SLC_ActivityCtx*) {
  ++g.tx_setups;
  if (g.tx_phases.size() < 64) g.tx_phases.push_back(PFAL_LC_GetActivityClock() & 3);
  if (g.tx_slot_counts.size() < 64) g.tx_slot_counts.push_back(pfal_bb_in(BB_SLOT_COUNT));
  return g.tx_slots;
}
uint32_t rec_post_rx(SLC_ActivityCtx*) { return ++g.post_rx, 0; }
uint32_t rec_frame_end(SLC_ActivityCtx*) { return ++g.frame_ends, 0; }
uint32_t coex_tx(uint32_t, uint32_t, uint32_t, uint32_t) { return ++g.tx_asks, g.refuse_tx ? 0 : 1; }
uint32_t coex_rx(uint32_t, uint32_t, uint32_t) { return ++g.rx_asks, g.refuse_rx ? 0 : 1; }

// Piconet 0 is a slave piconet with one link; its frames run the recorded
// descriptor.
void slave_piconet() {
  g = {};
  SLC_coex.tx_allowed = coex_tx;
  SLC_coex.rx_allowed = coex_rx;
  SLC_ActivityDesc& d = SLC_ActivityDescTable[SLC_DESC_ACL_SLAVE];
  d.rx_setup = rec_rx_setup;
  d.rx_done = rec_rx_done;
  d.tx_setup = rec_tx_setup;
  d.post_rx = rec_post_rx;
  d.frame_end = rec_frame_end;
  LLM_serverInit();
  SYS_DB_KickWakeWorkloop();
  SYS_DB_piconets[0]->role = 1;
  // The master's clock runs two ticks ahead: its frames start mid-way through
  // the controller's own (schedule-now tests the native clock's phase).
  SYS_DB_piconets[0]->offset = {2, 0};
  LLM_LinkRecord* l = LLM_standinAddLink(0, LLM_LINK_ACL, 129, 5, 1);
  l->lm->sched.credit = 200;
  SYS_DB_CollectDeviceLinks(SYS_DB_piconets[0]);
}

// The slot state machine takes the slave piconet's frames from the next one on.
void run_slave_frames() {
  BT_BufLock();
  const Script keep = g;
  g = {};
  g.rx_slots = keep.rx_slots;
  g.tx_slots = keep.tx_slots;
  g.refuse_rx = keep.refuse_rx;
  g.refuse_tx = keep.refuse_tx;
  SLC_dispatcher.current_piconet = SYS_DB_piconets[0];
  SLC_ScheduleSlaveFrame((SYS_DB_GetPiconetClock(SYS_DB_piconets[0]) + 3) & ~3u & BT_CLOCK_MASK);
  PFAL_LC_StartNextActivity();
  BT_BufUnlock();
}

std::vector<std::string> texts(const diag_test::Host& host, const std::string& prefix) {
  std::vector<std::string> out;
  for (const sim::DiagMessage& m : host.decoder.messages)
    if (m.text.rfind(prefix, 0) == 0) out.push_back(m.text);
  return out;
}
}  // namespace

// One slave frame after another: the master's packet is received, the answer is
// decided at the tick before the slave's slot, and with nothing to send (txSetup
// 0) a NULL goes out. A refused reception skips the frame: no reception armed,
// no answer, the skip traced.
FW_TEST(PfalLcSlave, PollsAreAnsweredInTheSlaveSlotAndARefusedReceptionSkipsTheFrame) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  host.connect();
  host.enable_messages(0x1f);
  struct Case {
    const char* what;
    bool refuse_rx;
    const char* skip;  // the skip trace's start, or null
  };
  static const Case kCases[] = {
      {"granted: every frame received and answered", false, nullptr},
      {"reception refused", true, "S Rx skip "},
  };
  host.component([] { slave_piconet(); });
  chip.run_for(2 * kMs);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    static const Case* now;
    static uint32_t nulls_before, nulls;
    static Script got;
    now = &c;
    host.decoder.messages.clear();
    host.component([] {
      PF_DBG_FlushTrace();
      pfal_bb_out(BB_OP_A, 0x55);
      pfal_bb_out(BB_OP_B, 0x55);
      g.refuse_rx = now->refuse_rx;
      g.rx_slots = now->refuse_rx ? 0 : 1;  // nothing heard without a reception
      nulls_before = SLC_aclTxStats.by_type[0];
      run_slave_frames();
    });
    // Five milliseconds hold three whole frames wherever in its frame the slave
    // stands when tracing starts (a frame's states run from its last tick to the
    // third tick of the next one). The trace is taken every millisecond: the
    // frame interrupt writes several lines a tick and a full ring drops them.
    PFAL_LC_traceFlags = 0x06;
    diag_test::component_work() = [] { PF_DBG_FlushTrace(); };
    for (int ms = 0; ms < 5; ++ms) {
      chip.interrupts().pulse(diag_test::kComponentLine);
      chip.run_for(kMs);
      host.collect();
    }
    PFAL_LC_traceFlags = 0;
    host.component([] {
      PF_DBG_FlushTrace();
      got = g;
      nulls = SLC_aclTxStats.by_type[0] - nulls_before;
    });
    host.pump();
    std::vector<std::string> states = texts(host, "State: ");
    std::string all;
    for (const std::string& s : states) all += s.substr(7) + " ";
    if (!c.refuse_rx) {
      EXPECT_GE(got.rx_setups, 4u) << all;
      EXPECT_GE(got.tx_setups, 4u) << all;
      EXPECT_EQ(nulls, got.tx_setups) << "each answer a NULL";
      for (uint32_t phase : got.tx_phases) EXPECT_EQ(phase, 1u) << "the tick before the slave's slot";
      // The frame's states in order, each frame alike.
      const std::string frame = "0x35 0x36 0x38 0x39 0x3a 0x3b 0x3c 0x34 ";
      size_t at = all.find(frame), frames = 0;
      while (at != std::string::npos) ++frames, at = all.find(frame, at + frame.size());
      EXPECT_GE(frames, 3u) << all;
      EXPECT_TRUE(texts(host, "S Rx skip ").empty());
    } else {
      EXPECT_EQ(got.rx_setups, 0u) << all;
      EXPECT_EQ(got.tx_setups, 0u) << all;
      EXPECT_GE(got.rx_asks, 3u);
      EXPECT_NE(all.find("0x35 0x36 0x38 0x39 0x3a 0x32 0x33 0x34 "), std::string::npos) << all;
      EXPECT_FALSE(texts(host, c.skip).empty());
      // The idle step leaves no slot operation programmed.
      EXPECT_EQ(chip.bt_baseband().latch(BB_OP_A), 0u);
      EXPECT_EQ(chip.bt_baseband().latch(BB_OP_B), 0u);
    }
  }
}

// The master's packet of several slots: the slot count register holds its slots
// less one when the answer is decided; a NULL answer (one slot) writes it back to
// 0, so the next frame starts from a one-slot count.
FW_TEST(PfalLcSlave, TheSlotCountFollowsTheMastersPacketAndANullClearsIt) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  host.connect();
  host.component([] { slave_piconet(); });
  chip.run_for(2 * kMs);
  for (uint32_t rx : {1u, 3u, 5u}) {
    SCOPED_TRACE(rx);
    static uint32_t r;
    static Script got;
    r = rx;
    host.component([] {
      g.rx_slots = r;
      g.tx_slots = 0;
      run_slave_frames();
    });
    chip.run_for(5 * kMs);
    host.component([] { got = g; });
    ASSERT_GE(got.tx_slot_counts.size(), 3u);
    for (size_t i = 1; i < got.tx_slot_counts.size(); ++i) EXPECT_EQ(got.tx_slot_counts[i], rx - 1) << i;
    ASSERT_GE(got.rx_counts.size(), 3u);
    for (size_t i = 1; i < got.rx_counts.size(); ++i) EXPECT_EQ(got.rx_counts[i], 0u) << i;
  }
}
