// The radio manager on the simulated radio chip: self-test, register access,
// configuration sequence, clock-level votes, the sequencer port and the vendor
// statistics record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bt_config.h"
#include "bt_dbg.h"
#include "bt_hci_fixture.h"
#include "dal_device_internal.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "hw_wait.h"
#include "pfal_rm_cal.h"
#include "hal_context.h"
#include "hal_table_entries.h"
#include "pfal_rm_hw.h"
#include "sys_util.h"
#include "tmc.h"

using namespace bt_test;

namespace {

using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

// Looks the current chip up on every call, so the component lambdas, which capture nothing, can
// reach the radio without being handed the fixture's chip.
sim::BtRadio& radio() { return sim::Chip::current().bt_radio(); }

// The writes after the first write of `reg`, up to and including `count` entries.
Writes after_write(const Writes& log, uint16_t reg, size_t count) {
  // Only the first write of the register anchors the slice; later writes of the same register are
  // ordinary entries in it.
  auto it = std::find_if(log.begin(), log.end(), [reg](const auto& w) { return w.first == reg; });
  // A log without the register gives an empty list, so a comparison with expected writes fails
  // instead of reading past the end.
  if (it == log.end()) return {};
  // The count is cut to what is left after the anchor: in a log of 5 entries with the anchor at
  // index 2, asking for 4 returns the last 2.
  return Writes(it + 1, it + 1 + std::min<size_t>(count, static_cast<size_t>(log.end() - it - 1)));
}

// Each pin has 16 bytes of registers, so pin 43 is read at offset 0x11004 + 0x2B0 = 0x112B4; only
// bit 0 is kept.
uint32_t pad(uint32_t pin) { return sim::Chip::current().memory().read(0xfd500000 + 0x11004 + 16 * pin, 4) & 1; }
// The pin function a pin's configuration register holds (bits 2-5).
uint32_t pin_function(uint32_t pin) {
  // The shift binds tighter than the mask, so bits 2-5 are moved down first and then isolated: a
  // register value of 0x04 reads as function 1.
  return sim::Chip::current().memory().read(sim::kTlmmBase + 0x11000 + 16 * pin, 4) >> 2 & 0xF;
}
std::vector<uint32_t> interface_functions() { return {pin_function(44), pin_function(43), pin_function(35)}; }

}  // namespace

// Runs the self-test once per injected fault and checks three things for each run: the result
// mask, that the registers it uses get their old values back, and that the radio is powered up in
// the same order whether or not a part is broken.
FW_TEST(PfalRmHw, BootShowsTheSelfTestStatusAndBrokenPartsSetTheirBits) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  // Results live in statics because the component lambda captures nothing; the checks after it
  // read them from there.
  static uint16_t boot_status;
  struct Case {
    const char* what;
    std::function<void(sim::BtRadio&)> fault;
    uint32_t mask;
  };
  // Every faulty case has bit 0 set in addition to the bit of its own part: 0x05 is 0x01 with
  // 0x04, 0x21 is 0x01 with 0x20. A working radio gives 0.
  static const std::vector<Case> cases = {
      {"working", [](sim::BtRadio&) {}, 0},
      {"0x257 stuck", [](sim::BtRadio& r) { r.set_scratch_stuck(true); }, 0x05},
      {"line 43 broken", [](sim::BtRadio& r) { r.set_line_broken(43, true); }, 0x21},
      {"line 44 broken", [](sim::BtRadio& r) { r.set_line_broken(44, true); }, 0x11},
      {"line 42 broken", [](sim::BtRadio& r) { r.set_line_broken(42, true); }, 0x41},
  };
  static std::vector<uint32_t> masks;
  static std::vector<std::vector<uint8_t>> regs_after;
  static std::vector<uint8_t> regs_before;
  static std::vector<Writes> power_ups;
  static uint8_t reg_1c5;
  host.component([] {
    boot_status = tmc_chip_GetModuleStatus(RADIO_MODULE_BT);
    // These registers get the distinct values 0x3C to 0x40, so one that is left changed, or
    // restored with another's value, shows up in the comparison.
    const uint16_t touched[] = {0x257, 0x11, 0x1A, 0x1B, 0x18};
    uint8_t v = 0x3C;
    for (uint16_t r : touched) radio().set_reg(r, v++);
    for (uint16_t r : touched) regs_before.push_back(radio().reg(r));
    for (const Case& c : cases) {
      c.fault(radio());
      // The log must start empty for each case, or the search for register 0x93 would find the
      // power-up of the case before.
      radio().clear_writes();
      masks.push_back(PFAL_RM_HW_SelfTest());
      power_ups.push_back(after_write(radio().writes(), 0x93, 4));
      // All faults are lifted whichever one the case set, so the registers are read back from a
      // working radio and the next case starts with only its own fault.
      radio().set_scratch_stuck(false);
      for (uint32_t g : {42u, 43u, 44u}) radio().set_line_broken(g, false);
      std::vector<uint8_t> now;
      for (uint16_t r : touched) now.push_back(radio().reg(r));
      regs_after.push_back(now);
    }
    // The last power-up value depends on the chip variant in the state record, so the expectation
    // is taken from there: 0x80 for variant 1, 0x90 for any other.
    reg_1c5 = PFAL_RM_HW_state.chip_variant == 1 ? 0x80 : 0x90;
  });
  EXPECT_EQ(boot_status, 0u);  // radio present and connected, init 0
  ASSERT_EQ(masks.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(masks[i], cases[i].mask) << cases[i].what;
    EXPECT_EQ(regs_after[i], regs_before) << cases[i].what;
    // The power-up after register 0x93: register 2 steps 0x11, 0x13, 0x17, then 0x1C5 by variant.
    EXPECT_EQ(power_ups[i], (Writes{{2, 0x11}, {2, 0x13}, {2, 0x17}, {0x1C5, reg_1c5}})) << cases[i].what;
  }
  // The lines are parked again: the radio drives none of them and the pin
  // controller drives them as their parked configuration says.
  for (uint32_t g : {42u, 43u, 44u}) EXPECT_EQ(pad(g), 0u) << g;
}

FW_TEST(PfalRmHw, ABrokenLineAtPowerOnIsTheModulesStatus) {
  // The line has to be broken before the boot, because the status asked for below comes from the
  // self-test made at start. The value 0x21 is the mask the same fault gives when the self-test is
  // called directly.
  chip.bt_radio().set_line_broken(43, true);
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint16_t status;
  host.component([] { status = tmc_chip_GetModuleStatus(RADIO_MODULE_BT); });
  EXPECT_EQ(status, 0x21u);
}

// Without the clock device, or without the pin-control device, the set-up answers 0
// and tests nothing on the radio.
FW_TEST(PfalRmHw, MissingDevicesSkipTheRadioTests) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static std::vector<uint32_t> masks;
  static std::vector<size_t> writes;
  host.component([] {
    for (DALDEVICEID missing : {0x2000145u, 0x2000020u}) {
      // Holds the driver list without the missing device. The array is static and refilled from
      // index 0 in each pass; the bound of 64 in the loop keeps the copy inside it.
      static const DALREG_DriverInfo* kept[64];
      const DALREG_DriverInfoList* all = dal_driver_list();
      uint32_t n = 0;
      for (uint32_t i = 0; i < all->dwLen && n < 64; ++i) {
        const DALREG_DriverInfo* d = all->pDriverInfo[i];
        bool serves = false;
        // A driver may serve several devices. One match drops the whole driver, and with it the
        // other devices it serves.
        for (uint32_t k = 0; k < d->dwNumDevices; ++k) serves |= d->pDeviceId[k] == missing;
        if (!serves) kept[n++] = d;
      }
      const DALREG_DriverInfoList without = {n, kept};
      dal_set_driver_tables(&without, dal_string_devices());
      radio().set_scratch_stuck(true);  // a test that ran would see it
      radio().clear_writes();
      // If the test ran, the stuck scratch register would give 0x05. A mask of 0 together with an
      // empty write log therefore shows that the radio was not touched.
      masks.push_back(PFAL_RM_HW_SelfTest());
      writes.push_back(radio().writes().size());
      radio().set_scratch_stuck(false);
      // The reduced list is local to this pass, so it has to be replaced before it goes out of
      // scope.
      dal_set_driver_tables(nullptr, nullptr);
    }
  });
  EXPECT_EQ(masks, (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(writes, (std::vector<size_t>{0, 0}));
}

// Separates the two ways of access: PFAL_RM_HW_RegAccess hands the failure back as a result code,
// while PFAL_RM_HW_RegRead has no room for one and so returns 0 and records a fault.
FW_TEST(PfalRmHw, RegisterAccessResultsAndTheirFault) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  host.connect();
  host.enable_messages(0x1f);
  struct Case {
    const char* what;
    void (sim::BtRadio::*fault)(bool);
    int result;
  };
  static const Case cases[] = {
      {"busy", &sim::BtRadio::set_busy, PFAL_RM_HW_BUSY},
      {"error", &sim::BtRadio::set_error, PFAL_RM_HW_ERROR},
      {"never done", &sim::BtRadio::set_never_done, PFAL_RM_HW_TIMEOUT},
  };
  static std::vector<int> results;
  static std::vector<uint64_t> ticks;
  static uint8_t failed_read = 0xAA;
  static uint32_t faults_before, faults_after;
  host.component([] {
    for (const Case& c : cases) {
      (radio().*c.fault)(true);
      uint8_t v = 0;
      // The time is taken around the access alone. In the never-done case the difference must
      // cover at least 499 waits of a microsecond, one fewer than the 500 polls.
      const uint64_t t0 = sim::Chip::current().clock().counter();
      results.push_back(PFAL_RM_HW_RegAccess(1, 0x257, &v));
      ticks.push_back(sim::Chip::current().clock().counter() - t0);
      (radio().*c.fault)(false);
    }
    // The baseline is taken after the three direct accesses, so the rise of one checked below
    // belongs to the single failed PFAL_RM_HW_RegRead.
    faults_before = PFAL_DBG_GetFaultRecord()->count;
    radio().set_never_done(true);
    failed_read = PFAL_RM_HW_RegRead(0x257);
    radio().set_never_done(false);
    faults_after = PFAL_DBG_GetFaultRecord()->count;
  });
  ASSERT_EQ(results.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(results[i], cases[i].result) << cases[i].what;
  // Never done: 500 polls of a microsecond of virtual time.
  EXPECT_GE(ticks[2], (PFAL_RM_HW_STATUS_POLLS - 1) * hw_wait_ticks(1));
  EXPECT_EQ(failed_read, 0u);
  EXPECT_EQ(faults_after, faults_before + 1);
  host.pump();
  size_t rm_faults = 0;
  for (const sim::DiagMessage& m : host.decoder.messages)
    if (m.text.find("FAULT: PFAL_RM_HW") != std::string::npos) ++rm_faults;
  // Messages were already enabled during the three direct accesses, so a count of one also shows
  // that those failures sent no fault message of their own.
  EXPECT_EQ(rm_faults, 1u);
}

FW_TEST(PfalRmHw, ConfigurationWritesTheChipsTableInOrder) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static Writes t5111, t9104, t100, t110, t9100, blocks, wlan_up, again;
  static uint8_t byte34;
  host.component([] {
    // Configures the radio with the table of the given chip id and returns the writes. The
    // configured flag must be cleared first, because a configured radio skips the sequence. Only
    // the table is swapped; the chip id in the state record stays as the boot left it.
    auto run = [](uint16_t id) {
      PFAL_RM_HW_state.reg_table = PFAL_RM_HW_TableForChip(id);
      PFAL_RM_HW_state.configured = 0;
      radio().clear_writes();
      PFAL_RM_HW_ConfigSequence(1);
      return radio().writes();
    };
    // Byte 34 of item 35 is the value for register 0x244. It is the first write of the sequence,
    // which makes that register the anchor for the table checks.
    BT_CFG_ItemForWrite(35)[34] = 0x5A;
    byte34 = 0x5A;
    t5111 = run(0x5111);
    t9104 = run(0x9104);
    t100 = run(0x100);
    t110 = run(0x110);
    // Id 0x9103 selects a table that sets register 0x233 to 5, while its neighbour 0x9104 gets the
    // default value of 4.
    t9100 = run(0x9103);
    // Item 39 bits 1, 5, 6: blocks A, B, C at bases 0x200, 0x100, 0.
    static const uint8_t kA[] = {1, 0, 0, 0, 0x10, 0xA1};
    static const uint8_t kB[] = {1, 0, 0, 0, 0x20, 0xB1};
    static const uint8_t kC[] = {2, 0, 0, 0, 0x30, 0xC1, 0x31, 0xC2};
    // The block pointers stay set after this run, so the arrays are static; clearing item 39 is
    // what keeps the blocks out of the later runs.
    PFAL_RM_HW_regBlocks[0] = kA;
    PFAL_RM_HW_regBlocks[1] = kB;
    PFAL_RM_HW_regBlocks[2] = kC;
    // 0x62 is 0x02 + 0x20 + 0x40, which sets bits 1, 5 and 6 and so asks for all three blocks.
    BT_CFG_ItemForWrite(39)[0] = 0x62;
    blocks = run(0x5111);
    BT_CFG_ItemForWrite(39)[0] = 0;
    // Two WLAN networks up, on channels 6 and 11: the HAL's channel data reaches the radio.
    {
      tHalMacContext* mac = halGetMacContext();
      // The table size and both entries are saved here and put back after the run, so the made-up
      // networks do not outlast it.
      const uint16_t saved_size = mac->hal.bssTableSize;
      const tHalBssEntry saved[2] = {hal_table::g_bss[0], hal_table::g_bss[1]};
      mac->hal.bssTableSize = 2;
      for (uint32_t b = 0; b < 2; ++b) {
        hal_table::g_bss[b].flags |= 1;
        hal_table::g_bss[b].channel = b ? 11 : 6;
      }
      wlan_up = run(0x5111);
      hal_table::g_bss[0] = saved[0];
      hal_table::g_bss[1] = saved[1];
      mac->hal.bssTableSize = saved_size;
    }
    radio().clear_writes();
    PFAL_RM_HW_ConfigSequence(1);  // configured: nothing
    again = radio().writes();
  });
  // This table differs from the default one only in its last entry, register 0x101. That write
  // ends the table and anchors the checks of what follows it.
  const Writes k5111 = {{0x263, 3}, {0x264, 3}, {0x1CA, 0x0E}, {0x1E4, 0x24}, {0x1F6, 2}, {0x233, 4}, {0x101, 4}};
  const Writes kDefault = {{0x263, 3}, {0x264, 3}, {0x1CA, 0x0E}, {0x1E4, 0x24}, {0x1F6, 2}, {0x233, 4}};
  ASSERT_FALSE(t5111.empty());
  EXPECT_EQ(t5111[0], (std::pair<uint16_t, uint8_t>{0x244, byte34}));
  EXPECT_EQ(after_write(t5111, 0x244, 7), k5111);
  EXPECT_EQ(after_write(t9104, 0x244, 6), kDefault);
  // Then the WLAN HAL's channel data, 0 and 0 with no WLAN network up, before the fixed writes.
  EXPECT_EQ(after_write(t5111, 0x101, 3), (Writes{{0x48, 0}, {0x49, 0}, {0x22B, 0x29}}));
  EXPECT_EQ(after_write(wlan_up, 0x101, 3), (Writes{{0x48, 6}, {0x49, 11}, {0x22B, 0x29}}));
  const Writes k100 = {{0x10E, 0x1F}, {0x112, 0x12}, {0x129, 0x10}, {0x12A, 0x2D}, {0x12F, 0},    {0x136, 0x4F},
                       {0x13F, 0xBA}, {0x148, 0x5C}, {0x263, 3},    {0x264, 3},    {0x1CA, 0x0E}, {0x1E4, 0x24},
                       {0x1F6, 2},    {0x233, 4},    {0x2E3, 0x32}, {0x2E4, 0x32}};
  EXPECT_EQ(after_write(t100, 0x244, 16), k100);
  // The same as the list for id 0x100 but without registers 0x129 and 0x136, hence 14 entries
  // instead of 16. The count passed to after_write must match the list, since the vectors are
  // compared by length too.
  const Writes k110 = {{0x10E, 0x1F}, {0x112, 0x12}, {0x12A, 0x2D}, {0x12F, 0},    {0x13F, 0xBA},
                       {0x148, 0x5C}, {0x263, 3},    {0x264, 3},    {0x1CA, 0x0E}, {0x1E4, 0x24},
                       {0x1F6, 2},    {0x233, 4},    {0x2E3, 0x32}, {0x2E4, 0x32}};
  EXPECT_EQ(after_write(t110, 0x244, 14), k110);
  EXPECT_EQ(after_write(t9100, 0x244, 6),
            (Writes{{0x263, 3}, {0x264, 3}, {0x1CA, 0x0E}, {0x1E4, 0x24}, {0x1F6, 2}, {0x233, 5}}));
  // Each register is the base plus the pair's offset: 0x200 + 0x10 = 0x210, 0x100 + 0x20 = 0x120,
  // and base 0 leaves 0x30 and 0x31 as they are. The blocks come directly after the chip's table.
  const Writes kBlocks = {{0x210, 0xA1}, {0x120, 0xB1}, {0x30, 0xC1}, {0x31, 0xC2}};
  EXPECT_EQ(after_write(blocks, 0x101, 4), kBlocks);
  EXPECT_TRUE(again.empty());
}

FW_TEST(PfalRmHw, VotesPickTheLevelAndDriveClockAndPowerMode) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  struct Step {
    uint32_t client, level, expect;
  };
  // The level is not simply the highest vote: client 0 at 4 and client 1 at 3 together give 5.
  // When client 1 withdraws it falls back to 4, and client 0's vote of 2 then brings it to 2.
  static const Step steps[] = {{0, 4, 4}, {1, 3, 5}, {1, 0, 4}, {0, 2, 2}};
  static std::vector<uint32_t> levels, downs, configured, modes;
  static std::vector<std::vector<uint32_t>> functions;
  static uint32_t start_runs, start_mode, reset_vote, reset_level;
  host.component([] {
    start_runs = PFAL_RM_HW_state.config_runs[0];
    start_mode = PFAL_RM_HW_state.power_mode;
    // Clears what the boot left in all five votes, so the steps depend only on their own clients.
    for (uint32_t c = 0; c < PFAL_RM_VOTE_CLIENTS; ++c) PFAL_VoteClockLevel(c, 0);
    // Set by hand so that the clock down in the last step has a flag to clear.
    PFAL_RM_HW_state.configured = 1;
    for (const Step& s : steps) {
      const uint32_t before = PFAL_RM_HW_state.clock_downs;
      PFAL_VoteClockLevel(s.client, s.level);
      levels.push_back(PFAL_RM_HW_state.level);
      downs.push_back(PFAL_RM_HW_state.clock_downs - before);
      configured.push_back(PFAL_RM_HW_state.configured);
      modes.push_back(PFAL_RM_HW_state.power_mode);
      functions.push_back(interface_functions());
    }
    // Moves client 0 away from 2, so that the 2 read after the reset must come from the reset's
    // own vote. With the other clients at 0, the level follows it.
    PFAL_VoteClockLevel(0, 4);
    PFAL_RM_HW_ResetConfig();  // the HCI reset's configuration votes level 2
    reset_vote = PFAL_RM_HW_state.votes[0];
    reset_level = PFAL_RM_HW_state.level;
  });
  EXPECT_EQ(start_runs, 1u);  // the start configuration ran once
  ASSERT_EQ(levels.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(levels[i], steps[i].expect) << i;
  // Going from 5 to 4 is not a clock down; only the step from 4 to 2 counts as one.
  EXPECT_EQ(downs, (std::vector<uint32_t>{0, 0, 0, 1}));
  EXPECT_EQ(configured.back(), 0u);  // the radio needs reconfiguring after the next wake
  // The start voted 0x0D33 (level 5) and then 0x0001 (level 0); each change votes
  // its level's code.
  EXPECT_EQ(start_mode, 0x0001u);
  // The codes follow the levels 4, 5, 4, 2, so level 4 gives 0x2907 both times it is reached.
  EXPECT_EQ(modes, (std::vector<uint32_t>{0x2907, 0x0D33, 0x2907, 0x400A}));
  // A clock up connects the interface lines (GPIOs 44, 43, 35) to their alternate
  // function 1; the clock down parks them as plain GPIOs (function 0).
  const std::vector<uint32_t> connected = {1, 1, 1}, parked = {0, 0, 0};
  EXPECT_EQ(functions, (std::vector<std::vector<uint32_t>>{connected, connected, connected, parked}));
  EXPECT_EQ(reset_vote, 2u);
  EXPECT_EQ(reset_level, 2u);
}

FW_TEST(PfalRmHw, SequencerPortWordsAndTable) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static std::vector<uint32_t> block, mode, table;
  host.component([] {
    uint8_t p[14];
    // Fourteen distinct bytes, 0xA0 to 0xAD, make a swapped or repeated byte visible in the port
    // words.
    for (uint8_t i = 0; i < 14; ++i) p[i] = static_cast<uint8_t>(0xA0 + i);
    radio().clear_port_words();
    PFAL_RM_HW_SeqWriteBlock(p);
    block = radio().port_words();
    // With all bits set in the saved image, the bits that the mode replaces can be told from those
    // taken over from the image.
    PFAL_RM_HW_state.reg608 = 0xFF;
    radio().clear_port_words();
    PFAL_RM_HW_SeqSetMode(2);
    mode = radio().port_words();
  });
  // The sequencer's table as the model holds it.
  for (uint32_t i = 0; i < 32; ++i) table.push_back(chip.memory().hw_value(PFAL_RM_SEQ_BASE + 0xA4 + 4 * i));
  std::vector<uint32_t> want;
  // A port word is the register number in the high byte and the value in the low byte. The first
  // twelve bytes go to consecutive registers, from 0x14A0 to 0x1FAB.
  for (uint32_t i = 0; i < 12; ++i) want.push_back((0x14 + i) << 8 | (0xA0 + i));
  // The last two bytes leave the run and go to registers 0x08 and 0x0A.
  want.push_back(0x0800 | 0xAC);
  want.push_back(0x0A00 | 0xAD);
  EXPECT_EQ(block, want);
  ASSERT_EQ(table.size(), 32u);
  // The values are written out here instead of taken from PFAL_RM_HW_seqTable, so a change to that
  // table fails the test.
  static const uint16_t kTable[32] = {0x0202, 0x03FF, 0x02F0, 0x02F1, 0x02F2, 0x02F3, 0x02F4, 0x02F5,
                                      0x022D, 0x02F6, 0x021A, 0x03FF, 0x03FF, 0x03FF, 0x03FF, 0x03FF,
                                      0x03FF, 0x03FF, 0x0154, 0x0233, 0x0266, 0x0267, 0x0268, 0x0269,
                                      0x026A, 0x026B, 0x026C, 0x026D, 0x026E, 0x026F, 0x0270, 0x0271};
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(table[i], kTable[i]) << i;
  // The mode fills bits 5-6 and the rest comes from the image: 0xFF & 0x9F is 0x9F, mode 2 adds
  // 0x40, and the word is 0x13DF.
  EXPECT_EQ(mode, (std::vector<uint32_t>{0x1300 | (0xFF & 0x9F) | 2 << 5}));
}

FW_TEST(PfalRmHw, HciResetReconfiguresAndStatisticsAnswerTheHost) {
  Bt bt(chip);
  // Compared as a difference, because reset configurations may already have run by this point.
  const uint32_t runs1 = PFAL_RM_HW_state.config_runs[1];
  exchange(bt, {0x03, 0x0C, 0x00});  // HCI Reset
  EXPECT_EQ(PFAL_RM_HW_state.config_runs[1], runs1 + 1);
  // Opcode 0xFC0C, low byte first, with one parameter byte, 9, which the answer repeats after its
  // status.
  auto ev = exchange(bt, {0x0C, 0xFC, 0x01, 0x09});
  // Picks the Command Complete event (0x0E) for this opcode out of everything received; the size
  // check comes first so that shorter events are not read past their end.
  auto it = std::find_if(ev.begin(), ev.end(), [](const Bytes& b) { return b.size() > 4 && b[0] == 0x0E && b[3] == 0x0C && b[4] == 0xFC; });
  ASSERT_NE(it, ev.end());
  const Bytes& e = *it;
  // Five bytes of event header and opcode, then status, the repeated 9 and the 83-byte record: 5 +
  // 2 + 83 = 90. The record therefore starts at byte 7.
  ASSERT_EQ(e.size(), 5u + 85u);
  EXPECT_EQ(e[5], 0);  // status
  EXPECT_EQ(e[6], 9);
  const uint8_t* rec = e.data() + 7;
  // Words in the record are stored least significant byte first.
  auto u32 = [rec](size_t at) { return static_cast<uint32_t>(rec[at] | rec[at + 1] << 8 | rec[at + 2] << 16 | rec[at + 3] << 24); };
  EXPECT_EQ(u32(0), PFAL_RM_HW_state.config_runs[0]);
  EXPECT_EQ(u32(4), PFAL_RM_HW_state.config_runs[1]);
  EXPECT_EQ(u32(24), PFAL_RM_HW_state.self_test_mask);
  EXPECT_EQ(rec[28], PFAL_RM_HW_state.level);
  for (uint32_t c = 0; c < 5; ++c) EXPECT_EQ(rec[29 + c], PFAL_RM_HW_state.votes[c]);
  for (size_t i = 49; i < 83; ++i) EXPECT_EQ(rec[i], 0) << i;
}

// The chip fix-ups need both the radio's fix-up flag and the WLAN HAL's
// coexistence flag, which this HAL leaves at 0: no register is written. Chip
// items: from id 0x8000 on item 151 goes over item 85; below it nothing is copied.
FW_TEST(PfalRmHw, FixupsNeedTheCoexistenceFlagAndChipItemsStartAt0x8000) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static Writes fixup_writes;
  static bool copied[3];
  host.component([] {
    PFAL_RM_HW_State& s = PFAL_RM_HW_state;
    // The whole record is copied because the test overwrites the fix-up flag and the chip id; it
    // is put back at the end.
    const PFAL_RM_HW_State keep = s;
    // With the radio's own flag set, the coexistence flag is the only one of the two conditions
    // still unmet.
    s.fixups = 1;
    s.chip_id = 0x1000;
    radio().clear_writes();
    PFAL_RM_HW_ChipFixups();
    fixup_writes = radio().writes();
    // 0x7FFF and 0x8000 lie on either side of the limit, and 0x9103 is an id well above it.
    const uint16_t ids[3] = {0x7FFF, 0x8000, 0x9103};
    for (size_t i = 0; i < 3; ++i) {
      uint8_t* from = BT_CFG_ItemForWrite(151);
      uint8_t* to = BT_CFG_ItemForWrite(85);
      if (!from || !to) return;
      // Both items are refilled in every pass; otherwise the bytes copied for one id would still
      // be there and count as a copy for the next.
      std::memset(from, 0xA5, 90);
      std::memset(to, 0x11, 90);
      s.chip_id = ids[i];
      PFAL_RM_HW_SelectChipItems();
      // Checking the first and the last of the 90 bytes shows that the copy reaches the end of the
      // item.
      copied[i] = to[0] == 0xA5 && to[89] == 0xA5;
    }
    s = keep;
  });
  EXPECT_TRUE(fixup_writes.empty());
  EXPECT_FALSE(copied[0]);
  EXPECT_TRUE(copied[1]);
  EXPECT_TRUE(copied[2]);
}
