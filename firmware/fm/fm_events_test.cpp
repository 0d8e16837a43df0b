// The FM radio's unsolicited events as the host reads them on "APPS_FM": the
// builders run on the core, the events are decoded from their wire layout.
#include <gtest/gtest.h>

#include "fm_ctrl.h"
#include "fm_hci.h"
#include "fm_test_support.h"
#include "firmware_test.h"
#include "pf_cfg.h"
#include "pf_platform.h"

using fm_test::Bytes;
using fm_test::Rig;

namespace {

// The events one piece of core work sends.
std::vector<Bytes> events_of(Rig& rig, std::function<void()> work) {
  rig.on_core(std::move(work));
  return rig.read();
}

}  // namespace

FW_TEST(FmEvents, ListEventsKeepTheirLimits) {
  Rig rig(chip);
  // One byte longer than the accepted text, so the refused call with 66 still points at real data.
  Bytes text(66, 'r');
  std::vector<Bytes> got = events_of(rig, [&] { HCI_FM_EvtRadioText(0x1234, 5, 1, 0, text.data(), 65); });
  ASSERT_EQ(got.size(), 1u);
  // Two header bytes, a two-byte PI, three flag bytes, 65 characters and a closing zero make 73.
  // The length byte checked below leaves out the header, hence 71.
  ASSERT_EQ(got[0].size(), 73u);
  EXPECT_EQ(got[0][0], 0x0A);
  EXPECT_EQ(got[0][1], 71);
  EXPECT_EQ(got[0][2] | got[0][3] << 8, 0x1234);
  EXPECT_EQ(got[0][7], 'r');
  EXPECT_EQ(got[0].back(), 0);
  EXPECT_EQ(rig.messages("RDS: RT - rrrr"), 1u);
  EXPECT_TRUE(events_of(rig, [&] { HCI_FM_EvtRadioText(0x1234, 5, 1, 0, text.data(), 66); }).empty());
  EXPECT_EQ(rig.messages("Assert[fm_hci.c][2973]"), 1u);

  Bytes afs;
  // Frequencies run from 87500 kHz in 100 kHz steps. One more than the limit is built so that both
  // 25 and 26 can be tried.
  for (uint32_t i = 0; i < 26; ++i) fm_test::put32(afs, 87500 + 100 * i);
  got = events_of(rig, [&] { HCI_FM_EvtAfList(98100, 0xBEEF, 25, afs.data()); });
  ASSERT_EQ(got.size(), 1u);
  // Two header bytes, the tuned frequency (4), PI (2), the count (1) and 25 four-byte entries give
  // 109. The last entry starts at offset 9 + 96 and is 89900 kHz.
  ASSERT_EQ(got[0].size(), 109u);
  EXPECT_EQ(fm_test::get32(got[0], 2), 98100u);
  EXPECT_EQ(got[0][8], 25);
  EXPECT_EQ(fm_test::get32(got[0], 9 + 4 * 24), 87500u + 2400);
  EXPECT_EQ(rig.messages("AF["), 25u);
  EXPECT_TRUE(events_of(rig, [&] { HCI_FM_EvtAfList(98100, 0xBEEF, 26, afs.data()); }).empty());
  EXPECT_EQ(rig.messages("Assert[fm_hci.c][3020]"), 1u);

  // Station records travel as bytes 0, 1, 2, 3, 7, 6, 4, 5; at most 20 go out.
  Bytes stations(8 * 21);
  // Numbering the bytes makes any change of order visible on the wire.
  for (size_t i = 0; i < stations.size(); ++i) stations[i] = static_cast<uint8_t>(i);
  got = events_of(rig, [&] { HCI_FM_EvtStationList(1, 21, stations.data()); });
  ASSERT_EQ(got.size(), 1u);
  // Unlike text and AF lists, a list that is too long is shortened rather than refused: 21 records
  // go in, and 4 + 20 x 8 = 164 bytes come out.
  ASSERT_EQ(got[0].size(), 164u);
  EXPECT_EQ(got[0][3], 20);
  // Offset 12 is the second record, whose source bytes are 8 to 15; the swap within a record shows
  // as 15, 14, 12, 13.
  EXPECT_EQ(Bytes(got[0].begin() + 12, got[0].begin() + 20), (Bytes{8, 9, 10, 11, 15, 14, 12, 13}));

  Bytes groups(12 * 22, 0x33);
  EXPECT_TRUE(events_of(rig, [&] { HCI_FM_EvtRdsGroups(22, groups.data()); }).empty());
  EXPECT_EQ(rig.messages("Assert[fm_hci.c][2878]"), 1u);
  got = events_of(rig, [&] { HCI_FM_EvtRdsGroups(21, groups.data()); });
  ASSERT_EQ(got.size(), 1u);
  // 21 groups of 12 bytes plus header and count are 255 bytes in all.
  EXPECT_EQ(got[0].size(), 12u * 21 + 3);  // a large event buffer
  // Thirteen entries of nine bytes are one more than the limit; the twelve that fit have their own
  // test at the end of the file.
  Bytes ps(9 * 13, 'p');
  EXPECT_TRUE(events_of(rig, [&] { HCI_FM_EvtProgramService(1, 2, 0, 1, 0, 1, 13, ps.data()); }).empty());
  EXPECT_EQ(rig.messages("Assert[fm_hci.c][2925]"), 1u);
}

// The tune status carries the metrics line once after a manual tune; the
// indicators send their events only while the host's event mask asks for them.
FW_TEST(FmEvents, TuneStatusAndIndicatorsFollowFlagsAndMasks) {
  Rig rig(chip);
  std::vector<Bytes> got = events_of(rig, [] {
    PF_SetManualTuneFlag(1);
    FM_CTRL_SetTunedChan(212);  // 98.1 MHz on the default band
    FM_CTRL_ReportTuneStatus(0);
    FM_CTRL_ReportTuneStatus(4);
  });
  ASSERT_EQ(got.size(), 2u);
  ASSERT_EQ(got[0].size(), 14u);
  EXPECT_EQ(got[0][0], 0x01);
  EXPECT_EQ(got[0][2], 0);
  EXPECT_EQ(fm_test::get32(got[0], 3), 98100u);
  EXPECT_EQ(got[1][2], 4);
  EXPECT_EQ(rig.messages("Manual Tune Metrics - Rmssi: 0, sinr: 0, ucIntfCnt: 0"), 1u);
  EXPECT_EQ(rig.messages("Tune Metrics - usFreq: 98100"), 2u);

  // With both mask bits clear no event is sent, yet register 5 must still take bits 5 and 7,
  // checked as 0xA0. The next block relies on that stored state.
  EXPECT_TRUE(events_of(rig, [] {
    FM_CTRL_UpdateIndicator(0, 1);
    FM_CTRL_UpdateIndicator(2, 1);
  }).empty());
  EXPECT_EQ(FM_CTRL_GetReg(5) & 0xA0, 0xA0);
  got = events_of(rig, [] {
    // 0x50 sets mask bits 4 and 6, which enable the service and RDS sync events.
    PF_CFG_Item(CFG_FM_EVENT_MASKS)[0] = 0x50;
    // The service bit is already 1, but this indicator reports on each call, so an event is
    // expected here, while the repeated sync value below gives none.
    FM_CTRL_UpdateIndicator(0, 1);
    FM_CTRL_UpdateIndicator(2, 1);  // no change: no event
    FM_CTRL_UpdateIndicator(2, 0);
  });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (Bytes{0x04, 3, 1, 0, 0}));
  EXPECT_EQ(got[1], (Bytes{0x02, 1, 0}));
  EXPECT_EQ(rig.messages("rds sync status - 0x0"), 1u);
}

FW_TEST(FmEvents, DeferredRepliesAndTransmitProgress) {
  Rig rig(chip);
  std::vector<Bytes> got = events_of(rig, [] {
    // The 0x4C01 reply carries the band limits and is 18 bytes long; the 0x5001 reply has neither
    // the limits nor the arguments 2 and 4, and is 8 bytes.
    HCI_FM_SendEnableComplete(0x4C01, 0, 1, 2, 0, 1, 87500, 108000);
    HCI_FM_SendEnableComplete(0x5001, 0, 1, 2, 3, 4, 0, 0);
    HCI_FM_SendEnableComplete(0x4C03, 0, 0, 0, 0, 0, 0, 0);  // not an enable: nothing
    HCI_FM_SendDisableComplete(0x4C02, 0);
    // 0x4C01 is no disable opcode, so this call sends nothing. With the 0x4C03 call above it
    // accounts for eight calls giving six events.
    HCI_FM_SendDisableComplete(0x4C01, 0);
    HCI_FM_EvtTxRawProgress(9);
    HCI_FM_EvtTxRawDone();
    HCI_FM_EvtTxRawRestart();
  });
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0].size(), 18u);
  // The four arguments after the status appear unchanged at offsets 6 to 9; the lower band limit
  // follows at 10 and the upper at 14.
  EXPECT_EQ(Bytes(got[0].begin() + 6, got[0].begin() + 10), (Bytes{1, 2, 0, 1}));
  EXPECT_EQ(fm_test::get32(got[0], 14), 108000u);
  // The opcode travels low byte first, so 0x5001 shows as 0x01, 0x50, followed by the status.
  EXPECT_EQ(got[1], (Bytes{0x0F, 6, 1, 0x01, 0x50, 0, 1, 3}));
  EXPECT_EQ(got[2], (Bytes{0x0F, 4, 1, 0x02, 0x4C, 0}));
  EXPECT_EQ(got[3], (Bytes{0x0C, 2, 0, 9}));
  // Progress carries the value passed in, whereas the done and restart events have no argument and
  // both carry 62.
  EXPECT_EQ(got[4], (Bytes{0x0D, 2, 0, 62}));
  EXPECT_EQ(got[5], (Bytes{0x0E, 2, 0, 62}));
}

// Every unsolicited event on the wire; the logged ones are also recorded as a
// packet of direction 1.
FW_TEST(FmEvents, EachEventsLayoutAndLogging) {
  Rig rig(chip);
  // With all logs enabled, a missing packet shows that the event itself isn't logged, not that the
  // log was switched off.
  rig.enable_all_logs();
  const uint8_t name[8] = {'N', 'A', 'M', 'E', 'P', 'T', 'Y', 'N'};
  const uint8_t ecc[7] = {1, 2, 3, 4, 5, 6, 7};
  const uint8_t id[8] = {11, 12, 13, 14, 15, 16, 17, 18};
  const uint8_t tags[11] = {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
  const uint8_t group[12] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB};
  const uint8_t ps[9] = {'S', 'T', 'A', 'T', 'I', 'O', 'N', '1', 0};
  const uint8_t text[3] = {'a', 'b', 'c'};
  const uint8_t af[4] = {0x3C, 0x7F, 0x01, 0x00};  // 98108 kHz
  // Each row pairs a call with its complete wire bytes, header included. Multi-byte numbers are
  // low byte first: PI 0xC201 appears as 0x01, 0xC2, and 98100 kHz as 0x34, 0x7F, 0x01, 0x00.
  // Signed metrics are two's complement bytes, so -60 is 0xC4 and -3 is 0xFD.
  struct Case {
    const char* what;
    std::function<void()> send;
    Bytes wire;
    bool logged;
  };
  const Case cases[] = {
      {"tune status", [&] { HCI_FM_EvtTuneStatus(0, 98100, 1, -60, 1, 0, 2, -3, 4); },
       {0x01, 12, 0, 0x34, 0x7F, 0x01, 0x00, 1, 0xC4, 1, 0, 2, 0xFD, 4}, false},
      {"rds sync", [&] { HCI_FM_EvtRdsSyncStatus(1); }, {0x02, 1, 1}, true},
      {"stereo", [&] { HCI_FM_EvtStereoStatus(1); }, {0x03, 1, 1}, true},
      {"service", [&] { HCI_FM_EvtServiceAvailable(1, 20, 3); }, {0x04, 3, 1, 20, 3}, true},
      {"scan next", [&] { HCI_FM_EvtScanNext(7); }, {0x05, 1, 7}, false},
      {"rds scan next", [&] { HCI_FM_EvtRdsScanNext(8); }, {0x06, 1, 8}, false},
      {"rds groups", [&] { HCI_FM_EvtRdsGroups(1, group); },
       {0x08, 13, 1, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB}, true},
      {"program service", [&] { HCI_FM_EvtProgramService(0xC201, 10, 1, 0, 1, 0, 1, ps); },
       {0x09, 17, 0x01, 0xC2, 10, 1, 0, 1, 0, 1, 'S', 'T', 'A', 'T', 'I', 'O', 'N', '1', 0}, true},
      {"radio text", [&] { HCI_FM_EvtRadioText(0xC201, 10, 1, 0, text, 3); },
       {0x0A, 9, 0x01, 0xC2, 10, 1, 0, 'a', 'b', 'c', 0}, true},
      {"af list", [&] { HCI_FM_EvtAfList(98100, 0xC201, 1, af); },
       {0x0B, 11, 0x34, 0x7F, 0x01, 0x00, 0x01, 0xC2, 1, 0x3C, 0x7F, 0x01, 0x00}, true},
      {"search complete", [&] { HCI_FM_EvtSearchComplete(2); }, {0x12, 1, 2}, false},
      {"rds search complete", [&] { HCI_FM_EvtRdsSearchComplete(3); }, {0x13, 1, 3}, false},
      {"pty name", [&] { HCI_FM_EvtPtyName(0xC201, 1, 2, 3, name); },
       {0x16, 13, 0x01, 0xC2, 1, 2, 3, 'N', 'A', 'M', 'E', 'P', 'T', 'Y', 'N'}, true},
      {"ecc", [&] { HCI_FM_EvtEcc(0xC201, ecc, 0x1234); },
       {0x17, 11, 0x01, 0xC2, 1, 2, 3, 4, 5, 6, 7, 0x34, 0x12}, true},
      {"rt+ id", [&] { HCI_FM_EvtRtPlusId(0xC201, id); },
       {0x18, 10, 0x01, 0xC2, 11, 12, 13, 14, 15, 16, 17, 18}, true},
      {"rt+ tags", [&] { HCI_FM_EvtRtPlusTags(0xC201, tags); },
       {0x19, 13, 0x01, 0xC2, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}, true},
  };
  for (const Case& c : cases) {
    // The log grows over the whole loop, so each row compares with the count taken just before it.
    // This also catches a packet logged for an event marked as not logged.
    size_t before = rig.logs(0x14CD).size();
    std::vector<Bytes> got = events_of(rig, c.send);
    // This must be an assertion that stops the test, since the next line indexes the first event.
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0], c.wire) << c.what;
    std::vector<Bytes> logged = rig.logs(0x14CD);
    ASSERT_EQ(logged.size(), before + (c.logged ? 1 : 0)) << c.what;
    if (c.logged) {
      // The logged packet must equal the wire bytes exactly, header included.
      EXPECT_EQ(logged.back(), c.wire) << c.what;
    }
  }
  EXPECT_EQ(rig.messages("RDS: PS - STATION1"), 1u);
}

// Twelve PS entries are one event; the log line shows the entries' names.
FW_TEST(FmEvents, ProgramServiceOfTwelveEntries) {
  Rig rig(chip);
  Bytes ps;
  for (uint8_t i = 0; i < 12; ++i) {
    // Each entry is eight characters and a closing zero, and the seventh character runs from A to
    // L so that a lost or reordered entry would show.
    Bytes entry = {'P', 'S', 'N', 'A', 'M', 'E', static_cast<uint8_t>('A' + i), ' ', 0};
    ps.insert(ps.end(), entry.begin(), entry.end());
  }
  std::vector<Bytes> got = events_of(rig, [&] { HCI_FM_EvtProgramService(1, 2, 0, 1, 0, 1, 12, ps.data()); });
  ASSERT_EQ(got.size(), 1u);
  // Ten bytes precede the entries: header (2), PI (2), five single-byte fields and the count at
  // offset 9. Twelve entries therefore give 118 bytes.
  EXPECT_EQ(got[0].size(), 9u * 12 + 10);
  EXPECT_EQ(got[0][9], 12);
  EXPECT_EQ(Bytes(got[0].begin() + 10, got[0].end()), ps);
  // Twelve must pass without the assertion that thirteen entries raise in the limits test.
  EXPECT_EQ(rig.messages("Assert[fm_hci.c][2925]"), 0u);
  EXPECT_EQ(rig.messages("PSNAMEA"), 1u);
}
