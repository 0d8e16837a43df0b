// The transmit protocol engine (TPE): its start, the per-station transmit
// descriptors (device table, virtual-station table, the HAL's copy), the control
// registers the HAL programs, beacon templates, transmit beamforming, the
// transmit-complete interrupt and its hardware rate table. Part of the HAL library.
#pragma once

#include <cstdint>

struct tHalMacContext;

// The fields of a station descriptor's 32-bit rate word: rate 0-8, STBC 9-10,
// antennas 11-13, power 14-18, A-MPDU density 19-25, protection 26-28, low power 29.
struct HalTpeRateWord {
  uint32_t rate, stbc, antennas, power, density, protection, lowPower;
};
inline HalTpeRateWord halTpe_RateWordFields(uint32_t w) {
  return {w & 0x1ff, w >> 9 & 3, w >> 11 & 7, w >> 14 & 0x1f, w >> 19 & 0x7f, w >> 26 & 7, w >> 29 & 1};
}

constexpr uint32_t HAL_TPE_EDCF_TXOP = 0xfb082000;  // four registers, two 16-bit TXOPs each
constexpr uint32_t HAL_TPE_START_14 = 0xfb082014;
constexpr uint32_t HAL_TPE_TIMING = 0xfb082020;
constexpr uint32_t HAL_TPE_CTRL = 0xfb082024;  // bits 0-6 max MPDUs, 14 limit on, 15 self STA, 16-31 upper field
constexpr uint32_t HAL_TPE_STA_DESC_BASE = 0xfb082028;
constexpr uint32_t HAL_TPE_BSS_CFG = 0xfb082034;
constexpr uint32_t HAL_TPE_RATE_CMD = 0xfb082040;   // bit 31 ready, row at 21, low half at 3
constexpr uint32_t HAL_TPE_RATE_DATA = 0xfb082044;  // the 10-bit high half
constexpr uint32_t HAL_TPE_INDOOR_NAV = 0xfb08203c;
constexpr uint32_t HAL_TPE_RATE_READY = 1u << 31;
constexpr uint32_t HAL_TPE_BEACON_BASE = 0xfb082050;
constexpr uint32_t HAL_TPE_BEACON_CTRL = 0xfb082054;  // bit 17 request acknowledged, bit 22 memory ready
constexpr uint32_t HAL_TPE_START_100 = 0xfb082100;
constexpr uint32_t HAL_TPE_START_118 = 0xfb082118;
constexpr uint32_t HAL_TPE_FEEDBACK = 0xfb082144;
constexpr uint32_t HAL_TPE_TXBF_CFG_ADDR = 0xfb082164;
constexpr uint32_t HAL_TPE_SELF_STA_CONST = 0xfb082198;
constexpr uint32_t HAL_TPE_TXBF_ADDR2_BSS0 = 0xfb0821a0;  // low 32 bits, then high 16 at +4
constexpr uint32_t HAL_TPE_TXBF_MIN_RATES = 0xfb0821a8;
constexpr uint32_t HAL_TPE_TIMING_2 = 0xfb0821bc;
constexpr uint32_t HAL_TPE_TXBF_ADDR2_BSS1 = 0xfb0821c0;
constexpr uint32_t HAL_TPE_TXBF_STA_BSS = 0xfb0821c8;  // two bits per station
constexpr uint32_t HAL_TPE_SELF_STA_BITS = 0xfb0821e4;
constexpr uint32_t HAL_TPE_START_1F0 = 0xfb0821f0;
constexpr uint32_t HAL_TPE_TXBF_ENABLE = 0xfb0821f8;
constexpr uint32_t HAL_COMBINED_INT_ENABLE = 0xfb080e68;
constexpr uint32_t HAL_COMBINED_INT_STATUS = 0xfb080e70;
constexpr uint32_t HAL_PHY_TXBF_ENABLE = 0xfb141848;
constexpr uint32_t HAL_PHY_TXBF_CFG = 0xfb141000;  // six words
constexpr uint32_t HAL_PHY_TXBF_STEER_IN = 0xfb14101c;
constexpr uint32_t HAL_PHY_TXBF_STEER_HI = 0xfb141020;
constexpr uint32_t HAL_PHY_TXBF_STEER_OUT = 0xfb141028;
constexpr uint32_t HAL_PHY_TXBF_STEER_OUT2 = 0xfb14102c;

constexpr uint32_t HAL_TPE_INT_TX_COMPLETE = 97;
constexpr uint32_t HAL_SLM_JOB_TX_COMPLETE = 40;
constexpr uint32_t HAL_TPE_TXOP_MAX = 1280;
constexpr uint32_t HAL_TPE_STA_SLOTS = 41;
constexpr uint32_t HAL_TPE_VSTA_FIRST = 16;
constexpr uint32_t HAL_TPE_VSTA_LAST = 40;
constexpr uint32_t HAL_TPE_VSTA_SLOTS = 25;
constexpr uint32_t HAL_TPE_DESC_MAX = 384;  // the larger descriptor layout
constexpr uint32_t HAL_TPE_RATE_GROUP = 12;  // three rate words of one class kind
constexpr uint32_t HAL_TPE_RATE_INFO_OFFSET = 24;
constexpr uint32_t HAL_TPE_RATE_INFO_BYTES = 48;
constexpr uint32_t HAL_TPE_BEACON_BYTES = 384;
constexpr uint32_t HAL_TPE_BEACON_HEADER = 24;
// The longest beacon frame that fits the template behind its header.
constexpr uint32_t HAL_TPE_BEACON_FRAME_MAX = HAL_TPE_BEACON_BYTES - HAL_TPE_BEACON_HEADER;
constexpr uint32_t HAL_TPE_BEACON_POLLS = 1000;
constexpr uint16_t HAL_TPE_NO_RATE = 274;

// Rate-class kinds of a descriptor's rate groups.
enum : uint32_t { HAL_TPE_RATE_20MHZ = 0, HAL_TPE_RATE_40MHZ = 1, HAL_TPE_RATE_80MHZ = 2, HAL_TPE_RATE_BD = 3 };

// The TPE's part of the HAL context: the station entries' descriptor copies, the
// beamforming state and the beacon settings.
struct tHalTxBfInfo {
  uint32_t txBFInitilized;     // bit 0
  uint16_t minRate[2][3];      // per BSS, classes 0-2; 274 = none
};
struct tHalTpeState {
  uint8_t staDesc[HAL_TPE_STA_SLOTS][HAL_TPE_DESC_MAX];
  tHalTxBfInfo txBFInfo;
  uint32_t beaconInterval;
  uint8_t numBeaconBss;
};

// Module row "TPE".
uint32_t halTpe_Start(tHalMacContext* pMac, void* parameter);
uint32_t halTpe_Stop(tHalMacContext* pMac, void* parameter);

// Station descriptors. Indices 16..40 of an AP with virtual stations live in the
// device table only while the link manager maps them to a slot, else in the host
// table; every access to them runs under the HAL synchronisation lock.
uint32_t halTpe_SetStaDesc(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* desc);
uint32_t halTpe_ReadStaDesc(tHalMacContext* pMac, uint8_t staIdx, uint8_t* out);
uint32_t halTpe_ReadStaDescPart(tHalMacContext* pMac, uint8_t staIdx, uint32_t offset, uint8_t* out, uint32_t length);
uint32_t halTpe_WriteStaDescPart(tHalMacContext* pMac, uint8_t staIdx, uint32_t offset, const uint8_t* data,
                                 uint32_t length);
uint32_t halTpe_ReadStaStats(tHalMacContext* pMac, uint8_t staIdx, uint8_t* out);
// The station entry's copy: into a buffer, and a buffer kept as the copy.
uint32_t halTpe_GetStaDescCopy(tHalMacContext* pMac, uint8_t staIdx, uint8_t* out);
uint32_t halTpe_SaveStaDesc(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* desc);
// A whole descriptor written from a buffer (the copy is left alone).
uint32_t halTpe_WriteStaDesc(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* desc);
// The device slot of a station (no virtual-station rule) and its copy's address.
uint32_t halTpe_GetStaDescAddr(tHalMacContext* pMac, uint8_t staIdx);
uint8_t* halTpe_GetStaDescCopyAddr(tHalMacContext* pMac, uint8_t staIdx);
uint32_t hal_TpeSetStaRaStats(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* buf);
uint32_t hal_TpeGetStaRaStats(tHalMacContext* pMac, uint8_t staIdx, uint8_t* buf);
// Reads the station's rate words into its descriptor copy and answers the 12-byte
// group of the class kind there (null on failure); the write puts a group back.
uint8_t* halTpe_GetStaDescRateInfo(tHalMacContext* pMac, uint8_t staIdx, uint32_t kind);
uint32_t halTpe_SetStaDescRateInfo(tHalMacContext* pMac, uint8_t staIdx, uint32_t kind, const uint8_t* group);
uint32_t halTpe_UpdateStaDescForChannel(tHalMacContext* pMac, uint8_t staIdx, uint32_t kind, uint32_t power);
uint32_t halTpe_GetStaRateQuarter(tHalMacContext* pMac, uint32_t rate, uint32_t* out, uint32_t density);
uint32_t halTpe_SetGidSel(tHalMacContext* pMac, uint8_t staIdx);
uint32_t halTpe_SetPartialAid(tHalMacContext* pMac, uint8_t staIdx, uint8_t lastAddrByte, uint32_t value);
// The 6-bit A-MPDU window field of a transmit queue (0..18) inside a descriptor.
void halTpe_SetAmpduWindow(uint8_t* desc, uint32_t queue, uint32_t window);
uint32_t halTpe_GetAmpduWindow(const uint8_t* desc, uint32_t queue);

// Registers.
uint32_t halTpe_SetCtrlUpperField(tHalMacContext* pMac, uint32_t value);
uint32_t halTpe_UpdateEdcaTxOp(tHalMacContext* pMac, const uint16_t* txop, uint8_t* out);
void halTpe_DumpEdcaTxOp(tHalMacContext* pMac);
// The self-station settings, in their order.
uint32_t halTpe_SetMaxMpdusInAmpdu(tHalMacContext* pMac, uint32_t mpdus);
uint32_t halTpe_SetSelfStaEnable(tHalMacContext* pMac, uint32_t enable);
uint32_t halTpe_SetTimingValue(tHalMacContext* pMac, uint32_t value);
uint32_t halTpe_SetSelfStaConstants(tHalMacContext* pMac);

// Beacons.
// The rate index the BSS beacons at: the HAL's beacon rate index, one for every BSS.
uint32_t halGetBeaconRateIndex(tHalMacContext* pMac, uint8_t bssIdx);
uint32_t halTpe_SetBeaconTemplate(tHalMacContext* pMac, uint8_t bssIdx);
uint32_t halTpe_EnableBeacon(tHalMacContext* pMac, uint32_t beaconInterval);
// 5 for a frame longer than the template holds (nothing is written then).
uint32_t halTpe_UpdateBeacon(tHalMacContext* pMac, const uint8_t* frame, uint8_t bssIdx, uint32_t length);
uint32_t halTpe_UpdateBeaconMemory(tHalMacContext* pMac, const uint8_t* frame, uint8_t bssIdx, uint32_t length);

// Rate table: writes one row (bits 0-17 and 18-27 of its hardware word); 5 when the
// engine was not ready on entry or did not take the command.
uint32_t halTpe_RateTableWrite(tHalMacContext* pMac, uint32_t row, uint32_t low18, uint32_t high10);
// Reads one row back; 5 when the engine was not ready or did not answer.
uint32_t halTpe_RateTableRead(tHalMacContext* pMac, uint32_t row, uint32_t* low18, uint32_t* high10);
void halTpe_DumpMpiCmdTableEntry(tHalMacContext* pMac, uint32_t first, uint32_t last);
void halTpe_DumpMpiCmdTable(tHalMacContext* pMac);

// Beamforming.
uint32_t halTpe_AddOrDeleteBeamForming(tHalMacContext* pMac, uint8_t staIdx, uint8_t bssIdx, uint32_t add);
uint32_t halTpe_AddBeamForming(tHalMacContext* pMac, uint8_t staIdx, uint8_t bssIdx);
uint32_t halTpe_DeleteBeamForming(tHalMacContext* pMac, uint8_t staIdx, uint8_t bssIdx);
uint32_t halTpe_EnableOrDisableBeamForming(tHalMacContext* pMac, uint32_t enable);
uint32_t halTpe_ProgramTxBFAddr2BasedOnBssIndex(tHalMacContext* pMac, uint8_t staIdx, uint8_t bssIdx);
uint32_t halTpe_ClearTxBFAddr2BasedOnBssIndex(tHalMacContext* pMac, uint8_t staIdx, uint8_t bssIdx);
void halTpe_PrintAddr2(tHalMacContext* pMac);
// Called by the receive processor for a received NDP announcement.
void halTpe_HandleSteeringReport(tHalMacContext* pMac);

// Interrupt source 97.
uint32_t halIntTpeMcuBdBasedTxInt1PHostHandler(tHalMacContext* pMac, uint32_t source);
