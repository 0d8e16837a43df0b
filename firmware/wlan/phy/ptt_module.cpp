// The production-test module record and the TX test controls on it: the frame
// generator's configuration, start and stop, waveform and tone playback, the per-chain
// waveform gain, the one-shot tune-and-transmit command and the TX settings snapshot.
#include <cstring>

#include "hal_context.h"
#include "hal_ind_msgs.h"
#include "hal_nv.h"
#include "hal_phy.h"
#include "phy_cal.h"
#include "phy_clpc.h"
#include "phy_callees.h"
#include "phy_tx_power.h"
#include "ptt.h"
#include "wlan_log.h"
#include "wlan_pal.h"

alignas(4) tPttModuleState ptt;  // the record is packed: its words at their offsets
tPttPhyTest pttPhyTest;

namespace {

constexpr const char* kLogSource = "pttModule";
constexpr uint8_t kDefaultAddr[6] = {0x00, 0x77, 0x55, 0x33, 0x11, 0x00};
constexpr uint32_t kWaveformSamples = 500;  // samples a SET_WAVEFORM body holds
constexpr uint32_t kToneEntries = 256;
constexpr uint32_t kMaxForcedGainChain = 128;  // chain 128's pair ends where the TX gain table starts
constexpr uint32_t kQuickMaxLength = 4500;

// The TX test settings kept around channel and power-control changes.
struct Snapshot {
  uint32_t source;
  int16_t forcedPower;
  uint8_t lastIndex, forcedIndex;
  tPttForcedGain gain0;
  uint8_t frameGenEnabled, phyDbgFrameGen;
  uint32_t numTestPackets, interFrameSpace, rate, preamble;
  uint16_t payloadLength;
  uint8_t payloadContents, payloadOption, txModeCfg, crc, formatOption;
};
Snapshot g_snapshot;

int16_t s16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

bool generator_on() { return ptt.frameGenEnabled == 1 && ptt.phyDbgFrameGen == 1; }

uint32_t start_packet_generator(tHalMacContext* pMac) {
  uint8_t index = 0;
  pttGetTxPowerIndex(pMac, &index);
  return phyDbgPktgen_Start(index, ptt.rate, ptt.payloadLength, ptt.preamble, ptt.payloadContents, nullptr,
                            ptt.numTestPackets, ptt.interFrameSpace, 0, 0, ptt.formatOption, ptt.addr1, ptt.addr2,
                            ptt.addr3, ptt.crc);
}

void apply_forced_gain0() { phyCal_SetTxGain(ptt.forcedTxGain[0].coarsePwr, ptt.forcedTxGain[0].finePwr); }

void play(uint32_t first, uint32_t n) { phyWfmStart(4, 3, first, first + n - 1, n); }

}  // namespace

void pttModuleInitDefaults(tHalMacContext* pMac) {
  pttPhyTest.channelProgrammed = 0;
  pttPhyTest.testChannel = 1;
  pttPhyTest.testTpcClosedLoop = 0;
  phyPttPower.testForcedTxPower = -1;
  phyPttPower.lastIndex = 0;
  phyPttPower.forcedIndex = 15;
  pttPhyTest.testCbState = 0;
  phyPttPower.powerCtrlMode = 2;
  std::memset(&ptt, 0, sizeof ptt);
  ptt.forcedTxGain[0] = {6, 7};
  ptt.frameGenEnabled = 0;
  ptt.phyDbgFrameGen = 1;
  ptt.numTestPackets = 0;
  ptt.interFrameSpace = 10;
  ptt.rate = 7;
  ptt.preamble = 2;
  ptt.payloadLength = 2400;
  ptt.payloadContents = 165;
  ptt.payloadOption = 0;
  std::memcpy(ptt.addr1, kDefaultAddr, 6);
  if (halNv_ReadTableToBuffer(pMac, 4, ptt.addr2) != 0) std::memset(ptt.addr2, 0xff, 6);
  std::memcpy(ptt.addr3, kDefaultAddr, 6);
  ptt.agcEnabled = 1;
  ptt.wfmEnabled = ptt.wfmLoaded = 0;
  pttChannelCache = pttDpdState = 0;
  dpdRunning = 0;
  pttPhyRecord.wakeFlag = 0;
}

uint32_t pttConfigTxPacketGen(tHalMacContext* pMac, const uint8_t* c) {
  auto u32 = [c](uint32_t at) { return c[at] | c[at + 1] << 8 | c[at + 2] << 16 | static_cast<uint32_t>(c[at + 3]) << 24; };
  const uint32_t num = u32(0), ifs = u32(4), rate = u32(8), preamble = u32(12);
  const uint32_t length = c[16] | c[17] << 8;
  if (num >= 65536 || ifs >= 104858 || rate > 123 || preamble >= 5 || length > 4096 || c[19] >= 2) return 1;
  ptt.tx_mode = c[38];
  if (rate >= 39 && rate <= 54 && pttPhyTest.testCbState == 0) return 1;
  phyDbgPktgen_StopAfter(ptt.rate);
  ptt.numTestPackets = num;
  ptt.interFrameSpace = ifs;
  ptt.rate = rate;
  ptt.preamble = preamble;
  ptt.payloadLength = static_cast<uint16_t>(length);
  ptt.payloadContents = c[18];
  ptt.payloadOption = c[19];
  WLAN_LOG(WLAN_MODULE_HAL, 4, "payloadLength  = %d", length);
  ptt.txModeCfg = c[38];
  ptt.crc = c[39];
  ptt.formatOption = c[40];
  std::memcpy(ptt.addr1, c + 20, 6);
  std::memcpy(ptt.addr2, c + 26, 6);
  std::memcpy(ptt.addr3, c + 32, 6);
  const bool wasOn = generator_on();
  if (pttStartStopTxPacketGen(pMac, 0) != 0) return 1;
  if (wasOn && pttStartStopTxPacketGen(pMac, 1) != 0) return 1;
  if (ptt.tx_mode == 1 || ptt.tx_mode == 2) halMsg_SetupFrameGenPeerSta(pMac);
  return 0;
}

uint32_t pttStartStopTxPacketGen(tHalMacContext* pMac, uint32_t startStop) {
  if (startStop > 1 || ptt.wfmEnabled == 1) return 1;
  if (startStop == 1) {
    ptt.frameGenEnabled = 1;
    if (ptt.phyDbgFrameGen == 0) return 1;
    if (ptt.tx_mode == 1) return pttFrameGen_Start(pMac);
    return start_packet_generator(pMac);
  }
  if (generator_on()) {
    if (ptt.tx_mode != 1)
      phyDbgPktgen_StopAfter(ptt.rate);
    else
      pttFrameGen_Stop(pMac);
    phyCal_PulseResetReg();
  }
  ptt.frameGenEnabled = 0;
  return 0;
}

void pttStopTransmitters(tHalMacContext* pMac) {
  if (ptt.frameGenEnabled == 1) pttStartStopTxPacketGen(pMac, 0);
  if (ptt.wfmEnabled == 1) pttStopWaveform(pMac);
}

uint32_t pttSetWaveform(tHalMacContext* pMac, const uint8_t* samples, uint32_t count) {
  static int16_t staging[PHY_WFM_MAX_SAMPLES][2];
  if (count > kWaveformSamples) count = kWaveformSamples;  // the body holds 500 samples
  int16_t in[kWaveformSamples][2];
  for (uint32_t k = 0; k < count; ++k) {
    in[k][0] = s16(samples + 4 * k);
    in[k][1] = s16(samples + 4 * k + 2);
  }
  if (count == 1) {
    in[1][0] = in[0][0];
    in[1][1] = in[0][1];
    count = 2;
  }
  const uint32_t bw = phyBandwidthOf(pMac->hphy.curCbState);
  const uint32_t r = bw == 40 ? 2 : bw == 80 ? 4 : 1;
  uint32_t total = 0;
  for (uint32_t k = 0; k < count && total < PHY_WFM_MAX_SAMPLES; ++k)
    for (uint32_t j = 0; j < r && total < PHY_WFM_MAX_SAMPLES; ++j, ++total) {
      staging[total][0] = in[k][0];
      staging[total][1] = in[k][1];
    }
  if (total == 0) return 1;
  phyWfmLoad(&staging[0][0], total);
  ptt.wfmLoaded = 1;
  ptt.wfmSampleCount = static_cast<uint16_t>(total);
  if (ptt.frameGenEnabled != 1) {
    play(0, total);
    ptt.wfmEnabled = 1;
    apply_forced_gain0();
  }
  return 0;
}

uint32_t pttSetTone(tHalMacContext*, const uint8_t* samples, uint32_t count) {
  if (count < 2 || count > kToneEntries) return 1;
  uint32_t table[kToneEntries * 2];
  for (uint32_t k = 0; k < count; ++k) {
    table[2 * k] = static_cast<uint32_t>(static_cast<int32_t>(s16(samples + 4 * k)));
    table[2 * k + 1] = static_cast<uint32_t>(static_cast<int32_t>(s16(samples + 4 * k + 2)));
  }
  phyToneLoad(table, count);
  ptt.wfmLoaded = 1;
  ptt.wfmSampleCount = static_cast<uint16_t>(count);
  return 0;
}

uint32_t pttStartWaveform(tHalMacContext*, uint32_t first, uint32_t count) {
  const uint32_t f = first < PHY_WFM_MAX_SAMPLES - 1 ? first : PHY_WFM_MAX_SAMPLES - 1;
  const uint32_t room = PHY_WFM_MAX_SAMPLES - f;
  const uint32_t n = count < room ? count : room;
  if (n) play(f, n);
  return 0;
}

uint32_t pttStopWaveform(tHalMacContext*) {
  ptt.wfmEnabled = 0;
  phyWfmStop();
  phyCal_SetLoopbackMode(0);
  return 0;
}

uint32_t pttStartTone(tHalMacContext*, uint32_t first, uint32_t count) {
  const uint32_t f = first < kToneEntries - 1 ? first : kToneEntries - 1;
  const uint32_t room = kToneEntries - f;
  const uint32_t n = count < room ? count : room;
  phyCal_SetLoopbackMode(5);
  if (n) phyToneStart(f, f + n - 1, 5);
  return 0;
}

uint32_t pttStopTone(tHalMacContext*) {
  phyToneStop(0, 0);
  phyCal_SetLoopbackMode(0);
  return 0;
}

uint32_t pttSetTxWaveformGain(tHalMacContext* pMac, uint32_t chain, uint8_t gain) {
  if (chain > kMaxForcedGainChain) return 1;
  if (pttPhyTest.testTpcClosedLoop) return 0;
  ptt.forcedTxGain[chain] = {gain, 0};
  const bool wasOn = generator_on();
  pttStopTransmitters(pMac);
  phyCal_TxGainApply();
  apply_forced_gain0();
  if (wasOn) pttStartStopTxPacketGen(pMac, 1);
  return 0;
}

uint32_t pttStartTxQuick(tHalMacContext* pMac, uint32_t mustBeZero, uint32_t channel, uint32_t cbState, int32_t rate,
                         uint32_t length) {
  if (mustBeZero != 0) return 0;
  uint8_t k;
  if (rate >= 0 && rate <= 3) k = 4;
  else if (rate >= 4 && rate <= 6) k = 3;
  else if (rate >= 7 && rate <= 22) k = 0;
  else if (rate >= 23 && rate <= 58) k = 2;
  else return 1;
  if (channel > 165) return 1;
  if (length > kQuickMaxLength) length = kQuickMaxLength;
  pttPhyTest.testChannel = static_cast<uint8_t>(channel);
  pttPhyTest.testCbState = cbState;
  phyRegRmw(0xfb018000, 0, 1u << 3);
  pttQuickSetChannel(pMac, channel, cbState);
  phyPttPower.lastIndex = 0;
  phyCal_TxGainApply();
  pttStartStopTxPacketGen(pMac, 0);
  palSleepUsNoYield(1000);
  ptt.numTestPackets = 0;
  ptt.interFrameSpace = 10;
  ptt.rate = static_cast<uint32_t>(rate);
  ptt.preamble = 2;
  ptt.payloadLength = static_cast<uint16_t>(length);
  ptt.crc = 1;
  ptt.formatOption = k;
  phyDbgPktgen_Start(clpc_cal_get_max_pwr_idx() & 0xff, ptt.rate, ptt.payloadLength, ptt.preamble,
                     ptt.payloadContents, nullptr, 0, ptt.interFrameSpace, 0, 0, k, ptt.addr1, ptt.addr2, ptt.addr3,
                     ptt.crc);
  ptt.frameGenEnabled = 1;
  return 0;
}

void pttSaveRestoreTxSettings(tHalMacContext*, uint32_t save) {
  Snapshot& s = g_snapshot;
  if (save) {
    s = {phyPttPower.powerCtrlMode, phyPttPower.testForcedTxPower, phyPttPower.lastIndex, phyPttPower.forcedIndex,
         ptt.forcedTxGain[0], ptt.frameGenEnabled, ptt.phyDbgFrameGen, ptt.numTestPackets, ptt.interFrameSpace,
         ptt.rate, ptt.preamble, ptt.payloadLength, ptt.payloadContents, ptt.payloadOption, ptt.txModeCfg, ptt.crc,
         ptt.formatOption};
    return;
  }
  phyPttPower.powerCtrlMode = s.source;
  phyPttPower.testForcedTxPower = s.forcedPower;
  phyPttPower.lastIndex = s.lastIndex;
  phyPttPower.forcedIndex = s.forcedIndex;
  ptt.forcedTxGain[0] = s.gain0;
  ptt.frameGenEnabled = s.frameGenEnabled;
  ptt.phyDbgFrameGen = s.phyDbgFrameGen;
  ptt.numTestPackets = s.numTestPackets;
  ptt.interFrameSpace = s.interFrameSpace;
  ptt.rate = s.rate;
  ptt.preamble = s.preamble;
  ptt.payloadLength = s.payloadLength;
  ptt.payloadContents = s.payloadContents;
  ptt.payloadOption = s.payloadOption;
  ptt.txModeCfg = s.txModeCfg;
  ptt.crc = s.crc;
  ptt.formatOption = s.formatOption;
}
