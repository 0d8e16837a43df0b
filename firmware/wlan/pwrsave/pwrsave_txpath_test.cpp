// The offloads' TX descriptor and the word swap.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware_test.h"
#include "hal_dpu.h"
#include "pwrsave_txpath.h"
#include "slm_net_test_support.h"

namespace {

using namespace slm_net;

uint32_t word(const uint8_t* bd, uint32_t n) {
  uint32_t w;
  std::memcpy(&w, bd + 4 * n, 4);
  return w;
}

// QoS and encrypt for a valid station: header length 26, data offset 72, the
// station's DPU signature and descriptor; an invalid station leaves the BD alone.
FW_TEST(PwrSaveTxPath, PrepareTxBdQosEncrypt) {
  Net N(chip);
  N.on([&] {
    tHalStaEntry& ap = N.sta(kAp);
    ap.bssIdx = 0;
    uint8_t bd[128];
    std::memset(bd, 0xEE, sizeof bd);
    uint8_t opt[10] = {PWRSAVE_TXBD_QOS | PWRSAVE_TXBD_ENCRYPT};
    opt[8] = 100;
    PwrSave_PrepareTxBd(bd, opt, &ap);
    EXPECT_EQ(bd[3], 25);
    EXPECT_EQ(bd[14], 44) << "header offset";
    EXPECT_EQ(bd[15], 26) << "header length";
    EXPECT_EQ(word(bd, 3) >> 7 & 0x1ff, 72u) << "data offset";
    EXPECT_EQ(word(bd, 4) >> 16, 126u) << "MPDU length";
    EXPECT_EQ(word(bd, 4) >> 12 & 3, 2u);
    EXPECT_EQ(word(bd, 5) >> 7 & 0x1f, 0u) << "QoS: queue 0";
    uint8_t sig = 0;
    halDpu_GetSignature(halGetMacContext(), ap.dpuIdx, &sig);
    EXPECT_EQ(word(bd, 0) >> 21 & 7, sig);
    EXPECT_EQ(word(bd, 0) & 0x18, 0u);
    EXPECT_EQ(bd[23], ap.dpuIdx);
    EXPECT_EQ(bd[22], N.bss(0).peerStaIdx);
    EXPECT_EQ(bd[44], 0xEE) << "the frame part is left alone";
    // Without QoS: 24 and 68, queue 8.
    opt[0] = PWRSAVE_TXBD_TID;
    opt[6] = 5;
    PwrSave_PrepareTxBd(bd, opt, &ap);
    EXPECT_EQ(bd[15], 24);
    EXPECT_EQ(word(bd, 3) >> 7 & 0x1ff, 68u);
    EXPECT_EQ(word(bd, 5) >> 7 & 0x1f, 8u);
    EXPECT_EQ(word(bd, 4) >> 8 & 0xf, 5u);
    std::memset(bd, 0xEE, sizeof bd);
    tHalStaEntry gone = ap;
    gone.flags = 0;
    PwrSave_PrepareTxBd(bd, opt, &gone);
    PwrSave_PrepareTxBd(bd, opt, nullptr);
    EXPECT_EQ(bd[3], 0xEE);
  });
}

FW_TEST(PwrSaveTxPath, SwapWordsRoundsUp) {
  uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  PwrSaveUtility_SwapWords(b, 5);
  const uint8_t want[8] = {4, 3, 2, 1, 8, 7, 6, 5};
  EXPECT_EQ(std::memcmp(b, want, 8), 0);
  PwrSaveUtility_SwapWords(b, 0);
  EXPECT_EQ(std::memcmp(b, want, 8), 0);
}

}  // namespace
