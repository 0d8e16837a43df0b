// The LE set-ups and PDU assembly read back from the baseband model and its
// exchange memory: channels (data and advertising) to radio channels, the PDUs
// of advertising types, the scan response's length rule, the data header, a
// full gather table, and every access address the firmware generates against
// the air's own rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bt_dbg.h"
#include "chip_bt_air_le.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "llm_test_task.h"
#include "pfal_lc.h"
#include "pfal_lc_le.h"
#include "pfal_lc_regs.h"
#include "slc_frame.h"
#include "sys_util.h"

namespace {

struct Pdu {
  uint32_t access_address, header;
  std::vector<uint8_t> payload;  // gather entries 2 on, up to the terminator
};
// The PDU the gather table describes, read the way the hardware reads it.
Pdu read_pdu() {
  Pdu p{pfal_xm_in(BB_XM_ACCESS_CODE), pfal_xm_in(BB_XM_TX_HEADER), {}};
  for (uint32_t i = 2; i < 8; ++i) {
    const uint32_t e = pfal_xm_in(BB_XM_TX_GATHER + 4 * i);
    if (!(e & 0xFFFF)) break;
    for (uint32_t k = 0; k < (e & 0xFFFF); ++k) p.payload.push_back(in_byte(PFAL_BB_EXCHANGE + (e >> 16) + k));
  }
  return p;
}

SYS_DB_AdvSet g_sets[SYS_DB_ADV_SETS];
const uint8_t kAdvA[6] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
const uint8_t kPeerA[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};

SYS_DB_AdvSet& fresh_set() {
  SYS_DB_advSets = g_sets;
  SLC_activity.le_bytes[4] = 1;
  SYS_DB_AdvSet& s = g_sets[1];
  s = {};
  std::memcpy(s.adv_addr, kAdvA, 6);
  std::memcpy(s.peer_addr, kPeerA, 6);
  s.own_addr_type = 1;
  s.peer_addr_type = 0;
  return s;
}

}  // namespace

FW_TEST(PfalLcLe, ChannelsHeadersAndPdusFollowTheirTables) {
  diag_test::boot(chip);
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    // Data channels and advertising channels to radio channels (and the index to 0x094).
    const std::pair<uint8_t, uint32_t> data[] = {{0, 4}, {10, 24}, {11, 28}, {36, 78}};
    for (auto [k, rf] : data) {
      PFAL_LC_SetLeDataChannel(k);
      EXPECT_EQ(pfal_bb_in(BB_LE_RADIO_CHANNEL), rf) << int{k};
      EXPECT_EQ(pfal_bb_in(BB_LE_CHANNEL_INDEX), k);
      EXPECT_TRUE(pfal_bb_in(BB_MODE) & 0x40);
      EXPECT_EQ(rf, sim::bleair::rf_of_index(k));
    }
    for (uint8_t k = 0; k < 37; ++k) EXPECT_EQ(PFAL_LC_LeRadioChannel(k), sim::bleair::rf_of_index(k));
    const std::pair<uint8_t, uint32_t> adv[] = {{37, 2}, {38, 26}, {39, 80}};
    for (auto [k, rf] : adv) {
      PFAL_LC_SetLeAdvChannel(k);
      EXPECT_EQ(pfal_bb_in(BB_LE_RADIO_CHANNEL), rf);
      EXPECT_EQ(pfal_bb_in(BB_LE_CHANNEL_INDEX), k);
    }
    PFAL_LC_SetupLeAdvCrc();
    EXPECT_EQ(pfal_bb_in(BB_ADDR_LO), 0x555555u);

    // Advertising types 0, 2 and 3 without data: AdvA only; with data: AdvA and the data.
    struct AdvCase {
      uint8_t adv_type, pdu_type;
    };
    for (AdvCase c : {AdvCase{0, 0}, AdvCase{2, 6}, AdvCase{3, 2}}) {
      fresh_set();
      EXPECT_EQ(PFAL_LC_BuildAdvPdu(c.adv_type), 0u);
      Pdu p = read_pdu();
      EXPECT_EQ(p.access_address, SYS_LE_ADV_ACCESS_ADDRESS);
      EXPECT_EQ(p.header, pfal_bb_le_tx_header(c.pdu_type, 1, 0, 6)) << int{c.adv_type};
      EXPECT_EQ(p.payload, std::vector<uint8_t>(kAdvA, kAdvA + 6));
    }
    static const uint8_t kData[10] = {2, 1, 6, 6, 9, 'L', 'E', '5', '2', '!'};
    SYS_DB_AdvSet& s = fresh_set();
    s.adv_data = kData;
    s.adv_len = 10;
    EXPECT_EQ(PFAL_LC_BuildAdvPdu(0), 0u);
    Pdu p = read_pdu();
    EXPECT_EQ(p.header >> 16, 16u);
    EXPECT_EQ(std::vector<uint8_t>(p.payload.begin() + 6, p.payload.end()), std::vector<uint8_t>(kData, kData + 10));
    // Directed types: AdvA and the peer's address, RxAdd the peer's type.
    for (uint8_t t : {1, 4}) {
      fresh_set().peer_addr_type = 1;
      EXPECT_EQ(PFAL_LC_BuildAdvPdu(t), 0u);
      p = read_pdu();
      EXPECT_EQ(p.header, pfal_bb_le_tx_header(1, 1, 1, 12));
      EXPECT_TRUE(std::equal(kPeerA, kPeerA + 6, p.payload.begin() + 6));
    }

    // The scan response: 31 bytes give length 37; a stored length of 40 also 37
    // and only 31 bytes are sent.
    static uint8_t rsp[40];
    for (uint8_t i = 0; i < 40; ++i) rsp[i] = static_cast<uint8_t>(0x80 + i);
    for (uint8_t stored : {31, 40}) {
      SYS_DB_AdvSet& r = fresh_set();
      r.scan_rsp = rsp;
      r.scan_rsp_len = stored;
      EXPECT_EQ(PFAL_LC_BuildScanRsp(), 0u);
      p = read_pdu();
      EXPECT_EQ(p.header, pfal_bb_le_tx_header(4, 1, 0, 37)) << int{stored};
      ASSERT_EQ(p.payload.size(), 37u);
      EXPECT_EQ(p.payload[36], 0x80 + 30);
    }

    // The data header: LLID 2, NESN 1, SN 0, MD 1, length 27.
    PFAL_LC_ProgramLeDataHeader(2, 1, 0, 1, 27);
    EXPECT_EQ(pfal_xm_in(BB_XM_TX_HEADER), 0x001B0016u);

    // The SCAN_REQ and CONNECT_REQ echo the advertiser's address from the
    // receive area and take RxAdd from the advertisement's TxAdd.
    for (uint32_t i = 0; i < 6; ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_RX_PAYLOAD + i, kPeerA[i]);
    std::memcpy(SLC_leOwn.scanner, kAdvA, 6);
    std::memcpy(SLC_leOwn.initiator, kAdvA, 6);
    SLC_leOwn.scanner_type = 0;
    SLC_leOwn.initiator_type = 1;
    for (uint32_t i = 0; i < 22; ++i) SLC_leConnReqData[i] = static_cast<uint8_t>(i);
    pfal_bb_out(BB_RX_LE_HEADER, 0x40);
    EXPECT_EQ(PFAL_LC_BuildScanReq(), 0u);
    p = read_pdu();
    EXPECT_EQ(p.header, pfal_bb_le_tx_header(3, 0, 1, 12));
    EXPECT_TRUE(std::equal(kPeerA, kPeerA + 6, p.payload.begin() + 6));
    EXPECT_EQ(PFAL_LC_BuildConnectReq(), 0u);
    p = read_pdu();
    EXPECT_EQ(p.header, pfal_bb_le_tx_header(5, 1, 1, 34));
    ASSERT_EQ(p.payload.size(), 34u);
    EXPECT_EQ(p.payload[12], 0);
    EXPECT_EQ(p.payload[33], 21);

    // The gather table holds 8 entries: a ninth is a fault and not added.
    const uint16_t faults = PFAL_DBG_GetFaultRecord()->count;
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(PFAL_LC_LeGatherAdd(1, 0x14), 0u);  // 5 in use after the CONNECT_REQ
    EXPECT_EQ(PFAL_LC_LeGatherAdd(1, 0x14), 1u);
    EXPECT_EQ(PFAL_DBG_GetFaultRecord()->count, faults + 1);
  }, 100 * 19200));
}

// Every access address the firmware draws for a new connection keeps the rules
// the air checks on its own.
FW_TEST(PfalLcLe, GeneratedAccessAddressesKeepTheAirsRules) {
  diag_test::boot(chip);
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    SYS_leLfsrState = 0x5A52;
    uint32_t drawn = 0;
    for (int i = 0; i < 2000; ++i) {
      SYS_LeSyncContext ctx{};
      if (!SYS_LeNewAccessAddress(&ctx)) continue;
      ++drawn;
      EXPECT_TRUE(sim::bleair::access_address_valid(ctx.access_address)) << std::hex << ctx.access_address;
    }
    EXPECT_GT(drawn, 1900u);
  }, 1000 * 19200));
}
