// The FM radio through its real interface: the application processor's end of
// "APPS_FM" and the diag host. Packets are built and read from their wire layout.
#include <gtest/gtest.h>

#include "audio_mailbox.h"
#include "pfal_fm_core.h"
#include "fm_state_queue.h"
#include "fm_test_support.h"
#include "firmware_test.h"
#include "pf_cfg.h"
#include "pfal_os.h"
#include "tmc.h"

using fm_test::Bytes;
using fm_test::command;
using fm_test::Rig;

namespace {

Bytes rx_config(uint8_t emphasis, uint8_t spacing, uint8_t rds, uint8_t side, uint32_t low, uint32_t high) {
  Bytes p = {emphasis, spacing, rds, side};
  fm_test::put32(p, low);
  fm_test::put32(p, high);
  return command(0x4C04, p);
}

uint8_t status_of(const Bytes& reply) { return reply.size() > 5 ? reply[5] : 0xFF; }

}  // namespace

FW_TEST(FmBoot, StartsAsFifthModuleAndAnswersModuleStatus) {
  Rig rig(chip);
  const radio_module_if* fm = tmc_radio_GetModuleRecord(RADIO_MODULE_FM);
  ASSERT_NE(fm, nullptr);
  EXPECT_EQ(fm->setup, FM_ModuleSetup);
  EXPECT_EQ(fm->init, FM_ModuleInit);
  EXPECT_EQ(fm->start, FM_ModuleStart);
  EXPECT_EQ(fm->pc_enter, nullptr);
  EXPECT_EQ(fm->pc_exit, nullptr);
  EXPECT_NE(PFAL_FM_CORE_VersionString()[0], 0);  // the chip set-up ran
  EXPECT_NE(BT_AudioMbox_Get(), nullptr);  // the audio mailbox registered
  EXPECT_TRUE(rig.apps.port_open(rig.port));
  EXPECT_EQ(FM_GetMode(), FM_MODE_OFF);
  const uint8_t* ident = PF_CFG_Item(27);  // the platform set-up writes 2, 2, 5 into bytes 4-6
  EXPECT_EQ(Bytes(ident + 4, ident + 7), (Bytes{2, 2, 5}));

  Bytes r = rig.complete(command(0xFC09));
  ASSERT_EQ(r.size(), 22u);
  EXPECT_EQ(status_of(r), 0);
  EXPECT_EQ(r[6], 5);  // every module's set-up has run
  for (uint8_t m = 0; m < 5; ++m) {
    EXPECT_EQ(r[7 + 3 * m], m);
    EXPECT_EQ(r[8 + 3 * m] | r[9 + 3 * m] << 8, tmc_chip_GetModuleStatus(m)) << "module " << int(m);
  }
}

TEST(FmModule, GetterFillsTheRecordOrRefusesANullOne) {
  EXPECT_EQ(FM_GetModuleInterface(nullptr), static_cast<int>(0xFFFF8007u));
  radio_module_if record{};
  EXPECT_EQ(FM_GetModuleInterface(&record), 0);
  EXPECT_EQ(record.setup, FM_ModuleSetup);
  EXPECT_EQ(record.init, FM_ModuleInit);
  EXPECT_EQ(record.start, FM_ModuleStart);
  for (int (*entry)(void) : {record.unused3, record.unused4, record.unused5}) {
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(), 0);
  }
}

FW_TEST(FmRxConfig, SetAndGetThroughThePort) {
  Rig rig(chip);
  auto get = [&] { return rig.complete(command(0x4C03)); };
  Bytes g = get();
  ASSERT_EQ(g.size(), 18u);
  EXPECT_EQ(fm_test::get32(g, 10), 87500u);
  EXPECT_EQ(fm_test::get32(g, 14), 108000u);

  struct Case {
    const char* what;
    Bytes cmd;
    uint8_t status;
    uint32_t low, high;  // read back afterwards
    uint8_t rds;
  };
  const Case cases[] = {
      {"full band", rx_config(1, 2, 1, 2, 87500, 108000), 0, 87500, 108000, 1},
      {"87.55 MHz rounds down", rx_config(0, 0, 0, 0, 87550, 108000), 0, 87500, 108000, 0},
      {"both limits at 108 MHz", rx_config(0, 0, 0, 0, 108000, 108000), 0, 108000, 108000, 0},
      {"both limits at 76 MHz", rx_config(0, 0, 0, 0, 76000, 76000), 0, 76000, 76000, 0},
      {"RDS off", rx_config(0, 0, 2, 0, 88000, 100000), 0, 88000, 100000, 2},
      {"low below 76 MHz", rx_config(0, 0, 0, 0, 75000, 108000), 0x12, 88000, 100000, 2},
      {"low above high", rx_config(0, 0, 0, 0, 90000, 88000), 0x12, 88000, 100000, 2},
      {"high above 108 MHz", rx_config(0, 0, 0, 0, 88000, 108100), 0x12, 88000, 100000, 2},
      {"emphasis 2", rx_config(2, 0, 0, 0, 88000, 100000), 0x12, 88000, 100000, 2},
      {"spacing 3", rx_config(0, 3, 0, 0, 88000, 100000), 0x12, 88000, 100000, 2},
      {"RDS standard 3", rx_config(0, 0, 3, 0, 88000, 100000), 0x12, 88000, 100000, 2},
      {"side 3", rx_config(0, 0, 0, 3, 88000, 100000), 0x12, 88000, 100000, 2},
      {"one byte short", command(0x4C04, Bytes(11, 0)), 0x12, 88000, 100000, 2},
  };
  for (const Case& c : cases) {
    Bytes r = rig.complete(c.cmd);
    ASSERT_EQ(r.size(), 6u) << c.what;
    EXPECT_EQ(status_of(r), c.status) << c.what;
    g = get();
    ASSERT_EQ(g.size(), 18u) << c.what;
    EXPECT_EQ(fm_test::get32(g, 10), c.low) << c.what;
    EXPECT_EQ(fm_test::get32(g, 14), c.high) << c.what;
    EXPECT_EQ(g[8], c.rds) << c.what;
    if (std::string(c.what) == "full band") {
      const uint8_t* band = PF_CFG_Item(CFG_FM_BAND);
      EXPECT_EQ(band[0] | band[1] << 8, 115);
      EXPECT_EQ(band[2] | band[3] << 8, 320);
      EXPECT_EQ(g[6], 1);  // emphasis
      EXPECT_EQ(g[7], 2);  // spacing
      EXPECT_EQ(g[9], 2);  // injection side
    }
  }
}

// The only configuration command allowed while off queues nothing, so the
// receiver enable still finds room for its own event.
FW_TEST(FmRxConfig, EightWhileOffLeaveTheReceiveQueueEmpty) {
  Rig rig(chip);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(status_of(rig.complete(rx_config(0, 0, i % 3, 0, 87500, 108000))), 0);
  EXPECT_EQ(FM_RX_STATE_QueueCount(), 0u);
  EXPECT_EQ(FM_GetMode(), FM_MODE_OFF);
}

FW_TEST(FmDispatcher, UnknownOpcodesGetNoReply) {
  Rig rig(chip);
  for (uint16_t op : {0x4C1D, 0x500A, 0x5408, 0xFC06}) {
    EXPECT_TRUE(rig.exchange(command(op, Bytes(8, 0))).empty()) << std::hex << op;
  }
  EXPECT_EQ(FM_RX_STATE_QueueCount(), 0u);
  EXPECT_EQ(rig.messages("HCI_FM_ProcQ_HOST_CMD_RX: opcode = 0x4C1D"), 1u);

  EXPECT_EQ(FM_GetMode(), FM_MODE_OFF);
  // A command shorter than its layout is refused as invalid.
  std::vector<Bytes> got = rig.exchange(command(0x4C0E, {0}));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][2], 0x12);
}

// Four small command buffers and two large ones: a fifth small command waits in
// the port until a small buffer comes back, which reads it without a further
// notification from the host; a 37-byte one does not wait.
FW_TEST(FmPort, CommandsTakeSmallOrLargeBuffersByLength) {
  Rig rig(chip);
  rig.enable_all_logs();
  Bytes small = command(0xFC09, Bytes(33, 0));  // 36 bytes
  Bytes large = command(0xFC09, Bytes(34, 0));  // 37 bytes
  ASSERT_EQ(small.size(), 36u);
  rig.write_all({small, small, small, small, large, large});
  EXPECT_EQ(rig.read().size(), 6u);
  std::vector<Bytes> logged = rig.logs(0x158D);
  ASSERT_EQ(logged.size(), 6u);
  EXPECT_EQ(logged[0], small);
  EXPECT_EQ(logged[5], large);

  const uint16_t order[] = {0x4C09, 0xFC09, 0x4C05, 0x4C03};
  std::vector<Bytes> five;
  for (uint16_t op : order) five.push_back(command(op, Bytes(33, 0)));
  five.push_back(command(0x4C03));
  rig.write_all(five);
  std::vector<Bytes> first = rig.read();
  ASSERT_EQ(first.size(), 5u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(fm_test::reply_opcode(first[i]), order[i]) << i;
  EXPECT_EQ(fm_test::reply_opcode(first[4]), 0x4C03);
  EXPECT_EQ(rig.messages("Assert[pfal_os.c][162]"), 1u);
}

// An empty packet and one too long for any buffer are taken and dropped.
FW_TEST(FmPort, OversizedCommandIsDiscardedAndThePortKeepsDraining) {
  Rig rig(chip);
  rig.write_all({Bytes{}, command(0xFC09, Bytes(258, 0)), Bytes{}, command(0x4C03)});
  std::vector<Bytes> got = rig.read();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(fm_test::reply_opcode(got[0]), 0x4C03);
  EXPECT_EQ(rig.messages("Assert[pfal_os.c][162]"), 1u);
  EXPECT_EQ(rig.messages("FM command of 261 bytes discarded"), 1u);
  EXPECT_EQ(rig.complete(command(0x4C03)).size(), 18u);
}

FW_TEST(FmPort, ShortPacketsAreRefusedOrReadAsTheirBytes) {
  Rig rig(chip);
  EXPECT_TRUE(rig.exchange({0x03, 0x4C}).empty());  // no length byte: not a command
  // Each such packet gives its buffer back: more of them than small command buffers
  // still leave one for the next command.
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(rig.exchange({0x03, 0x4C}).empty()) << i;
  EXPECT_EQ(rig.complete(command(0x4C03)).size(), 18u);
  // A length byte claiming more than was sent counts only what was sent, even where
  // the buffer still holds the missing bytes of the whole command it carried before.
  Bytes claims_more = rx_config(0, 0, 0, 0, 87500, 108000);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(status_of(rig.complete(claims_more)), 0) << "every small buffer";
  claims_more.resize(13);
  std::vector<Bytes> got = rig.exchange(claims_more);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][5], 0x12);
}

// Replies go out while the port keeps 1028 bytes free, then wait in at most the 14
// small event buffers and arrive in order once the host reads again.
FW_TEST(FmPort, RepliesWaitForRoomAndSmallEventBuffersRunOut) {
  Rig rig(chip);
  uint32_t before = 0;
  int sent = 0;
  for (; sent < 1000; ++sent) {
    rig.write(command(0x4C03));
    uint32_t now = rig.apps.bytes_available(rig.port);
    if (now == before) break;
    before = now;
  }
  ASSERT_LT(sent, 1000);
  EXPECT_GT(before, fm_test::kFifo - FM_PORT_HEADROOM - 64);
  std::vector<uint16_t> waiting = {0x4C03};
  const uint16_t more[] = {0x4C09, 0x4C0A, 0x4C0B, 0x4C0C, 0x4C0D, 0x4C11, 0x4C18,
                           0xFC07, 0x5004, 0x5003, 0x5007, 0x5404, 0x5405};
  for (uint16_t op : more) {
    rig.write(command(op));
    waiting.push_back(op);
  }
  EXPECT_EQ(rig.apps.bytes_available(rig.port), before);
  EXPECT_EQ(rig.messages("Assert[fm_hci.c][173]"), 0u);
  rig.write(command(0x5405));  // no small event buffer left: dropped
  EXPECT_EQ(rig.messages("Assert[fm_hci.c][173]"), 1u);
  EXPECT_EQ(rig.messages("Assert[fm_hci.c][234]"), 1u);

  EXPECT_EQ(rig.read().size(), static_cast<size_t>(sent));
  std::vector<Bytes> rest = rig.read();
  ASSERT_EQ(rest.size(), waiting.size());
  for (size_t i = 0; i < rest.size(); ++i) EXPECT_EQ(fm_test::reply_opcode(rest[i]), waiting[i]) << i;
}

FW_TEST(FmPort, CommandsAndRepliesAreLoggedOnlyWhileTheirCodesAreOn) {
  Rig rig(chip);
  Bytes cmd = command(0x4C03);
  Bytes reply = rig.complete(cmd);
  EXPECT_TRUE(rig.logs(0x158D).empty());
  EXPECT_TRUE(rig.logs(0x158E).empty());
  rig.enable_all_logs();
  reply = rig.complete(cmd);
  ASSERT_EQ(rig.logs(0x158D), std::vector<Bytes>{cmd});
  ASSERT_EQ(rig.logs(0x158E), std::vector<Bytes>{reply});
}

// The queue entry takes only kind 1 (a host command): another kind is refused with its
// assertion and queues nothing; kind 1 is dispatched and answered.
FW_TEST(FmPort, QueueEntryTakesOnlyHostCommands) {
  Rig rig(chip);
  uint32_t queued[2] = {};  // the queue's count after each call (kind 1 is dispatched at once)
  const Bytes cmd = command(0x4C03);
  for (uint32_t kind : {2u, 1u}) {
    rig.on_core([&] {
      uint8_t* b = nullptr;
      HCI_FM_AllocCommand(static_cast<uint32_t>(cmd.size()), &b);
      std::copy(cmd.begin(), cmd.end(), b);
      HCI_FM_QueueCommand(kind, b);
      queued[kind - 1] = FM_CommandQueue.count;
      if (kind != 1) BT_BufFree(b);
    });
    rig.settle();
  }
  EXPECT_EQ(queued[1], 0u) << "kind 2 queued";
  EXPECT_EQ(rig.messages("Assert[fm_hci.c][315]"), 1u);
  std::vector<Bytes> got = rig.read();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(fm_test::reply_opcode(got[0]), 0x4C03);
}

// The transport table's reader entry: with a flag it reads nothing; without one it
// takes each waiting packet into a small command buffer (cut to 36 bytes, the length
// byte cut to match) and queues it, without the port reader's packet log.
FW_TEST(FmPort, TransportReaderEntryCutsPacketsToTheSmallBuffer) {
  Rig rig(chip);
  rig.enable_all_logs();
  const Bytes cmd = command(0xFC09, Bytes(34, 0));  // 37 bytes
  uint32_t flagged = 1, plain = 1, waiting_after_flag = 0;
  rig.on_core([&] {
    rig.apps.write_packet(rig.port, cmd.data(), static_cast<uint32_t>(cmd.size()), false);
    flagged = HCI_FM_ReadCommands(1);
    uint32_t n = 0;
    waiting_after_flag = smdl_rx_next(FM_Port, 0, &n) > 0 ? n : 0;
    plain = HCI_FM_ReadCommands(0);
  });
  rig.settle();
  EXPECT_EQ(flagged, 0u);
  EXPECT_EQ(plain, 0u);
  EXPECT_EQ(waiting_after_flag, cmd.size()) << "the flagged call read the packet";
  EXPECT_TRUE(rig.logs(0x158D).empty()) << "read by the port reader instead";
  std::vector<Bytes> got = rig.read();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(fm_test::reply_opcode(got[0]), 0xFC09);
}

// The reader entry returns 0 when no small command buffer is free (the packet stays
// in the port) and hands back the buffers of a packet too short for a command and of
// an empty one.
FW_TEST(FmPort, TransportReaderEntryKeepsItsBuffers) {
  Rig rig(chip);
  const Bytes cmd = command(0x4C03);
  uint32_t none = 1, empty = 1, free_small = 0, waiting = 0;
  rig.on_core([&] {
    std::vector<uint8_t*> held;
    while (uint8_t* b = BT_BufGet(&FM_Pools[FM_POOL_CMD_SMALL])) held.push_back(b);
    rig.apps.write_packet(rig.port, cmd.data(), static_cast<uint32_t>(cmd.size()), false);
    none = HCI_FM_ReadCommands(0);
    uint32_t n = 0;
    waiting = smdl_rx_next(FM_Port, 0, &n) > 0 ? n : 0;
    for (uint8_t* b : held) BT_BufFree(b);
  });
  EXPECT_EQ(none, 0u);
  EXPECT_EQ(waiting, cmd.size());
  rig.on_core([&] {
    uint32_t n = 0;
    while (smdl_rx_next(FM_Port, 0, &n) > 0) (void)smdl_rx_take(FM_Port, nullptr, 0, nullptr);
    const uint8_t two[2] = {0x03, 0x4C};
    rig.apps.write_packet(rig.port, two, 2, false);
    rig.apps.write_packet(rig.port, nullptr, 0, false);
    empty = HCI_FM_ReadCommands(0);
    std::vector<uint8_t*> held;
    while (uint8_t* b = BT_BufGet(&FM_Pools[FM_POOL_CMD_SMALL])) held.push_back(b);
    free_small = static_cast<uint32_t>(held.size());
    for (uint8_t* b : held) BT_BufFree(b);
  });
  EXPECT_EQ(empty, 0u);
  EXPECT_EQ(free_small, 4u) << "the empty packet's buffer was not handed back";
}

// An event of more than 34 bytes (code and length included) takes a large event
// buffer, up to 34 a small one; a negative length, compared unsigned, a large one.
FW_TEST(FmPort, EventBuffersByTotalLength) {
  Rig rig(chip);
  const std::pair<int32_t, bool> cases[] = {{2, false}, {34, false}, {35, true}, {36, true},
                                            {38, true}, {-1, false}, {-2, false}, {-3, true}};
  for (const auto& [length, large] : cases) {
    const BT_BufPool* owner = nullptr;
    rig.on_core([&, length = length] {
      uint8_t* b = nullptr;
      HCI_FM_AllocEvent(length, &b);
      ASSERT_NE(b, nullptr) << length;
      owner = reinterpret_cast<const BT_BufHdr*>(b - sizeof(BT_BufHdr))->owner;
      BT_BufFree(b);
    });
    EXPECT_EQ(owner, &FM_Pools[large ? FM_POOL_EVT_LARGE : FM_POOL_EVT_SMALL]) << length;
  }
}

// Each command's parameter layout: one byte short it is refused with 0x12 in a reply
// of its shortest form with zero values; complete, with the radio off, the handler
// runs and answers 0x0C.
FW_TEST(FmDispatcher, ParameterLayoutOfEveryCommand) {
  Rig rig(chip);
  struct Case {
    uint16_t opcode;
    uint8_t params;
    bool status_reply;  // Command Status rather than Command Complete
    uint8_t length;     // the Command Complete's length when refused
    bool off_refused;   // zero parameters with the radio off answer 0x0C
  };
  const Case cases[] = {
      {0x4C04, 12, false, 6, false}, {0x4C05, 2, false, 6, true},  {0x4C06, 4, false, 6, true},
      {0x4C07, 1, false, 6, true},   {0x4C08, 1, false, 6, true},  {0x4C0E, 3, true, 0, true},
      {0x4C0F, 6, true, 0, true},    {0x4C10, 7, true, 0, true},   {0x4C12, 9, false, 6, true},
      {0x4C13, 4, false, 6, true},   {0x4C14, 1, false, 6, true},  {0x4C15, 1, false, 6, true},
      {0x4C16, 1, false, 6, true},   {0x4C17, 4, false, 6, true},  {0x4C19, 55, false, 6, true},
      {0x4C1B, 58, false, 6, true},  {0x5004, 10, false, 6, false}, {0x5005, 1, false, 7, true},
      {0x5006, 2, false, 6, true},   {0x5008, 5, false, 6, true},  {0x5009, 6, false, 6, true},
      {0x5401, 4, true, 0, true},    {0x5402, 3, false, 7, true},  {0x5403, 2, false, 6, true},
      {0x5406, 1, false, 7, false},  {0x5407, 1, false, 7, false}, {0x5801, 1, false, 42, true},
      {0xFC08, 1, false, 6, true},
  };
  for (const Case& c : cases) {
    for (uint8_t n : {static_cast<uint8_t>(c.params - 1), c.params}) {
      if (n == c.params && !c.off_refused) continue;
      const uint8_t want = n < c.params ? 0x12 : 0x0C;
      std::vector<Bytes> got = rig.exchange(command(c.opcode, Bytes(n, 0)));
      ASSERT_EQ(got.size(), 1u) << std::hex << c.opcode << " " << int(n);
      if (c.status_reply) {
        ASSERT_TRUE(fm_test::is_status(got[0], c.opcode)) << std::hex << c.opcode;
        EXPECT_EQ(got[0][2], want) << std::hex << c.opcode << " " << int(n);
        continue;
      }
      ASSERT_TRUE(fm_test::is_complete(got[0], c.opcode)) << std::hex << c.opcode;
      EXPECT_EQ(got[0][5], want) << std::hex << c.opcode << " " << int(n);
      if (n < c.params) {
        EXPECT_EQ(got[0].size(), c.length) << std::hex << c.opcode;
        for (size_t i = 6; i < got[0].size(); ++i) EXPECT_EQ(got[0][i], 0) << std::hex << c.opcode << " byte " << i;
      }
    }
  }
  // Complete and valid, the configuration commands are taken with the radio off.
  EXPECT_EQ(status_of(rig.complete(rx_config(0, 0, 0, 0, 87500, 108000))), 0);
  // The commands without parameters, radio off: each reply has its own length
  // (the shortest form of the variable ones).
  const std::pair<uint16_t, size_t> bare[] = {
      {0x4C03, 18}, {0x4C09, 7},  {0x4C0A, 17}, {0x4C0B, 14}, {0x4C0C, 11}, {0x4C0D, 13},
      {0x4C11, 6},  {0x4C18, 10}, {0x4C1A, 61}, {0x4C1C, 64}, {0x5003, 16}, {0x5007, 7},
      {0x5404, 6},  {0x5405, 10}, {0xFC07, 13},
  };
  for (const auto& [opcode, length] : bare) {
    Bytes r = rig.complete(command(opcode));
    EXPECT_EQ(r.size(), length) << std::hex << opcode;
  }
  // Answered in the mode they belong to, the fixed-length replies keep their lengths.
  struct Answered {
    uint8_t mode;
    Bytes cmd;
    size_t length;
  };
  const Answered answered[] = {
      {FM_MODE_RX, command(0x4C03), 18}, {FM_MODE_RX, command(0x4C09), 7},  {FM_MODE_RX, command(0x4C0A), 17},
      {FM_MODE_RX, command(0x4C18), 10}, {FM_MODE_RX, command(0x4C1A), 61}, {FM_MODE_RX, command(0x4C1C), 64},
      {FM_MODE_RX, command(0x5405), 10}, {FM_MODE_RX, command(0xFC07), 13}, {FM_MODE_RX, command(0x5801, {0}), 42},
      {FM_MODE_TX, command(0x5003), 16}, {FM_MODE_TX, command(0x5007), 7},
      // Commands that only set: a bare Command Complete, also when they succeed.
      {FM_MODE_RX, command(0x4C05, Bytes(2, 0)), 6},  {FM_MODE_RX, command(0x4C06, Bytes(4, 0)), 6},
      {FM_MODE_RX, command(0x4C07, Bytes(1, 0)), 6},  {FM_MODE_RX, command(0x4C13, Bytes(4, 0)), 6},
      {FM_MODE_RX, command(0x4C15, Bytes(1, 0)), 6},  {FM_MODE_RX, command(0x4C16, Bytes(1, 0)), 6},
      {FM_MODE_RX, command(0x4C19, Bytes(55, 0)), 6}, {FM_MODE_RX, command(0x4C1B, Bytes(58, 0)), 6},
      {FM_MODE_RX, command(0xFC08, Bytes(1, 0)), 6},  {FM_MODE_TX, command(0x5008, Bytes(5, 0)), 6},
      {FM_MODE_TX, command(0x5009, Bytes(6, 0)), 6},  {FM_MODE_TX, command(0x5005, Bytes(1, 0)), 7},
  };
  for (const Answered& a : answered) {
    rig.on_core([&] { FM_SetMode(a.mode); });
    Bytes r = rig.complete(a.cmd);
    EXPECT_EQ(status_of(r), 0) << std::hex << int(a.cmd[1]) << int(a.cmd[0]);
    EXPECT_EQ(r.size(), a.length) << std::hex << int(a.cmd[1]) << int(a.cmd[0]);
  }
  rig.on_core([] { FM_SetMode(FM_MODE_OFF); });
}
