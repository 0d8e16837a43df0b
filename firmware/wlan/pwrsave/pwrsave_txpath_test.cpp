// The transmit path of work queue 5 (host frames drained to the transmit queues with
// the power-save bookkeeping, deauthentication and disassociation through the
// PM-frame sender, the coexistence event of EAPOL, encrypt-data frames back from the
// encryption unit), the offloads' TX descriptor and the word swap. The encrypted
// frames are checked with the host's AES-CCM (OpenSSL), not the firmware's code.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli_log.h"
#include "firmware_test.h"
#include "hal_disa.h"
#include "hal_dpu.h"
#include "pwrsave_doze_test_support.h"
#include "pwrsave_timer.h"
#include "pwrsave_txpath.h"
#include "pwrsave_uapsd.h"
#include "slm_coex.h"
#include "slm_common.h"
#include "slm_net_test_support.h"
#include "slm_tdls.h"
#include "wlan_log.h"
#include "wlan_test_support.h"

namespace {

using namespace slm_net;
using Bytes = std::vector<uint8_t>;
using doze_test::Msg;

// A host frame on work queue 5: a TX BD (header offset 44, the header length, data
// offset, MPDU length, TID, station) with the frame behind it in the stored word
// order, in a chain as long as it needs. The host's QoS data frames carry header
// length 24: their QoS control opens the body at the data offset.
uint32_t push_host_frame(sim::Chip& chip, const Bytes& frame, uint8_t sta, uint8_t tid, uint32_t hdrLen,
                         uint32_t mpduLen = 0) {
  Bytes flat(44, 0);
  const uint32_t len = mpduLen ? mpduLen : static_cast<uint32_t>(frame.size());
  const uint32_t dataOff = 44 + hdrLen;
  const uint32_t w3 = 44u << 16 | hdrLen << 24 | dataOff << 7, w4 = len << 16 | uint32_t{tid} << 8;
  std::memcpy(&flat[12], &w3, 4);
  std::memcpy(&flat[16], &w4, 4);
  flat[22] = sta;
  const Bytes stored = sim::air_to_bd_order(frame);
  flat.insert(flat.end(), stored.begin(), stored.end());
  sim::BmuModel& bmu = chip.wlan().bmu();
  const uint32_t bd = bmu.make_chain(flat);
  EXPECT_NE(bd, 0u);
  bmu.hw_push(PWRSAVE_TX_DATA_WQ, bd);
  return bd;
}

constexpr uint8_t kLlc[6] = {0xAA, 0xAA, 0x03, 0, 0, 0};
// The local experimental EtherType: a frame that is neither IP nor EAPOL.
constexpr uint16_t kPlainEtherType = 0x88B5;
// A data frame to the access point: To DS, QoS with `tid` or not, LLC/SNAP and the
// EtherType, then `extra` body bytes.
Bytes data_to_ap(bool qos, uint8_t tid, uint16_t etherType, uint32_t extra = 8) {
  Bytes body;
  if (qos) body = {tid, 0};
  body.insert(body.end(), kLlc, kLlc + 6);
  body.push_back(static_cast<uint8_t>(etherType >> 8));
  body.push_back(static_cast<uint8_t>(etherType));
  for (uint32_t i = 0; i < extra; ++i) body.push_back(static_cast<uint8_t>(i));
  return frame(qos ? 0x88 : 0x08, 0x01, kApMac, kMe, body);
}

std::vector<sim::TxFrame> on_queue(std::vector<sim::TxFrame> all, uint32_t queue) {
  std::vector<sim::TxFrame> out;
  for (sim::TxFrame& f : all)
    if (f.queue == queue) out.push_back(f);
  return out;
}

// A BSS in BMPS with the service-interval timers of U-APSD, on a TSF that runs.
struct TxPath : doze_test::Doze {
  explicit TxPath(sim::Chip& c) : Doze(c, 2) {
    on([&] { bss(0).psParams.ucUapsdSpTimeoutMs = 3; });
    rec().pwr.pTsfLoReg = sim::kMtuTsfLow[0];
  }
  void set_ac(uint8_t ac, uint8_t up, uint32_t si) {
    Msg m = wlan_test::hal_msg(93, 23);
    m[8] = kSelf;
    m[9] = ac;
    m[10] = up;
    std::memcpy(m.data() + 11, &si, 4);
    const uint32_t suspension = si;
    std::memcpy(m.data() + 19, &suspension, 4);
    rig.send(m);
    host_now();
  }
  void enter_uapsd(uint8_t acFlags) {
    Msg m = wlan_test::hal_msg(80, 10);
    m[8] = acFlags;
    rig.send(m);
    host_now();
  }
  size_t triggers() { return on_queue(tx.take(), 6).size(); }
};

constexpr uint8_t kVo = 3, kTidVo = 6, kTidBe = 0;

// QoS data on an AC whose service-interval timer runs: the frames go on to the
// transmit queue, the AC's trigger timer restarts from now (the trigger due 10 ms
// later does not come) and one service period opens for the round of two frames.
FW_TEST(PwrSaveTxPath, QosDataRestartsTheTriggerTimerAndOpensOneServicePeriod) {
  TxPath N(chip);
  N.set_ac(kVo, 7, 20);
  N.enter_uapsd(0x88);
  ASSERT_EQ(N.eng().uAcSiFlags[kVo] & 1, 1u);
  // Just after a scheduled trigger, once its service period has closed.
  for (int i = 0; i < 40 && N.triggers() == 0; ++i) N.ms(1);
  N.ms(10);
  EXPECT_EQ(N.triggers(), 0u);
  ASSERT_EQ(N.eng().uapsdAcState, 0u);
  const uint32_t fwd = gPwrSaveTxPathStats.uFwdFrames;
  const uint64_t tsf = gPwrSaveTxPathStats.ullCurTsf;
  N.eng().uBssPsCtrl &= ~(1u << 18);
  push_host_frame(chip, data_to_ap(true, kTidVo, kPlainEtherType), kAp, kTidVo, 24);
  push_host_frame(chip, data_to_ap(true, kTidVo, kPlainEtherType), kAp, kTidVo, 24);
  N.ms(1);
  EXPECT_EQ(N.eng().uapsdAcState, 2u) << "a service period is open";
  EXPECT_EQ(gPwrSaveTxPathStats.uFwdFrames - fwd, 2u);
  EXPECT_GT(gPwrSaveTxPathStats.ullCurTsf, tsf);
  EXPECT_TRUE(N.eng().uBssPsCtrl & 1u << 18);
  EXPECT_GT(N.eng().ullAcLastRxTsf[kVo], 0u);
  const std::vector<sim::TxFrame> sent = on_queue(N.tx.take(), 25);
  ASSERT_EQ(sent.size(), 2u);
  Bytes want = data_to_ap(true, kTidVo, kPlainEtherType);
  want[1] |= 0x10;  // the transmit engine's PM bit of a dozing station
  want[2] = 0x3a;   // and its Duration: SIFS + an ACK at 1 Mb/s, 314 us
  want[3] = 0x01;
  EXPECT_EQ(sent[0].frame, want);
  N.ms(4);
  EXPECT_EQ(N.eng().uapsdAcState, 0u) << "closed by the 3 ms timeout";
  // The trigger comes 20 ms after the frames, not 20 ms after the last trigger.
  N.ms(12);
  EXPECT_EQ(N.triggers(), 0u);
  N.ms(6);
  EXPECT_EQ(N.triggers(), 1u);
  // A frame that is not QoS data only counts as traffic.
  N.eng().uBssPsCtrl &= ~(1u << 18);
  N.ms(4);
  push_host_frame(chip, data_to_ap(false, 0, kPlainEtherType), kAp, 0, 24);
  N.ms(1);
  EXPECT_EQ(N.eng().uapsdAcState, 0u);
  EXPECT_TRUE(N.eng().uBssPsCtrl & 1u << 18);
  EXPECT_EQ(on_queue(N.tx.take(), 25).size(), 1u);
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// Without a service-interval timer and with speculative PS-Poll on, a frame on an AC
// of its mask starts the PS-Poll timer; one on another AC does not.
FW_TEST(PwrSaveTxPath, QosDataStartsTheSpeculativePsPoll) {
  TxPath N(chip);
  Msg m = wlan_test::hal_msg(195, 14);
  m[13] = 1u << kVo;  // service interval 0, suspend interval 0
  N.rig.send(m);
  N.host_now();
  ASSERT_EQ(N.eng().specPsPoll.specPsPollEn, 1u);
  push_host_frame(chip, data_to_ap(true, kTidBe, kPlainEtherType), kAp, kTidBe, 24);
  N.ms(1);
  EXPECT_FALSE(PwrSave_GetBssTimers(0)->specPsPoll.bStarted) << "BE is not in the mask";
  push_host_frame(chip, data_to_ap(true, kTidVo, kPlainEtherType), kAp, kTidVo, 24);
  chip.run_for(sim::Clock::kTicksPerSecond / 5000);
  EXPECT_TRUE(PwrSave_GetBssTimers(0)->specPsPoll.bStarted);
  EXPECT_EQ(PwrSave_GetBssTimers(0)->specPsPoll.uPeriodUs, 1000u);
  EXPECT_EQ(on_queue(N.tx.take(), 25).size(), 2u);
}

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

void valid_bss(Net& N) {
  N.on([&] {
    N.bss(0).flags |= 1;
    N.bss(0).bssIdx = 0;
  });
}

std::vector<std::pair<uint8_t, uint32_t>> g_coexEvents;

// EAPOL (EtherType 0x888E behind the LLC/SNAP header, 2 bytes further in a QoS data
// frame) reports coexistence event 28 for the station's BSS; other frames report
// nothing. Every frame goes on to the transmit queue.
FW_TEST(PwrSaveTxPath, EapolReportsTheCoexistenceEvent) {
  Net N(chip);
  valid_bss(N);
  slmCoexWlanEventTap = [](uint8_t bss, uint32_t event, uint8_t) { g_coexEvents.push_back({bss, event}); };
  struct Case {
    bool qos;
    uint16_t etherType;
    bool reported;
  } cases[] = {{false, 0x888E, true}, {true, 0x888E, true}, {true, kPlainEtherType, false}, {false, 0x8E88, false}};
  for (const Case& c : cases) {
    g_coexEvents.clear();
    push_host_frame(chip, data_to_ap(c.qos, 5, c.etherType), kAp, 5, 24);
    chip.run_until_idle();
    const std::vector<std::pair<uint8_t, uint32_t>> want =
        c.reported ? std::vector<std::pair<uint8_t, uint32_t>>{{0, 28}} : std::vector<std::pair<uint8_t, uint32_t>>{};
    EXPECT_EQ(g_coexEvents, want) << c.qos << " " << c.etherType;
    EXPECT_EQ(on_queue(N.tx.take(), 25).size(), 1u);
  }
  // A BSS entry that names BSS 2 or above reports for BSS 0.
  N.on([&] { N.bss(0).bssIdx = 2; });
  g_coexEvents.clear();
  push_host_frame(chip, data_to_ap(false, 0, 0x888E), kAp, 0, 24);
  chip.run_until_idle();
  EXPECT_EQ(g_coexEvents, (std::vector<std::pair<uint8_t, uint32_t>>{{0, 28}}));
  EXPECT_EQ(on_queue(N.tx.take(), 25).size(), 1u);
  N.on([&] { N.bss(0).bssIdx = 0; });
  slmCoexWlanEventTap = nullptr;
}

// A frame for a TDLS peer counts in the peer's frames; it goes to the TDLS transmit
// controller only when this station buffers for its peers and the peer sleeps, else
// on through the BSS's bookkeeping to the transmit queue.
FW_TEST(PwrSaveTxPath, TdlsPeerFramesGoToTheTdlsControllerOnlyWhileThePeerSleeps) {
  Net N(chip);
  valid_bss(N);
  struct Case {
    bool bufferSta, asleep, controller;
  } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}, {false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "buffer station " << c.bufferSta << ", asleep " << c.asleep);
    const uint32_t before = gSlmTdlsStaPriv[kAp].currentTxRxFrameCount;
    N.on([&] {
      N.sta(kAp).staType = 4;
      gSlmTdlsSysCfg.bufferStaCapable = c.bufferSta ? 1 : 0;
      slmCommonGetStaPrivInfo(kAp)->inPS = c.asleep ? 1 : 0;
      PwrSave_GetBssPsInfo(0)->uBssPsCtrl &= ~(1u << 18);
    });
    push_host_frame(chip, data_to_ap(false, 0, kPlainEtherType), kAp, 0, 24);
    chip.run_until_idle();
    EXPECT_EQ(gSlmTdlsStaPriv[kAp].currentTxRxFrameCount - before, 1u);
    EXPECT_EQ(on_queue(N.tx.take(), 25).size(), 1u) << "a plain data frame goes on either way";
    EXPECT_EQ((PwrSave_GetBssPsInfo(0)->uBssPsCtrl >> 18) & 1, c.controller ? 0u : 1u)
        << "the BSS's traffic bookkeeping";
  }
  N.on([&] {
    N.sta(kAp).staType = 0;
    gSlmTdlsSysCfg.bufferStaCapable = 0;
    slmCommonGetStaPrivInfo(kAp)->inPS = 0;
  });
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// Deauthentication and disassociation go through the PM-frame sender, whose
// completion reaches the transmit path's owner; a broadcast one is addressed to the
// BSS's broadcast station. Frames that cannot go are returned to the free pool.
FW_TEST(PwrSaveTxPath, DeauthAndDisassocGoThroughThePmFrameSender) {
  Net N(chip);
  valid_bss(N);
  cliLogSetLevel(CLI_LOG_MODULE_PWRSAVE, 2);
  const uint32_t freeBefore = N.bmu().free_count();
  // A 26-byte deauthentication (reason 3) to the access point: sent as 26 bytes.
  const Bytes deauth = frame(0xC0, 0, kApMac, kMe, {3, 0});
  push_host_frame(chip, deauth, kAp, 0, 24);
  chip.run_until_idle();
  std::vector<sim::TxFrame> sent = N.tx.take();
  ASSERT_EQ(sent.size(), 1u);
  Bytes aired = deauth;
  aired[2] = 0x3a;  // the transmit engine's Duration: SIFS + an ACK at 1 Mb/s, 314 us
  aired[3] = 0x01;
  EXPECT_EQ(sent[0].frame, aired);
  EXPECT_EQ(N.pMac->hal.deauthWaiting, 1);
  N.tx.complete(0);
  chip.run_until_idle();
  // The acknowledgement reaches the HAL, which waited for it before the station's deletion.
  EXPECT_EQ(N.pMac->hal.deauthWaiting, 0);
  EXPECT_TRUE(wlan_test::logged("Received DeAuthDisAssoc Ind before delSta Req"));
  // A broadcast disassociation: the BD names the BSS's broadcast station.
  uint8_t bcast = 0xFF;
  N.on([&] {
    N.bss(0).bcastStaIdx = kOther;
    halTable_GetBssBcastStaIdx(N.pMac, 0, &bcast);
  });
  EXPECT_EQ(bcast, kOther);
  const Bytes disassoc = frame(0xA0, 0, kBcast, kMe, {8, 0});
  push_host_frame(chip, disassoc, kAp, 0, 24);
  chip.run_until_idle();
  sent = N.tx.take();
  ASSERT_EQ(sent.size(), 1u);
  aired = disassoc;
  aired[22] = 0x10;  // the engine's next sequence number; no Duration to a group
  EXPECT_EQ(sent[0].frame, aired);
  EXPECT_EQ(sent[0].bd_bytes[22], bcast);
  N.tx.complete(0);
  chip.run_until_idle();
  // Another management frame goes on to the transmit queue; its log line names the
  // station, type, subtype, length and the sequence number (0x150 >> 4 = 21).
  Bytes probe = frame(0x40, 0, kApMac, kMe, {0, 0, 1, 1, 0x82});
  probe[22] = 0x50;
  probe[23] = 0x01;
  push_host_frame(chip, probe, kAp, 0, 24);
  chip.run_until_idle();
  EXPECT_EQ(N.tx.take().size(), 1u);
  EXPECT_TRUE(logged_any("Tx: StaId:1 T:0 ST:4 L:29 Sn:21"));
  // Dropped, each with its log line: a broadcast frame of a station whose BSS is not
  // valid, a unicast frame of a deleted station, a station index past the table.
  struct Drop {
    uint8_t sta;
    uint8_t flags, bssIdx;  // of station 3
    const Bytes& frame;
    const char* log;
  } drops[] = {{kOther, 1, 2, disassoc, "Invalid BssIdx"},
               {kOther, 0, 0, deauth, "Sta already got deletd"},
               {41, 1, 0, deauth, "index 41"}};
  const uint32_t dropped = gPwrSaveTxPathStats.uDroppedBds;
  for (const Drop& d : drops) {
    N.on([&] {
      N.sta(kOther).flags = d.flags;
      N.sta(kOther).bssIdx = d.bssIdx;
    });
    push_host_frame(chip, d.frame, d.sta, 0, 24);
    chip.run_until_idle();
    EXPECT_TRUE(N.tx.take().empty()) << d.log;
    if (d.sta != 41) {
      EXPECT_TRUE(logged_any(d.log)) << d.log;
    }
  }
  EXPECT_EQ(gPwrSaveTxPathStats.uDroppedBds - dropped, 3u);
  cliLogSetLevel(CLI_LOG_MODULE_PWRSAVE, 0);
  chip.run_until_idle();
  EXPECT_EQ(N.bmu().free_count(), freeBefore);
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// Encrypt-data mode: a frame on queue 5 larger than the 2048-byte flat buffer (header
// offset 44 + 2005) is taken off the queue, returned to the free pool and answered
// with the empty response; the next frame is served.
FW_TEST(PwrSaveTxPath, OversizedEncryptedFrameIsFreedAndAnsweredEmpty) {
  Net N(chip);
  const uint32_t freeBefore = N.bmu().free_count();
  N.on([&] { N.pMac->hal.dpu.encryptRspPending = 1; });
  push_host_frame(chip, Bytes(60, 0x5A), kAp, 0, 24, 2005);
  std::vector<Msg> got;
  for (int i = 0; i < 5; ++i) {
    chip.run_until_idle();
    for (Msg& m : N.rig.apps.read_packets(N.rig.wlan)) got.push_back(m);
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(hal_bytes::ld16(got[0].data()), WLAN_HAL_ENCRYPT_DATA_RSP);
  EXPECT_EQ(hal_bytes::ld32(got[0].data() + 8), 5u);
  EXPECT_EQ(hal_bytes::ld16(got[0].data() + 12), 0u);
  EXPECT_EQ(N.pMac->hal.dpu.encryptRspPending, 0);
  EXPECT_TRUE(N.bmu().queue(PWRSAVE_TX_DATA_WQ).empty());
  EXPECT_EQ(gPwrSaveTxPathStats.uDisaOversized, 1u);
  chip.run_until_idle();
  EXPECT_EQ(N.bmu().free_count(), freeBefore);
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// AES-CCM of IEEE 802.11 CCMP with the host's crypto library: the body and MIC of an
// encrypted QoS data frame opened under `key`, or nothing when its MIC is wrong.
bool ccmp_decrypt(const uint8_t key[16], const Bytes& mpdu, Bytes* plain) {
  const uint32_t hdr = 26;
  if (mpdu.size() < hdr + 16) return false;
  const uint8_t* c = mpdu.data() + hdr;
  const uint64_t pn = uint64_t{c[0]} | uint64_t{c[1]} << 8 | uint64_t{c[4]} << 16 | uint64_t{c[5]} << 24 |
                      uint64_t{c[6]} << 32 | uint64_t{c[7]} << 40;
  uint8_t nonce[13] = {static_cast<uint8_t>(mpdu[24] & 0xf)};
  std::memcpy(nonce + 1, mpdu.data() + 10, 6);
  for (int i = 0; i < 6; ++i) nonce[7 + i] = static_cast<uint8_t>(pn >> (8 * (5 - i)));
  Bytes aad = {static_cast<uint8_t>(mpdu[0] & 0x8f), static_cast<uint8_t>((mpdu[1] & 0x47) | 0x40)};
  aad.insert(aad.end(), mpdu.begin() + 4, mpdu.begin() + 22);
  aad.push_back(mpdu[22] & 0x0f);
  aad.push_back(0);
  aad.push_back(mpdu[24] & 0x0f);
  aad.push_back(0);
  const size_t n = mpdu.size() - hdr - 16;
  Bytes tag(mpdu.end() - 8, mpdu.end());
  std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> x(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  plain->assign(n, 0);
  return EVP_DecryptInit_ex(x.get(), EVP_aes_128_ccm(), nullptr, nullptr, nullptr) == 1 &&
         EVP_CIPHER_CTX_ctrl(x.get(), EVP_CTRL_CCM_SET_IVLEN, 13, nullptr) == 1 &&
         EVP_CIPHER_CTX_ctrl(x.get(), EVP_CTRL_CCM_SET_TAG, 8, tag.data()) == 1 &&
         EVP_DecryptInit_ex(x.get(), nullptr, nullptr, key, nonce) == 1 &&
         EVP_DecryptUpdate(x.get(), nullptr, &len, nullptr, static_cast<int>(n)) == 1 &&
         EVP_DecryptUpdate(x.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1 &&
         EVP_DecryptUpdate(x.get(), plain->data(), &len, mpdu.data() + hdr + 8, static_cast<int>(n)) == 1;
}

// A QoS data frame through the host's encrypt-data request: the encryption unit's
// frame comes back on queue 5 and decrypts under the request's key with the
// requested packet number and the TID as priority.
FW_TEST(PwrSaveTxPath, EncryptDataFrameDecryptsUnderTheKey) {
  Net N(chip);
  const uint8_t key[16] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xa9, 0xba, 0xcb, 0xdc, 0xed, 0xfe, 0x0f};
  const uint8_t pn[6] = {0x07, 0x06, 0x05, 0x04, 0x03, 0x02};
  Bytes header = frame(0x88, 0x41, kApMac, kMe, {5, 0});  // QoS data, To DS, protected, TID 5
  header.resize(26);  // the header alone: the payload follows below
  Bytes payload(301);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + 1);
  Msg m = wlan_test::hal_msg(WLAN_HAL_ENCRYPT_DATA_REQ, static_cast<uint32_t>(288 + payload.size()));
  m[8] = header[1];
  m[9] = header[0];
  std::memcpy(m.data() + 10, header.data() + 2, 24);
  m[39] = 5;
  std::memcpy(m.data() + 76, key, 16);
  std::memcpy(m.data() + 280, pn, 6);
  m[286] = static_cast<uint8_t>(payload.size());
  m[287] = static_cast<uint8_t>(payload.size() >> 8);
  std::memcpy(m.data() + 288, payload.data(), payload.size());
  N.rig.send(m);
  std::vector<Msg> got;
  for (int i = 0; i < 5; ++i) {
    chip.run_until_idle();
    for (Msg& r : N.rig.apps.read_packets(N.rig.wlan)) got.push_back(r);
  }
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(hal_bytes::ld32(got[0].data() + 8), 0u);
  const uint32_t n = hal_bytes::ld16(got[0].data() + 12) - 4u;
  ASSERT_EQ(n, 26u + 8 + payload.size() + 8);
  const Bytes mpdu(got[0].data() + 14, got[0].data() + 14 + n);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), mpdu.begin()));
  const uint8_t ccmpHdr[8] = {0x07, 0x06, 0x00, 0x20, 0x05, 0x04, 0x03, 0x02};
  EXPECT_TRUE(std::equal(ccmpHdr, ccmpHdr + 8, mpdu.begin() + 26));
  Bytes plain;
  ASSERT_TRUE(ccmp_decrypt(key, mpdu, &plain));
  EXPECT_EQ(plain, payload);
  Bytes wrong(key, key + 16);
  wrong[0] ^= 1;
  EXPECT_FALSE(ccmp_decrypt(wrong.data(), mpdu, &plain));
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// 802.11 CCMP opened from the frame's own header (any of the four data header shapes
// and non-data frames): the length and the nonce's priority follow from frame control.
bool ccmp_open(const uint8_t key[16], const Bytes& mpdu, Bytes* plain) {
  if (mpdu.size() < 2) return false;
  const bool data = (mpdu[0] & 0x0c) == 0x08, qos = data && (mpdu[0] & 0x80), addr4 = (mpdu[1] & 3) == 3;
  const size_t hdr = 24 + (qos ? 2 : 0) + (addr4 ? 6 : 0), qc = addr4 ? 30 : 24;
  if (mpdu.size() < hdr + 16) return false;
  const uint8_t* c = mpdu.data() + hdr;
  uint8_t nonce[13] = {static_cast<uint8_t>(qos ? mpdu[qc] & 0xf : 0)};
  std::memcpy(nonce + 1, mpdu.data() + 10, 6);
  const uint8_t pn[6] = {c[7], c[6], c[5], c[4], c[1], c[0]};
  std::memcpy(nonce + 7, pn, 6);
  Bytes aad = {static_cast<uint8_t>(data ? mpdu[0] & 0x8f : mpdu[0]),
               static_cast<uint8_t>((mpdu[1] & (qos ? 0x47 : 0xc7)) | 0x40)};
  aad.insert(aad.end(), mpdu.begin() + 4, mpdu.begin() + 22);
  aad.push_back(mpdu[22] & 0x0f);
  aad.push_back(0);
  if (addr4) aad.insert(aad.end(), mpdu.begin() + 24, mpdu.begin() + 30);
  if (qos) aad.insert(aad.end(), {static_cast<uint8_t>(mpdu[qc] & 0x0f), 0});
  const size_t n = mpdu.size() - hdr - 16;
  Bytes tag(mpdu.end() - 8, mpdu.end());
  std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> x(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  plain->assign(n + 1, 0);
  const bool ok = EVP_DecryptInit_ex(x.get(), EVP_aes_128_ccm(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_ctrl(x.get(), EVP_CTRL_CCM_SET_IVLEN, 13, nullptr) == 1 &&
                  EVP_CIPHER_CTX_ctrl(x.get(), EVP_CTRL_CCM_SET_TAG, 8, tag.data()) == 1 &&
                  EVP_DecryptInit_ex(x.get(), nullptr, nullptr, key, nonce) == 1 &&
                  EVP_DecryptUpdate(x.get(), nullptr, &len, nullptr, static_cast<int>(n)) == 1 &&
                  EVP_DecryptUpdate(x.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1 &&
                  EVP_DecryptUpdate(x.get(), plain->data(), &len, mpdu.data() + hdr + 8, static_cast<int>(n)) == 1;
  plain->resize(n);
  return ok;
}

// An encrypt-data request for the frame `header` (in air order, its full length) with
// `payload`, the TID the HAL programs the packet number for, the key and the PN.
Msg encrypt_request(const Bytes& header, const Bytes& payload, uint8_t tid, const uint8_t key[16],
                    const uint8_t pn[6]) {
  Msg m = wlan_test::hal_msg(WLAN_HAL_ENCRYPT_DATA_REQ, static_cast<uint32_t>(288 + payload.size()));
  m[8] = header[1];
  m[9] = header[0];
  std::memcpy(m.data() + 10, header.data() + 2, header.size() - 2);
  m[39] = tid;
  std::memcpy(m.data() + 76, key, 16);
  std::memcpy(m.data() + 280, pn, 6);
  m[286] = static_cast<uint8_t>(payload.size());
  m[287] = static_cast<uint8_t>(payload.size() >> 8);
  if (!payload.empty()) std::memcpy(m.data() + 288, payload.data(), payload.size());
  return m;
}

// A header of `len` bytes: frame control, duration 0x1234, three addresses, sequence
// control, then address 4 and the QoS control as `len` leaves room.
Bytes test_header(uint8_t fc0, uint8_t fc1, uint32_t len, uint8_t qc0, uint8_t qc1) {
  Bytes h = {fc0, fc1, 0x34, 0x12};
  h.insert(h.end(), kApMac, kApMac + 6);
  h.insert(h.end(), kMe, kMe + 6);
  for (uint8_t b : {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}) h.push_back(b);
  h.insert(h.end(), {0x50, 0x07});
  if (len == 30 || len == 32) h.insert(h.end(), {0x02, 0x66, 0x77, 0x88, 0x99, 0xaa});
  if (len == 26 || len == 32) h.insert(h.end(), {qc0, qc1});
  return h;
}

// Every header shape the encryption path knows (with and without QoS, with and without
// address 4, only one DS bit, a non-data frame whose subtype has bit 3) and payloads
// that end inside a word: the host gets the frame back with its header unchanged, the
// CCMP header of the requested PN, and a body that opens under the key with the
// frame's own priority.
FW_TEST(PwrSaveTxPath, EncryptDataFrameShapes) {
  Net N(chip);
  const uint8_t key[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                           0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
  const uint8_t pn[6] = {0x31, 0x30, 0x2f, 0x2e, 0x2d, 0x2c};
  struct Case {
    const char* name;
    uint8_t fc0, fc1;
    uint32_t hdrLen;
    uint8_t tid;  // the QoS control's TID (also its second byte where the record's TID sits)
    uint32_t payload;
  } cases[] = {
      {"data to the AP", 0x08, 0x41, 24, 0, 1},
      {"data + CF-Ack (subtype 1, no QoS)", 0x18, 0x41, 24, 0, 5},
      {"data from the AP", 0x08, 0x42, 24, 0, 6},
      {"data between APs", 0x08, 0x43, 30, 0, 7},
      {"QoS data TID 5", 0x88, 0x41, 26, 5, 301},
      {"QoS data between APs TID 3", 0x88, 0x43, 32, 3, 64},
      {"QoS data TID 15", 0x88, 0x41, 26, 15, 1500},
      {"a management subtype 8", 0x80, 0x40, 24, 0, 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes header = test_header(c.fc0, c.fc1, c.hdrLen, c.tid, c.hdrLen == 32 ? c.tid : 0);
    ASSERT_EQ(header.size(), c.hdrLen);
    Bytes payload(c.payload);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 13 + c.hdrLen);
    N.rig.send(encrypt_request(header, payload, c.tid, key, pn));
    std::vector<Msg> got;
    for (int i = 0; i < 5; ++i) {
      chip.run_until_idle();
      for (Msg& r : N.rig.apps.read_packets(N.rig.wlan)) got.push_back(r);
    }
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(hal_bytes::ld32(got[0].data() + 8), 0u);
    const uint32_t n = hal_bytes::ld16(got[0].data() + 12) - 4u;
    ASSERT_EQ(n, c.hdrLen + 8 + c.payload + 8);
    const Bytes mpdu(got[0].data() + 14, got[0].data() + 14 + n);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), mpdu.begin()));
    const uint8_t ccmpHdr[8] = {0x31, 0x30, 0x00, 0x20, 0x2f, 0x2e, 0x2d, 0x2c};
    EXPECT_TRUE(std::equal(ccmpHdr, ccmpHdr + 8, mpdu.begin() + c.hdrLen));
    Bytes plain;
    ASSERT_TRUE(ccmp_open(key, mpdu, &plain));
    EXPECT_EQ(plain, payload);
    EXPECT_EQ(N.bmu().check_ownership(), "");
  }
}

// The descriptor the transmit path builds for the encryption unit: byte 3 type 5, the
// signature of the encrypt-data descriptor in word 0 bits 21-23, word 3 the data offset
// (bits 7-15), header offset 44 and the header length, word 4 the TID (bits 8-11),
// word 5 bits 7-11 = 8 and 12-13 = 1 with byte 22 = 1 and the descriptor index in byte
// 23, the rest of the 44 bytes zero. A frame that would overrun the 2048-byte flat
// buffer (44 + header + payload + 4 bytes) is refused with the empty answer.
FW_TEST(PwrSaveTxPath, EncryptDataDescriptorAndFlatBufferLimit) {
  Net N(chip);
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const uint8_t pn[6] = {1, 0, 0, 0, 0, 0};
  struct Case {
    uint8_t fc0, fc1;
    uint32_t hdrLen;
    uint8_t tid;
    uint32_t payload;
    uint32_t result;
  } cases[] = {{0x88, 0x43, 32, 9, 5, 0},   {0x08, 0x41, 24, 0, 10, 0},  {0x88, 0x41, 26, 7, 3, 0},
               {0x08, 0x41, 24, 0, 1976, 0}, {0x08, 0x41, 24, 0, 1977, 5}, {0x88, 0x43, 32, 1, 1969, 5},
               {0x88, 0x43, 32, 1, 1968, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "header " << c.hdrLen << " payload " << c.payload);
    const Bytes header = test_header(c.fc0, c.fc1, c.hdrLen, c.tid, 0);
    Bytes record(280 + c.payload, 0);
    record[0] = header[1];
    record[1] = header[0];
    std::memcpy(record.data() + 2, header.data() + 2, header.size() - 2);
    record[278] = static_cast<uint8_t>(c.payload);
    record[279] = static_cast<uint8_t>(c.payload >> 8);
    for (uint32_t i = 0; i < c.payload; ++i) record[280 + i] = static_cast<uint8_t>(0xA0 + i);
    uint32_t r = 99, prep = 99;
    Bytes flat;
    uint8_t sig = 0, idx = 0;
    N.on([&] {
      WLAN_LogSetMask(WLAN_MODULE_HAL, 6, 1);
      N.pMac->hal.dpu.encryptRspPending = 1;
      prep = halPrepareHWForDisa(N.pMac, eSIR_ED_CCMP, key, 0, pn, c.tid);
      idx = gHalDisa.dpuIdx;
      halDpu_GetSignature(N.pMac, idx, &sig);
      uint8_t* buf = PwrSave_TxFlatBuf();
      std::memset(buf, 0xEE, PWRSAVE_TXFLAT_LEN);
      r = slmTransmitEncryptedMsg_disa(N.pMac, record.data());
      flat.assign(buf, buf + PWRSAVE_TXFLAT_LEN);
    });
    ASSERT_EQ(prep, 0u);
    EXPECT_EQ(r, c.result);
    std::vector<Msg> got;
    for (int i = 0; i < 5; ++i) {
      chip.run_until_idle();
      for (Msg& m : N.rig.apps.read_packets(N.rig.wlan)) got.push_back(m);
    }
    EXPECT_EQ(N.pMac->hal.dpu.encryptRspPending, 0);
    ASSERT_EQ(got.size(), 1u) << "one answer";
    EXPECT_EQ(N.bmu().check_ownership(), "");
    if (c.result != 0) {
      EXPECT_EQ(hal_bytes::ld32(got[0].data() + 8), 5u);
      EXPECT_EQ(hal_bytes::ld16(got[0].data() + 12), 0u);
      continue;
    }
    const uint32_t dataOff = 44 + c.hdrLen;
    EXPECT_EQ(hal_bytes::ld32(flat.data()), 0x05000000u | uint32_t{sig} << 21);
    EXPECT_EQ(hal_bytes::ld32(flat.data() + 12) & ~0x7fu, dataOff << 7 | 44u << 16 | c.hdrLen << 24);
    // (The MPDU length in bits 16-31 the DMA's completion rewrites; the frame's length on
    // the way back checks it.)
    EXPECT_EQ(hal_bytes::ld32(flat.data() + 16) & 0xffffu, uint32_t{c.tid} << 8);
    EXPECT_EQ(hal_bytes::ld32(flat.data() + 20), 0x1400u | 1u << 16 | uint32_t{idx} << 24);
    for (uint32_t i = 24; i < 44; ++i) EXPECT_EQ(flat[i], 0) << i;
    // The descriptor's fields in the HAL log, and the first 256 bytes of the buffer as
    // handed to the DMA (the descriptor, then the frame in the stored word order).
    const std::string fields = "TxBd : dpuRF:0 fwTxComplete0:0bd_ssn:0, queueId:8 bdRate:1 hdrlen:" +
                               std::to_string(c.hdrLen) + " hoff:44, doff:" + std::to_string(dataOff);
    EXPECT_TRUE(wlan_test::logged(fields.c_str())) << fields;
    Bytes image(272, 0);
    const uint32_t words[6] = {0x05000000u | uint32_t{sig} << 21, 0, 0, dataOff << 7 | 44u << 16 | c.hdrLen << 24,
                               uint32_t{c.tid} << 8 | (c.hdrLen + c.payload) << 16,
                               0x1400u | 1u << 16 | uint32_t{idx} << 24};
    std::memcpy(image.data(), words, sizeof words);
    Bytes air = header;
    air.insert(air.end(), record.begin() + 280, record.end());
    const Bytes stored = sim::air_to_bd_order(air);
    std::memcpy(image.data() + 44, stored.data(), std::min<size_t>(stored.size(), image.size() - 44));
    for (uint32_t at = 0; at < 272; at += 16) {
      char line[96];
      std::snprintf(line, sizeof line, ": 0x%x 0x%x 0x%x 0x%x\n", hal_bytes::ld32(&image[at]), hal_bytes::ld32(&image[at + 4]),
                    hal_bytes::ld32(&image[at + 8]), hal_bytes::ld32(&image[at + 12]));
      const bool dumped = wlan_test::logged(line);
      if (at < 256) {
        EXPECT_TRUE(dumped) << "bytes " << at << line;
      } else if (stored.size() > 272) {
        EXPECT_FALSE(dumped) << "no more than 256 bytes dumped";
      }
    }
  }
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
