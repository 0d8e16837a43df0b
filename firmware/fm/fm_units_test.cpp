// FM modules that have no host path yet: the default configuration image, the
// control record's channel arithmetic and helpers, item transfers, timers on
// virtual time, the state-machine queues and the byte ring.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "fm_ctrl.h"
#include "pfal_fm_tune.h"
#include "fm_rx_rds.h"
#include "fm_rx_state.h"
#include "fm_test_support.h"
#include "fm_tx_state.h"
#include "firmware_test.h"
#include "pf_cfg.h"
#include "pf_platform.h"
#include "pf_tmr.h"
#include "pfal_os.h"

using fm_test::Bytes;
using fm_test::Rig;

namespace {

Bytes hex(const char* text) {
  Bytes out;
  std::istringstream in(text);
  std::string b;
  while (in >> b) out.push_back(static_cast<uint8_t>(std::stoul(b, nullptr, 16)));
  return out;
}

Bytes last_error() {
  uint8_t e[3];
  PF_GetLastError(e);
  return Bytes(e, e + 3);
}

Bytes item(uint32_t id) {
  const uint8_t* p = PF_CFG_Item(id);
  return Bytes(p, p + PF_CFG_ItemLength(id));
}

}  // namespace

// The built-in image, item by item: {id, length, leading bytes} with every byte
// not given 0.
TEST(FmConfig, DefaultImageHoldsEveryItemAsCatalogued) {
  struct Row {
    uint32_t id, length;
    const char* bytes;
  };
  const Row rows[] = {
      {1, 6, ""}, {2, 18, ""}, {7, 18, ""}, {8, 6, ""}, {9, 16, ""}, {12, 16, ""}, {13, 52, ""},
      {14, 56, ""},
      {15, 16, "FF FF FF FF 00 00 00 00 00 00 35 00 00 01 01 40"},
      {16, 10, ""}, {17, 16, ""}, {18, 16, ""}, {19, 8, ""},
      {20, 6, "73 00 40 01 00 00"},
      {21, 32, "40 9C 00 00 40 9C 00 00 98 3A 00 00 92 92 00 03 7F 73 6D 03 0A 6D 73 08 08 01 FE 8F 08 00 00 00"},
      {22, 22, "E0 2E 58 02 D0 07 01 05 14 11 01 3C 0A 05 05 01 0A 0A 03 0A 14 1E"},
      {23, 164, ""}, {24, 10, ""}, {25, 3, ""}, {26, 3, ""},
      {27, 8, "1D 04 C3 08 02 02 05 00"},
      {32, 28, "ED 00 D3 00 ED 00 D3 00 52 46 3B 36 13 03 03 00 12 09 04 03 03 00 0A 09 1A 08 EA FF"},
      {33, 16, ""}, {34, 16, ""}, {35, 16, ""},
      {36, 12, "33 07 CC 08 34 FF CC 00 05 03 01 95"},
      {37, 12, "ED 00 B7 00 CE 00 D3 00 52 46 3B 36"},
      {38, 5, "02 01 00 01 07"},
      {39, 16, "65 70 33 38 1A 1C 4C 54 26 2A 65 70 33 38 3F 46"},
      {40, 12, "B0 22 25 44 00 0F 20 2F 11 13 0D 7F"},
      {41, 16, "04 00 00 00 03 00 00 00 03 00 00 00 03 00 00 00"},
      {42, 16, "81 BA CB DF BF CE E2 7F B3 C1 D3 7F BF CE E2 7F"},
      {43, 12, "32 0A 11 17 1C 21 DA A6 5A 2D 02 00"},
      {44, 58, "00 02 00 09 01 19 B3 13 00 01 04 07 0B 10 17 1E 26 2F 38 43 4F 5C 69 78 87 98 A9 BC"},
      {46, 59, "3F 03 A3 A6 00 01 08 A8 08 20 29 35 45 59 73 95 C1 FA"},
      {48, 16, "01 00 F0 0A 07 25 32 34 3B 05 08 35 11 64 07 18"},
      {49, 14, "01 0C 4D 0B 52 06 06 06 E0 06 A8 04 02 00"},
      {50, 122, ""},
      {51, 6, "AC 01 B6 00 19 04"},
      {52, 8, "FB 06 02 0F 02 11 01 00"},
      {53, 16, "50 5A 28 2D 14 16 3C 44 1E 22 50 5A 28 2D 32 39"},
      {54, 16, "3B 45 1E 22 0F 11 2C 34 16 1A 3B 45 1E 22 25 2B"},
      {55, 14, "A0 1E A0 1E 94 94 7B 20 76 76 62 19 03 00"},
      {56, 14, "FB FF 18 00 A6 FF 1E 04 50 78 B1 00 F1 EA"},
      {57, 5, "0A F6 02 08 02"},
      {58, 16, ""}, {59, 120, ""},
      {60, 15, "FF 03 0F 10 F2 5F 65 94 64 E4 0A 32 90 00 FF"},
      {61, 16, "FF FF FF FF FF FF FF FF FF FF FF FF FF FF 7F 7F"},
      {62, 16, ""},
      // Hybrid list: count 12, then {u16 raw channel, SINR threshold 3, 0} slots.
      {64, 202, "0C 00 00 01 03 00 30 01 03 00 43 01 03 00 60 01 03 00 8E 01 03 00 90 01 03 00 "
                "92 01 03 00 C0 01 03 00 F0 01 03 00 20 02 03 00 50 02 03 00 80 02 03 00"},
  };
  ASSERT_EQ(PF_CFG_RestoreDefaults(), 1u);
  for (const Row& r : rows) {
    Bytes want = hex(r.bytes);
    want.resize(r.length, 0);
    EXPECT_EQ(item(r.id), want) << "item " << r.id;
  }
  for (uint32_t id : {0u, 28u, 29u, 30u, 31u, 45u, 47u, 63u, 65u}) {
    EXPECT_EQ(PF_CFG_ItemLength(id), 0u) << id;
    EXPECT_EQ(PF_CFG_Item(id), nullptr) << id;
  }
  EXPECT_EQ(static_cast<int8_t>(PF_CFG_Item(21)[12]), -110);
  for (uint32_t id = 3; id <= 6; ++id) EXPECT_EQ(PF_CFG_ItemLength(id), 18u);
  for (uint32_t id = 10; id <= 11; ++id) EXPECT_EQ(PF_CFG_ItemLength(id), 16u);
}

TEST(FmRing, HoldsOneLessThanItsSizeAndWraps) {
  uint8_t buf[8];
  PF_Ring ring;
  PF_RingInit(&ring, buf, sizeof buf);
  const uint8_t in[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(PF_RingWrite(&ring, in, 10), 7);
  EXPECT_EQ(PF_RingCount(&ring), 7);
  EXPECT_EQ(PF_RingRead(&ring, nullptr, 5), 5);  // discarded
  EXPECT_EQ(PF_RingWrite(&ring, in + 7, 3), 3);  // wraps past the end
  EXPECT_EQ(PF_RingCount(&ring), 5);
  uint8_t out[8] = {};
  EXPECT_EQ(PF_RingRead(&ring, out, 8), 5);
  EXPECT_EQ(Bytes(out, out + 5), (Bytes{6, 7, 8, 9, 10}));
  EXPECT_EQ(PF_RingCount(&ring), 0);
  EXPECT_EQ(PF_RingRead(&ring, out, 1), 0);
}

FW_TEST(FmCtrl, ChannelArithmeticAndTuneLimits) {
  Rig rig(chip);
  rig.on_core([] {
    uint8_t ev[3] = {0, 0xFF, 0};
    FM_SetMode(FM_MODE_RX);
    FM_RX_STATE_SetState(FM_RX_TUNING);  // a state that takes every tune
    EXPECT_EQ(FM_CTRL_FreqToChan(75950), 0);
    EXPECT_EQ(FM_CTRL_FreqToChan(87500), 0);  // the default band of item 20 starts there
    EXPECT_EQ(FM_CTRL_ChanToFreq(20), 88500u);
    uint8_t* band = PF_CFG_Item(CFG_FM_BAND);
    struct Case {
      const char* what;
      uint16_t low, high;  // item 20
      uint8_t reg3;
      uint16_t channel;
      bool accepted;
    };
    const Case cases[] = {
        {"87.5 MHz band top", 0, 0, 0, 410, true},
        {"87.5 MHz band past the top", 0, 0, 0, 411, false},
        {"76 MHz band top", 0, 0, 4, 280, true},
        {"76 MHz band past the top", 0, 0, 4, 281, false},
        {"custom band 0-320 top", 0, 320, 0, 640, true},
        {"custom band 0-320 past the top", 0, 320, 0, 641, false},
    };
    for (const Case& c : cases) {
      band[0] = static_cast<uint8_t>(c.low), band[1] = static_cast<uint8_t>(c.low >> 8);
      band[2] = static_cast<uint8_t>(c.high), band[3] = static_cast<uint8_t>(c.high >> 8);
      FM_CTRL_SetReg(3, c.reg3);
      FM_CTRL_SetReg(4, static_cast<uint8_t>(c.channel >> 1));
      uint8_t reg5 = static_cast<uint8_t>(1 | (c.channel & 1) << 1 | (c.channel >> 9 & 1) << 2);
      PF_SetLastError(0, 0, 0);
      uint32_t before = FM_RX_StateStats.handled;
      FM_CTRL_Tune(reg5, ev);
      EXPECT_EQ(last_error(), c.accepted ? (Bytes{0, 0, 0}) : (Bytes{3, 4, 0xFF})) << c.what;
      EXPECT_EQ(FM_RX_StateStats.handled - before, c.accepted ? 1u : 0u) << c.what;
    }
    EXPECT_EQ(FM_CTRL_FreqToChan(87500), 230);  // 76 MHz band (register 3 bit 2), no custom band
    band[2] = band[3] = 0;
    FM_CTRL_SetReg(3, 0);
    FM_SetMode(FM_MODE_OFF);
    FM_CTRL_SetReg(4, 1);
    FM_CTRL_Tune(1, ev);
    EXPECT_EQ(last_error(), (Bytes{2, 5, 1}));
  });
}

// The accessor family: negated getters read 1 for a zero field; the RDS switches are
// register 11 bits 0-6 and register 12 bit 3, the group switches item 15 byte 14 bits
// 2-4, the default band register 3 bit 2 (1 when clear), the range flags bit 3 of
// registers 48 and 51.
FW_TEST(FmCtrl, AccessorsReadTheirFieldsAndBits) {
  Rig rig(chip);
  rig.on_core([] {
    for (uint8_t v : {0, 1, 2}) {
      FM_CtrlVars.ucRxRdsStd = v, FM_CtrlVars.ucTxRdsStd = static_cast<uint8_t>(2 - v);
      FM_CtrlVars.ucRdsOn = v, FM_CtrlVars.ucTxEmphasis = v;
      EXPECT_EQ(FM_CTRL_GetRxRdsStd(), v);
      EXPECT_EQ(FM_CTRL_IsRxRdsStd0(), v == 0);
      EXPECT_EQ(FM_CTRL_GetTxRdsStd(), 2 - v);
      EXPECT_EQ(FM_CTRL_IsTxRdsStd0(), v == 2);
      EXPECT_EQ(FM_CTRL_IsRdsOn(), v);
      EXPECT_EQ(FM_CTRL_IsTxEmphasis0(), v == 0);
    }
    for (uint32_t n = 0; n < 9; ++n) {
      const uint8_t reg11 = n < 7 ? static_cast<uint8_t>(1u << n) : 0, reg12 = n == 7 ? 0x08 : 0;
      FM_CTRL_SetReg(11, reg11);
      FM_CTRL_SetReg(12, reg12);
      for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(FM_CTRL_IsRdsSwitch(k), k == n && n < 8) << n << " " << k;
      FM_CTRL_SetReg(11, static_cast<uint8_t>(~reg11));
      FM_CTRL_SetReg(12, static_cast<uint8_t>(~reg12));
      for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(FM_CTRL_IsRdsSwitch(k), k != n) << "inverted " << n << " " << k;
      EXPECT_EQ(FM_CTRL_IsRdsSwitch(8), 0);
    }
    uint8_t* rds = PF_CFG_Item(CFG_FM_RDS_CONFIG);
    for (uint32_t n = 0; n < 4; ++n) {
      rds[14] = n < 3 ? static_cast<uint8_t>(1u << (2 + n)) : 0x03;
      for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(FM_CTRL_IsRdsGroupSwitch(k), k == n && n < 3) << n << " " << k;
    }
    rds[14] = 0xFF;
    EXPECT_EQ(FM_CTRL_IsRdsGroupSwitch(3), 0);
    FM_CTRL_SetReg(3, 0x04);
    EXPECT_EQ(FM_CTRL_IsDefaultBandHigh(), 0);
    FM_CTRL_SetReg(3, 0xFB);
    EXPECT_EQ(FM_CTRL_IsDefaultBandHigh(), 1);
    FM_CTRL_SetReg(9, 0x24);
    EXPECT_EQ(FM_CTRL_IsAudioBit(0x04), 1);
    EXPECT_EQ(FM_CTRL_IsAudioBit(0x20), 1);
    EXPECT_EQ(FM_CTRL_IsAudioBit(0xDB), 0);
    FM_CTRL_SetReg(48, 0xF7);
    FM_CTRL_SetReg(51, 0x08);
    EXPECT_EQ(FM_CTRL_IsRange0Flag(), 0);
    EXPECT_EQ(FM_CTRL_IsRange1Flag(), 1);
    FM_CTRL_SetRange0Flag(5);
    FM_CTRL_SetRange1Flag(0);
    EXPECT_EQ(FM_CTRL_GetReg(48), 0xFF);
    EXPECT_EQ(FM_CTRL_GetReg(51), 0x00);
  });
}

FW_TEST(FmCtrl, RegisterFileReadsAndWritesStayInside) {
  Rig rig(chip);
  rig.on_core([] {
    uint8_t buf[8];
    std::memset(buf, 0xAA, sizeof buf);
    FM_CTRL_ReadRegs(60, 5, buf);
    EXPECT_EQ(buf[0], 0xAA);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    FM_CTRL_WriteRegs(60, 8, bytes);
    FM_CTRL_ReadRegs(60, 4, buf);
    EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(FM_CTRL_GetReg(64), 0);
    FM_CTRL_SetTunedChan(0x3FF);
    EXPECT_EQ(FM_CTRL_GetTunedChan(), 0x3FF);
    EXPECT_EQ(FM_CTRL_GetReg(5) & 1, 0);
  });
}

// Range k: low edge byte 2k, high edge byte 2k+1, bit 8 from bit k of bytes 14/15;
// edges in 100 kHz steps above 76 MHz. Band-relative channels start at raw 230.
FW_TEST(FmCtrl, TransmitBlockedRangesEndAtALowEdgeOf511) {
  Rig rig(chip);
  rig.on_core([] {
    uint8_t* t = PF_CFG_Item(CFG_FM_TX_BLOCKED);
    std::memset(t, 0, 16);
    for (uint32_t k = 0; k < 7; ++k) t[2 * k] = t[2 * k + 1] = static_cast<uint8_t>(120 + 10 * k);
    t[12] = 0x2C, t[13] = 0x2D, t[14] = t[15] = 0x40;  // range 6: 300-301 (96.0-96.1 MHz)
    auto blocked_raw = [](uint32_t raw) { return FM_CTRL_IsTxBlockedChan(static_cast<uint16_t>(raw - 230)); };
    EXPECT_TRUE(blocked_raw(240));   // range 0 (edge 120)
    EXPECT_FALSE(blocked_raw(241));
    EXPECT_TRUE(blocked_raw(340));   // range 5 (edge 170)
    EXPECT_TRUE(blocked_raw(600));   // range 6, both edges with bit 8
    EXPECT_TRUE(blocked_raw(602));
    EXPECT_FALSE(blocked_raw(603));
    t[0] = 0xFF, t[14] |= 1;  // range 0 starts at 511: the list ends there
    EXPECT_FALSE(blocked_raw(260));
    EXPECT_FALSE(blocked_raw(600));

    uint8_t ev[3] = {0, 0xFF, 0};
    t[0] = 120, t[14] = 0x40;
    FM_CTRL_SetReg(4, 5);  // band-relative 10 = raw 240
    PF_SetLastError(0, 0, 0);
    FM_SetMode(FM_MODE_TX);
    FM_CTRL_Tune(1, ev);
    EXPECT_EQ(last_error(), (Bytes{3, 5, 0}));
    PF_SetLastError(0, 0, 0);
    FM_SetMode(FM_MODE_RX);
    FM_RX_STATE_SetState(FM_RX_TUNING);
    FM_CTRL_Tune(1, ev);
    EXPECT_EQ(last_error(), (Bytes{0, 0, 0}));
    FM_SetMode(FM_MODE_OFF);
  });
}

FW_TEST(FmCtrl, SearchStartStatuses) {
  Rig rig(chip);
  rig.on_core([] {
    uint8_t ev[3] = {0, 0xFF, 0};
    struct Case {
      const char* what;
      uint8_t fm_mode, srch_mode, scan, cmd, rds_on;
      uint8_t status;
    };
    const Case cases[] = {
        {"scan with dwell 15", FM_MODE_RX, 1, 15, 1, 0, 0},
        {"scan with dwell 16", FM_MODE_RX, 1, 16, 1, 0, 3},
        {"RDS search with RDS off", FM_MODE_RX, 4, 0, 1, 0, 2},
        {"RDS search with RDS on", FM_MODE_RX, 6, 0, 1, 1, 0},
        {"cancel", FM_MODE_RX, 0, 0, 2, 0, 0},
        {"start while transmitting", FM_MODE_TX, 0, 0, 1, 1, 2},
        {"cancel while off", FM_MODE_OFF, 0, 0, 2, 0, 0},
    };
    for (const Case& c : cases) {
      FM_SetMode(c.fm_mode);
      FM_CTRL_SetSrchMode(c.srch_mode);
      FM_CTRL_SetScanTime(c.scan);
      FM_CTRL_SetSrchCmd(c.cmd);
      FM_CtrlVars.ucRdsOn = c.rds_on;
      uint32_t before = FM_RX_StateStats.handled;
      EXPECT_EQ(FM_CTRL_StartSearch(ev), c.status) << c.what;
      bool posted = c.fm_mode == FM_MODE_RX && c.status == 0;
      EXPECT_EQ(FM_RX_StateStats.handled - before, posted ? 1u : 0u) << c.what;
      if (posted) {
        EXPECT_EQ(FM_RX_StateStats.last_event[0], c.cmd == 1 ? 5 : 4) << c.what;
      }
    }
    FM_SetMode(FM_MODE_RX);
    FM_CTRL_SetSrchMode(7);
    FM_CTRL_SetSrchCmd(1);
    FM_CTRL_SetReg(3, 4);
    std::memset(PF_CFG_Item(CFG_FM_BAND), 0, 4);
    EXPECT_EQ(FM_CTRL_StartSearch(ev), 3);  // AF jump on the 76 MHz band without limits
    FM_SetMode(FM_MODE_OFF);
  });
}

FW_TEST(FmItems, TransfersAreBoundedByTheItemAndTheHostBytes) {
  Rig rig(chip);
  rig.on_core([] {
    // A host length past the item changes no neighbour.
    Bytes neighbour = item(52);
    Bytes big(250, 0x5A);
    FM_CTRL_SetItem(51, 250, big.data());
    EXPECT_EQ(item(51), Bytes(6, 0x5A));
    EXPECT_EQ(item(52), neighbour);
    uint8_t out[250];
    FM_CTRL_GetItem(51, 250, out, 0, 0);
    EXPECT_EQ(out[6], 0);

    // Paged items move one page at most.
    Bytes page = big;
    page[0] = 5;  // item 59, page 5: bytes 100-119
    FM_CTRL_SetItem(59, 250, page.data());
    Bytes i59 = item(59);
    EXPECT_EQ(Bytes(i59.begin() + 100, i59.end()), Bytes(20, 0x5A));
    EXPECT_EQ(i59[99], 0);
    EXPECT_EQ(item(60)[0], 0xFF);
    page[0] = 6;
    FM_CTRL_SetItem(59, 250, page.data());
    FM_CTRL_GetItem(59, 30, out, 1, 5);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(Bytes(out + 1, out + 21), Bytes(20, 0x5A));
    EXPECT_EQ(out[21], 0);
    page[0] = 5, page[1] = 0x77;  // item 50: page 5, flag byte 120
    FM_CTRL_SetItem(50, 250, page.data());
    EXPECT_EQ(item(50)[120], 0x77);
    EXPECT_EQ(item(50)[121], 0);
    FM_CTRL_GetItem(50, 3, out, 1, 5);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{5, 0x77, 0x5A}));

    // The hybrid list: count 51 stores nothing, 50 stores 150 bytes; a count the
    // host bytes do not carry copies only what was sent.
    Bytes list(1 + 150);
    list[0] = 51;
    for (size_t i = 1; i < list.size(); ++i) list[i] = static_cast<uint8_t>(i);
    Bytes before = item(64);
    FM_CTRL_SetItem(64, static_cast<uint32_t>(list.size()), list.data());
    EXPECT_EQ(item(64), before);
    list[0] = 50;
    FM_CTRL_SetItem(64, static_cast<uint32_t>(list.size()), list.data());
    Bytes stored = item(64);
    EXPECT_EQ(stored[0], 50);
    for (uint32_t e = 0; e < 50; ++e)
      EXPECT_EQ(Bytes(stored.begin() + 2 + 4 * e, stored.begin() + 5 + 4 * e),
                Bytes(list.begin() + 1 + 3 * e, list.begin() + 4 + 3 * e)) << e;
    FM_CTRL_GetItem(64, 151, out, 0, 0);
    EXPECT_EQ(Bytes(out, out + 151), list);
    const uint8_t short_list[4] = {50, 9, 9, 9};
    FM_CTRL_SetItem(64, 4, short_list);
    stored = item(64);
    EXPECT_EQ(Bytes(stored.begin() + 2, stored.begin() + 10), (Bytes{9, 9, 9, 0, 4, 5, 6, 0}));

    // Item 16 feeds the raw-group step with the host's bytes: the group joins the ring.
    const uint8_t raw[10] = {1, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    FM_CTRL_SetItem(16, 10, raw);
    EXPECT_EQ(PF_RingCount(&FM_TX_RawGroups.ring), 8u);
    EXPECT_EQ(Bytes(FM_TX_RawGroups.buffer, FM_TX_RawGroups.buffer + 8), Bytes(raw + 2, raw + 10));
    EXPECT_EQ(FM_TX_LoadedCount, 1);
    FM_TX_STATE_ResetQueue();

    // Item 15 needs 1..21 groups per host buffer; read-only items keep their bytes.
    Bytes cfg15 = item(15);
    Bytes bad(16, 0);
    FM_CTRL_SetItem(15, 16, bad.data());
    EXPECT_EQ(item(15), cfg15);
    EXPECT_EQ(last_error(), (Bytes{3, 15, 0}));
    FM_CTRL_SetItem(27, 8, bad.data());
    EXPECT_EQ(item(27)[0], 0x1D);
    PF_SetLastError(9, 8, 7);
    FM_CTRL_GetItem(26, 3, out, 0, 0);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{9, 8, 7}));
    // Item 20's limits are kept at or below 108 MHz.
    const uint8_t band[6] = {0x73, 0, 0xFF, 0x01, 0, 0};
    FM_CTRL_SetItem(20, 6, band);
    EXPECT_EQ(item(20)[2] | item(20)[3] << 8, 320);

    // A one-byte read still moves the item's first byte.
    uint8_t one = 0;
    FM_CTRL_GetItem(51, 1, &one, 0, 0);
    EXPECT_EQ(one, 0x5A);

    // Item 63: page 1 the five test bytes, page 0xFF the debug control byte.
    uint8_t saved[5];
    std::memcpy(saved, FM_CTRL_TestBytes, 5);
    const uint8_t saved_control = FM_CTRL_DebugControl;
    const uint8_t test_bytes[5] = {0x31, 0x32, 0x33, 0x34, 0x35};
    std::memcpy(FM_CTRL_TestBytes, test_bytes, 5);
    FM_CTRL_DebugControl = 0x44;
    FM_CTRL_GetItem(63, 7, out, 1, 1);
    EXPECT_EQ(Bytes(out, out + 7), (Bytes{1, 0x31, 0x32, 0x33, 0x34, 0x35, 0}));
    FM_CTRL_GetItem(63, 3, out, 1, 0xFF);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{0xFF, 0x44, 0}));
    FM_CTRL_GetItem(63, 3, out, 1, 2);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{2, 0, 0}));
    std::memcpy(FM_CTRL_TestBytes, saved, 5);
    FM_CTRL_DebugControl = saved_control;
  });
}

// Item 32 moves the page register 32 selects (1: bytes 0-15, 2: 16-23, 3: 24-27, any
// other: nothing); the RDS statistics items 17-19 clear their counters after a read
// while item 17 byte 0 bit 0 is set (item 17 keeps that control byte).
FW_TEST(FmItems, PagedCalibrationItemAndClearOnReadStatistics) {
  Rig rig(chip);
  rig.on_core([] {
    uint8_t* i32 = PF_CFG_Item(32);
    std::memset(i32, 0, 28);
    struct Page {
      uint8_t reg;
      uint32_t offset, size;
    };
    const Page pages[] = {{1, 0, 16}, {2, 16, 8}, {3, 24, 4}, {0, 0, 0}, {4, 0, 0}};
    for (const Page& p : pages) {
      const Bytes host(20, static_cast<uint8_t>(0xA0 + p.reg));
      FM_CTRL_SetReg(32, p.reg);
      const Bytes before = item(32);
      FM_CTRL_SetItem(32, 20, host.data());
      Bytes want = before;
      std::fill(want.begin() + p.offset, want.begin() + p.offset + p.size, host[0]);
      EXPECT_EQ(item(32), want) << "page " << int(p.reg);
      uint8_t out[20];
      FM_CTRL_GetItem(32, 20, out, 0, 0);
      Bytes got_want(20, 0);
      std::copy(want.begin() + p.offset, want.begin() + p.offset + p.size, got_want.begin());
      EXPECT_EQ(Bytes(out, out + 20), got_want) << "page " << int(p.reg);
    }
    FM_CTRL_SetReg(32, 0);

    for (uint8_t clear : {0, 1}) {
      uint8_t* i17 = PF_CFG_Item(17);
      uint8_t* i18 = PF_CFG_Item(18);
      const uint32_t n17 = FM_CTRL_ItemLength(17), n18 = FM_CTRL_ItemLength(18);
      std::memset(i17, 0x11, n17);
      i17[0] = clear;
      std::memset(i18, 0x22, n18);
      uint8_t out[32];
      FM_CTRL_GetItem(17, n17, out, 0, 0);
      EXPECT_EQ(out[4], 0x11) << "the read shows the counts before they clear";
      FM_CTRL_GetItem(18, n18, out, 0, 0);
      EXPECT_EQ(out[0], 0x22);
      Bytes want17(n17, clear ? 0 : 0x11), want18(n18, clear ? 0 : 0x22);
      std::fill(want17.begin(), want17.begin() + 4, 0x11);
      want17[0] = clear;
      EXPECT_EQ(item(17), want17) << int(clear);
      EXPECT_EQ(item(18), want18) << int(clear);
    }
  });
}

FW_TEST(FmItems, DebugControlEnablesThePinsOnTheChip) {
  Rig rig(chip);
  rig.on_core([] {
    PF_DebugPinsSet(3);  // not enabled yet
    const uint8_t control[3] = {0xFF, 0, 0x02 | 0x80};
    FM_CTRL_SetItem(63, 3, control);
    EXPECT_EQ(PF_GetSwitch1(), 1);
    EXPECT_EQ(PF_GetSwitch2(), 0);
    EXPECT_EQ(PF_DebugPinsEnabled(), 1);  // each switch byte is only ever set to 1
    PF_SetSwitch2();
    EXPECT_EQ(PF_GetSwitch2(), 1);
  });
  EXPECT_EQ(chip.fm_debug_pins(), 0);
  rig.on_core([] { PF_DebugPinsSet(3); });
  EXPECT_EQ(chip.fm_debug_pins(), 3);
  rig.on_core([] { PF_DebugPinsClear(1); });
  EXPECT_EQ(chip.fm_debug_pins(), 2);
  // Mask bit 0 is pin bit 1, mask bit 1 pin bit 2; the register's other bits stay.
  const uint32_t reg = PF_DEBUG_PIN_ADDR & ~3u, shift = 8 * (PF_DEBUG_PIN_ADDR & 3);
  chip.memory().hw_set(reg, (chip.memory().hw_value(reg) & ~(0xFFu << shift)) | 0x81u << shift);
  rig.on_core([] { PF_DebugPinsSet(1); });
  EXPECT_EQ(chip.memory().hw_value(reg) >> shift & 0xFF, 0x83u);
  rig.on_core([] { PF_DebugPinsSet(2); });
  EXPECT_EQ(chip.memory().hw_value(reg) >> shift & 0xFF, 0x87u);
  rig.on_core([] { PF_DebugPinsClear(3); });
  EXPECT_EQ(chip.memory().hw_value(reg) >> shift & 0xFF, 0x81u);
}

FW_TEST(FmTimers, ExpireOnVirtualTimeIntoTheRunningMachine) {
  Rig rig(chip);
  constexpr uint64_t kMs = sim::Clock::kTicksPerSecond / 1000;
  uint64_t start = 0;
  rig.on_core([&] {
    start = chip.clock().counter();
    PF_TMR_Start(5, 200);
  });
  chip.run_until([] { return !PF_TMR_IsActive(5); }, 2000 * kMs);
  uint64_t took = chip.clock().counter() - start;
  EXPECT_GE(took, 1000 * kMs);
  EXPECT_LE(took, 1000 * kMs + kMs / 10);

  rig.on_core([] {
    PF_TMR_Start(6, 100);
    PF_TMR_Start(6, 0);  // leaves it running
  });
  EXPECT_TRUE(PF_TMR_IsActive(6));
  rig.on_core([] { PF_TMR_Start(6, 400); });  // restarted: one expiry, after the new time
  chip.run_for(1000 * kMs);
  EXPECT_TRUE(PF_TMR_IsActive(6));
  chip.run_for(1100 * kMs);
  EXPECT_FALSE(PF_TMR_IsActive(6));

  struct Case {
    uint8_t mode, timer;
    uint32_t rx, tx;  // steps taken by each machine
    uint8_t event;
  };
  const Case cases[] = {
      {FM_MODE_RX, 3, 1, 0, 8}, {FM_MODE_TX, 3, 0, 1, 12}, {FM_MODE_OFF, 3, 0, 0, 0},
      {FM_MODE_RX, 11, 0, 0, 0}, {FM_MODE_TX, 11, 0, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t rx = FM_RX_StateStats.handled, tx = FM_TX_StateStats.handled;
    rig.on_core([&] {
      FM_SetMode(c.mode);
      PF_TMR_Start(c.timer, 1);
    });
    chip.run_for(10 * kMs);
    EXPECT_FALSE(PF_TMR_IsActive(c.timer));
    EXPECT_EQ(FM_RX_StateStats.handled - rx, c.rx) << int(c.mode) << "/" << int(c.timer);
    EXPECT_EQ(FM_TX_StateStats.handled - tx, c.tx) << int(c.mode) << "/" << int(c.timer);
    const uint8_t* ev = c.rx ? FM_RX_StateStats.last_event : FM_TX_StateStats.last_event;
    if (c.event) {
      EXPECT_EQ(Bytes(ev, ev + 2), (Bytes{c.event, c.timer}));
    }
    EXPECT_EQ(FM_RX_STATE_QueueCount() + FM_TX_STATE_QueueCount(), 0u);
  }
  rig.on_core([] { FM_SetMode(FM_MODE_OFF); });
}

FW_TEST(FmQueues, EightEventsInOrderAndANinthRefused) {
  Rig rig(chip);
  rig.on_core([] {
    for (uint8_t i = 0; i < 8; ++i) {
      const uint8_t ev[3] = {i, static_cast<uint8_t>(i + 10), static_cast<uint8_t>(i + 20)};
      EXPECT_EQ(FM_RX_STATE_PostEvent(ev), 1u);
      EXPECT_EQ(FM_TX_STATE_PostEvent(ev), 1u);
    }
    const uint8_t ninth[3] = {42, 43, 44};
    EXPECT_EQ(FM_RX_STATE_PostEvent(ninth), 0u);
    EXPECT_EQ(last_error(), (Bytes{7, 42, 43}));
    EXPECT_EQ(FM_TX_STATE_PostEvent(ninth), 0u);
    EXPECT_EQ(FM_RX_STATE_QueueCount(), 8u);
    uint8_t out[3];
    for (uint8_t i = 0; i < 8; ++i) {
      ASSERT_EQ(FM_RX_STATE_GetEvent(out), 1u);
      EXPECT_EQ(Bytes(out, out + 3), (Bytes{i, static_cast<uint8_t>(i + 10), static_cast<uint8_t>(i + 20)}));
    }
    EXPECT_EQ(FM_RX_STATE_GetEvent(out), 0u);
    EXPECT_EQ(FM_TX_STATE_QueueCount(), 8u);
    FM_ResetStateMachines();
    EXPECT_EQ(FM_TX_STATE_QueueCount(), 0u);
  });
}

// The RDS step runs one block per wake-up and wakes itself while blocks remain.
FW_TEST(FmWorkloop, RdsBlocksOnePerWakeUpInReceiveMode) {
  Rig rig(chip);
  const uint8_t group[12] = {0x01, 0xC2, 0x41, 0x00, 0x00, 0x42, 0, 0, 0x43, 0, 0, 0x45};
  rig.on_core([&] {
    for (int i = 0; i < 3; ++i) FM_RX_RDS_PutGroup(group);
  });
  EXPECT_EQ(FM_RX_RDS_QueueCount(), 3u);  // off: nothing
  EXPECT_EQ(FM_RX_RDS_GetStat(FM_RDS_STAT_GROUPS), 0u);
  rig.on_core([] {
    FM_SetMode(FM_MODE_RX);
    PFAL_OS_TriggerEvent(FM_WL_EV_RDS_BLOCK);
  });
  EXPECT_EQ(FM_RX_RDS_GetStat(FM_RDS_STAT_GROUPS), 3u);
  EXPECT_EQ(FM_RX_RDS_QueueCount(), 0u);
}

// Each helper posts its event to the machine of the FM mode (the stand-in step of
// the machine takes it out at once and keeps it).
FW_TEST(FmCtrl, CommandHelpersPostToTheRunningMachine) {
  Rig rig(chip);
  rig.on_core([] {
    uint8_t ev[3] = {0, 0xFF, 0};
    FM_CTRL_SetMode(0x81, ev);  // off -> receive, injection side 2
    EXPECT_EQ(FM_GetMode(), FM_MODE_RX);
    EXPECT_EQ(Bytes(FM_RX_StateStats.last_event, FM_RX_StateStats.last_event + 3), (Bytes{1, 0xFF, 1}));
    EXPECT_EQ(PFAL_FM_CORE_GetSide(), 2);
    FM_CTRL_SetMode(0x03, ev);
    EXPECT_EQ(FM_RX_StateStats.last_event[0], 10);
    EXPECT_EQ(PFAL_FM_CORE_GetSide(), 1);
    FM_CTRL_SetAudioCtrl(0x05, ev);
    EXPECT_EQ(FM_CTRL_GetReg(9), 0x05);
    EXPECT_EQ(Bytes(FM_RX_StateStats.last_event, FM_RX_StateStats.last_event + 3), (Bytes{3, 0xFF, 5}));
    FM_CTRL_SetRdsCtrl(0x03, ev);
    EXPECT_EQ(FM_RX_StateStats.last_event[0], 6);
    EXPECT_EQ(FM_RX_StateStats.last_event[2], 1);

    // A range around the tuned station retunes it (default band: custom 115..320).
    FM_CTRL_SetTunedChan(100);  // raw 330 = 92.5 MHz
    uint32_t before = FM_RX_StateStats.handled;
    FM_CTRL_SetRange(48, 0, 92000, 93000, ev);
    EXPECT_EQ(FM_CTRL_GetReg(48), (1 << 6 | 1 << 4 | 1));
    EXPECT_EQ(FM_CTRL_GetReg(49), 320 & 0xFF);
    EXPECT_EQ(FM_CTRL_GetReg(50), 340 & 0xFF);
    EXPECT_EQ(FM_RX_StateStats.handled - before, 1u);
    EXPECT_EQ(FM_RX_StateStats.last_event[0], 2);
    before = FM_RX_StateStats.handled;
    FM_CTRL_SetRange(51, 2, 100000, 101000, ev);  // elsewhere: stored only
    EXPECT_EQ(FM_CTRL_GetReg(51) & 7, 2 << 1 | 1);
    EXPECT_EQ(FM_RX_StateStats.handled - before, 0u);

    FM_CTRL_SetMode(0x00, ev);
    EXPECT_EQ(FM_RX_StateStats.last_event[0], 0);
    FM_SetMode(FM_MODE_TX);
    FM_CTRL_SetRdsCtrl(0x01, ev);
    EXPECT_EQ(FM_TX_StateStats.last_event[0], 3);
    FM_CTRL_SetMode(0x03, ev);
    EXPECT_EQ(FM_TX_StateStats.last_event[0], 13);
    FM_ResetStateMachines();
    EXPECT_EQ(FM_GetMode(), FM_MODE_OFF);
  });
}
