// The transmit protocol engine. Its station-descriptor table lies in the memory
// map's TPE region (one slot of `halTpeGeometry.block` bytes per station: the
// transmit descriptor, then the statistics area); an AP with virtual stations keeps
// the descriptors of unmapped stations 16..40 in a host table. The HAL keeps a copy
// of each station's descriptor. Transmit completions of management frames reach the
// link manager as job 40.
#include "hal_tpe.h"

#include <cstring>

#include "hal_bmu.h"
#include "hal_bmu_poll.h"
#include "hal_channel.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_intr_regs.h"
#include "hal_mem_map.h"
#include "hal_rate_table.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hwunits_callees.h"
#include "wlan_log.h"
#include "wlan_txpwr_mgr.h"
#include "wlan_util_io.h"

using hal_bytes::ld16;
using hal_bytes::ld32;
using hal_bytes::st16;
using hal_bytes::st32;

namespace {

constexpr const char* kLogSource = "halTpe";
constexpr uint32_t kReadyPolls = 10;
constexpr uint32_t kPollUs = 1;
constexpr uint32_t kTpeStatus = 130;  // HAL-format type of the transmit-complete record
// Rate-group offsets in the descriptor by class kind (20, 40, 80 MHz, BD rates).
constexpr uint32_t kGroupOffset[4] = {24, 36, 124, 48};
constexpr uint32_t kTxBfCfgWord0 = 0x0005c038;
// VHT MCS 0 at 20, 40 and 80 MHz: the rates beamforming starts from.
constexpr uint32_t kTxBfFirstRates[3] = {66, 90, 114};

uint32_t intr_cback(void* context, uint32_t source) {
  return halIntTpeMcuBdBasedTxInt1PHostHandler(static_cast<tHalMacContext*>(context), source);
}

bool rmw(tHalMacContext* pMac, uint32_t address, uint32_t clear, uint32_t set) {
  uint32_t v = 0;
  if (halReadRegister(pMac, address, &v) != 0) return false;
  return halWriteRegister(pMac, address, (v & ~clear) | set) == 0;
}

bool vsta_index(uint8_t staIdx) { return staIdx >= HAL_TPE_VSTA_FIRST && staIdx <= HAL_TPE_VSTA_LAST; }

// Runs `access(address)` on the station's slot: the device table, or for a virtual
// station the mapped device slot or its host-table slot, under the HAL lock.
template <class Access>
uint32_t with_slot(tHalMacContext* pMac, uint8_t staIdx, Access access) {
  if (staIdx >= HAL_TPE_STA_SLOTS) return 5;
  const uint32_t stride = halTpeGeometry.block;
  const uint32_t table = halMemMap_Get(pMac, MEMMAP_TPE_STA);
  // The device table holds as many slots as its region has room for.
  const uint32_t slots = stride ? halMemMap_Get(pMac, MEMMAP_TPE_STA_SIZE) / stride : 0;
  if (!pMac->hal.vstaSupport || !vsta_index(staIdx)) return staIdx < slots ? access(table + staIdx * stride) : 5;
  halSyncEnter();
  uint8_t slot = 0;
  const uint32_t vtable = halMemMap_Get(pMac, MEMMAP_TPE_VSTA);
  uint32_t status = 5;
  if (ApVstaMgmt_GetVstaIdx && ApVstaMgmt_GetVstaIdx(staIdx, &slot) == 1)
    status = slot < slots ? access(table + slot * stride) : 5;
  else if (vtable != 0)
    status = access(vtable + (staIdx - HAL_TPE_VSTA_FIRST) * stride);
  halSyncLeave();
  return status;
}

bool desc_range(uint32_t offset, uint32_t length) {
  return offset <= halTpeGeometry.desc && length <= halTpeGeometry.desc - offset;
}

// The 16-bit values of the partial AID and group-ID fields.
uint32_t aid_offset() { return halTpeGeometry.desc == HAL_TPE_DESC_MAX ? 304 : 136; }

uint32_t read_part(tHalMacContext* pMac, uint8_t staIdx, uint32_t offset, uint8_t* out, uint32_t length) {
  return with_slot(pMac, staIdx, [&](uint32_t a) { return halReadDeviceMemory(a + offset, out, length); });
}
uint32_t write_part(tHalMacContext* pMac, uint8_t staIdx, uint32_t offset, const uint8_t* data, uint32_t length) {
  return with_slot(pMac, staIdx, [&](uint32_t a) { return halWriteDeviceMemory(a + offset, data, length); });
}

uint32_t beacon_addr(tHalMacContext* pMac, uint8_t bssIdx) {
  return halMemMap_Get(pMac, MEMMAP_BEACON_TEMPLATE) + bssIdx * HAL_TPE_BEACON_BYTES;
}
// A BSS outside the table, or a memory map without the beacon template area (a start
// that did not lay it out): there is no template to read or write.
bool bad_bss(tHalMacContext* pMac, uint8_t bssIdx) {
  return bssIdx >= HAL_NUM_BSSID || bssIdx >= halMemMap_Get(pMac, MEMMAP_MAX_BSS) ||
         halMemMap_Get(pMac, MEMMAP_BEACON_TEMPLATE) == 0;
}

}  // namespace

// Every BSS beacons at the HAL's one beacon rate index (set with the BSS, and by the
// 11b-coexistence save and restore).
uint32_t halGetBeaconRateIndex(tHalMacContext* pMac, uint8_t) { return pMac->hal.life.bcnRateIdx; }

namespace {

// The beacon header record with the BSS's rate, power and timing value.
void build_beacon_header(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* h) {
  uint32_t rate = halRate_ValidateRateIdx(halGetBeaconRateIndex(pMac, bssIdx));
  uint8_t power = 0;
  wlanTxPwrMgr_GetMaxTxPwrIdxForRate(pMac, bssIdx, rate, &power);
  const uint8_t band = halUtil_ClassifyChannel(pMac->hphy.curChannel);
  uint16_t timing = 388;
  if ((band == 1 || band == 2) && rate == 8) {
    timing = 56;
  } else if (!(band == 1 && rate == 0)) {
    WLAN_LOG(WLAN_MODULE_HAL, 2, "halTpe: no beacon timing for band %d rate %d, using 388", band, rate);
  }
  h[0] = static_cast<uint8_t>((h[0] & 0x80) | 0x20);
  st16(h, static_cast<uint16_t>(ld16(h) & ~0x180u));
  h[1] &= 0xe1;
  st32(h, ld32(h) & ~(0xfffu << 13));
  h[3] &= 1;
  st16(h + 4, static_cast<uint16_t>((ld16(h + 4) & ~0x1ffu) | (rate & 0x1ff)));
  st16(h + 5, static_cast<uint16_t>((ld16(h + 5) & ~(0x1fu << 7)) | (power & 0x1fu) << 7));
  h[5] &= static_cast<uint8_t>(~0x7eu);
  h[6] &= 0x0f;
  st16(h + 8, timing);
  st16(h + 10, 0);
  st16(h + 12, 0);
  st32(h + 16, 0);
  st32(h + 20, 0);
}

bool wait_rate_ready() {
  auto ready = [] { return (WLAN_Util_RegRead(HAL_TPE_RATE_CMD) & HAL_TPE_RATE_READY) != 0; };
  return halBmu_Poll(kPollUs, kReadyPolls - 1, ready);
}

uint32_t addr2_reg(uint8_t bssIdx) { return bssIdx == 0 ? HAL_TPE_TXBF_ADDR2_BSS0 : HAL_TPE_TXBF_ADDR2_BSS1; }

// The MAC address of the BSS's self station, as the low and high register words.
bool self_mac_words(tHalMacContext* pMac, uint8_t bssIdx, uint32_t* low, uint32_t* high) {
  uint8_t self = 0, mac[6] = {};
  if (halTable_GetBssSelfStaIdxForBss(pMac, bssIdx, &self) != 0) return false;
  halTable_GetStaMac(pMac, self, mac);
  *low = ld32(mac);
  *high = ld16(mac + 4);
  return true;
}

void write_min_rates(tHalMacContext* pMac) {
  const tHalTxBfInfo& bf = pMac->hal.tpe.txBFInfo;
  uint32_t word = 0;
  for (uint32_t c = 0; c < 3; ++c) {
    uint32_t m = HAL_TPE_NO_RATE;
    for (uint32_t b = 0; b < HAL_NUM_BSSID; ++b) m = bf.minRate[b][c] < m ? bf.minRate[b][c] : m;
    word |= (m & 0x1ff) << (9 * c);
  }
  WLAN_Util_RegWrite(HAL_TPE_TXBF_MIN_RATES, word);
}

void set_min_rates(tHalMacContext* pMac, uint8_t bssIdx, const uint32_t* rates) {
  for (uint32_t c = 0; c < 3; ++c) {
    uint32_t v = HAL_TPE_NO_RATE;
    if (rates) {
      const uint32_t m = halRate_GetTpeRateCode(rates[c]);
      v = m < 8 ? m + 8 : 15;
    }
    pMac->hal.tpe.txBFInfo.minRate[bssIdx][c] = static_cast<uint16_t>(v);
  }
  write_min_rates(pMac);
}

}  // namespace

uint32_t halTpe_Start(tHalMacContext* pMac, void*) {
  const uint32_t table = halMemMap_Get(pMac, MEMMAP_TPE_STA);
  if (halZeroDeviceMemory(table, halMemMap_Get(pMac, MEMMAP_TPE_STA_SIZE)) != 0) return 5;
  if (halWriteRegister(pMac, HAL_TPE_STA_DESC_BASE, table) != 0) return 5;
  const uint32_t vsta = halMemMap_Get(pMac, MEMMAP_TPE_VSTA);
  if (vsta != 0 && halZeroDeviceMemory(vsta, HAL_TPE_VSTA_SLOTS * halTpeGeometry.block) != 0) return 5;
  HAL_LOG(pMac, 3, "HAL tpeStaDesc_offset Offset 0x%x\n", table);
  HAL_LOG(pMac, 3, "HAL tpeVStaDesc_offset Offset 0x%x\n", vsta);
  const uint32_t beacons = halMemMap_Get(pMac, MEMMAP_BEACON_TEMPLATE);
  if (halZeroDeviceMemory(beacons, halMemMap_Get(pMac, MEMMAP_BEACON_TEMPLATE + 4)) != 0) return 5;
  if (halWriteRegister(pMac, HAL_TPE_BEACON_BASE, beacons) != 0) return 5;
  if (!rmw(pMac, HAL_TPE_BSS_CFG, 0xffffu << 16, 0xf096u << 16)) return 5;
  if (halWriteRegister(pMac, HAL_TPE_ADMISSION_CTRL, 0) != 0) return 5;
  if (!rmw(pMac, HAL_TPE_BSS_CFG, 0, 1u << 8)) return 5;
  if (!rmw(pMac, HAL_TPE_START_100, 0, 1u << 2) || !rmw(pMac, HAL_TPE_START_14, 0, 1u << 31)) return 5;
  if (!rmw(pMac, HAL_TPE_START_118, ~0xff00c0c0u, 0x001e0f1e) || !rmw(pMac, HAL_TPE_START_1F0, 0x7ff, 0x878) ||
      !rmw(pMac, HAL_TPE_CTRL, 0, 0x280))
    return 5;
  if (halRegisterIntrCback(pMac, HAL_TPE_INT_TX_COMPLETE, 1, 1, intr_cback) != 0) return 5;
  tHalTxBfInfo& bf = pMac->hal.tpe.txBFInfo;
  bf.txBFInitilized &= ~1u;
  for (uint32_t r : {HAL_TPE_TXBF_ADDR2_BSS0, HAL_TPE_TXBF_ADDR2_BSS1})
    if (halWriteRegister(pMac, r, 0) != 0 || halWriteRegister(pMac, r + 4, 0) != 0) return 5;
  for (auto& b : bf.minRate)
    for (uint16_t& m : b) m = HAL_TPE_NO_RATE;
  HAL_LOG(pMac, 3, "[TxBF]pMac->hal.txBFInfo.txBFInitilized %d", bf.txBFInitilized & 1);
  return 0;
}

uint32_t halTpe_Stop(tHalMacContext* pMac, void*) {
  halDeRegisterIntrCback(pMac, HAL_TPE_INT_TX_COMPLETE, 1);
  return 0;
}

// --- Station descriptors ------------------------------------------------------------------

uint32_t halTpe_SetStaDesc(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* desc) {
  if (staIdx >= pMac->hal.staTableSize || staIdx >= HAL_TPE_STA_SLOTS) return 7;
  std::memcpy(pMac->hal.tpe.staDesc[staIdx], desc, halTpeGeometry.desc);
  return halTpe_WriteStaDesc(pMac, staIdx, desc);
}

uint32_t halTpe_WriteStaDesc(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* desc) {
  return write_part(pMac, staIdx, 0, desc, halTpeGeometry.desc) == 0 ? 0 : 5;
}

uint32_t halTpe_ReadStaDesc(tHalMacContext* pMac, uint8_t staIdx, uint8_t* out) {
  std::memset(out, 0, halTpeGeometry.desc);
  return read_part(pMac, staIdx, 0, out, halTpeGeometry.desc);
}

uint32_t halTpe_ReadStaDescPart(tHalMacContext* pMac, uint8_t staIdx, uint32_t offset, uint8_t* out, uint32_t length) {
  if (!desc_range(offset, length)) return 5;
  return read_part(pMac, staIdx, offset, out, length);
}

uint32_t halTpe_WriteStaDescPart(tHalMacContext* pMac, uint8_t staIdx, uint32_t offset, const uint8_t* data,
                                 uint32_t length) {
  if (!desc_range(offset, length)) return 5;
  return write_part(pMac, staIdx, offset, data, length);
}

uint32_t halTpe_ReadStaStats(tHalMacContext* pMac, uint8_t staIdx, uint8_t* out) {
  return read_part(pMac, staIdx, halTpeGeometry.desc, out, halTpeGeometry.stats);
}

uint32_t halTpe_GetStaDescCopy(tHalMacContext* pMac, uint8_t staIdx, uint8_t* out) {
  if (staIdx >= HAL_TPE_STA_SLOTS) return 7;
  std::memcpy(out, pMac->hal.tpe.staDesc[staIdx], halTpeGeometry.desc);
  return 0;
}

uint32_t halTpe_SaveStaDesc(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* desc) {
  if (staIdx >= pMac->hal.staTableSize || staIdx >= HAL_TPE_STA_SLOTS) return 7;
  std::memcpy(pMac->hal.tpe.staDesc[staIdx], desc, halTpeGeometry.desc);
  return 0;
}

uint32_t halTpe_GetStaDescAddr(tHalMacContext* pMac, uint8_t staIdx) {
  return halMemMap_Get(pMac, MEMMAP_TPE_STA) + staIdx * halTpeGeometry.block;
}

uint8_t* halTpe_GetStaDescCopyAddr(tHalMacContext* pMac, uint8_t staIdx) {
  return staIdx < HAL_TPE_STA_SLOTS ? pMac->hal.tpe.staDesc[staIdx] : nullptr;
}

uint32_t hal_TpeSetStaRaStats(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* buf) {
  return write_part(pMac, staIdx, halTpeGeometry.desc, buf, halTpeGeometry.further);
}

uint32_t hal_TpeGetStaRaStats(tHalMacContext* pMac, uint8_t staIdx, uint8_t* buf) {
  return read_part(pMac, staIdx, halTpeGeometry.desc, buf, halTpeGeometry.further);
}

uint8_t* halTpe_GetStaDescRateInfo(tHalMacContext* pMac, uint8_t staIdx, uint32_t kind) {
  if (staIdx >= HAL_TPE_STA_SLOTS || kind > HAL_TPE_RATE_BD) return nullptr;
  uint8_t* copy = pMac->hal.tpe.staDesc[staIdx];
  if (read_part(pMac, staIdx, HAL_TPE_RATE_INFO_OFFSET, copy + HAL_TPE_RATE_INFO_OFFSET, HAL_TPE_RATE_INFO_BYTES) != 0)
    return nullptr;
  // The 80 MHz group lies past those 48 bytes: it is read on its own, so that the
  // caller never sees a stale copy.
  if (kind == HAL_TPE_RATE_80MHZ &&
      read_part(pMac, staIdx, kGroupOffset[kind], copy + kGroupOffset[kind], HAL_TPE_RATE_GROUP) != 0)
    return nullptr;
  return copy + kGroupOffset[kind];
}

uint32_t halTpe_SetStaDescRateInfo(tHalMacContext* pMac, uint8_t staIdx, uint32_t kind, const uint8_t* group) {
  if (kind > HAL_TPE_RATE_BD) return 5;
  return write_part(pMac, staIdx, kGroupOffset[kind], group, HAL_TPE_RATE_GROUP);
}

uint32_t halTpe_UpdateStaDescForChannel(tHalMacContext* pMac, uint8_t staIdx, uint32_t kind, uint32_t power) {
  uint8_t* g = halTpe_GetStaDescRateInfo(pMac, staIdx, kind);
  if (!g) return 5;
  bool changed = false;
  for (uint32_t i = 0; i < 3; ++i) {
    uint32_t w = ld32(g + 4 * i);
    if ((w >> 14 & 0x1f) == (power & 0x1f)) continue;
    st32(g + 4 * i, (w & ~(0x1fu << 14)) | (power & 0x1f) << 14);
    changed = true;
  }
  return changed ? halTpe_SetStaDescRateInfo(pMac, staIdx, kind, g) : 0;
}

uint32_t halTpe_GetStaRateQuarter(tHalMacContext*, uint32_t rate, uint32_t* out, uint32_t density) {
  *out = (halRate_GetAmpduSpacingBytes(rate, density) + 3) / 4;
  return 0;
}

uint32_t halTpe_SetGidSel(tHalMacContext* pMac, uint8_t staIdx) {
  uint8_t b[2];
  const uint32_t at = aid_offset() + 1;
  if (read_part(pMac, staIdx, at, b, 2) != 0) return 5;
  const uint16_t gid = staIdx == 0 ? 63 : 0;
  st16(b, static_cast<uint16_t>((ld16(b) & ~(0x3fu << 4)) | gid << 4));
  return write_part(pMac, staIdx, at, b, 2);
}

uint32_t halTpe_SetPartialAid(tHalMacContext* pMac, uint8_t staIdx, uint8_t b, uint32_t value) {
  uint8_t f[2];
  const uint32_t at = aid_offset();
  if (read_part(pMac, staIdx, at, f, 2) != 0) return 5;
  const uint32_t paid = (((b ^ (b >> 4)) + value) % 16) * 32;
  st16(f, static_cast<uint16_t>((ld16(f) & ~0x7ffu) | paid | 0x600));
  return write_part(pMac, staIdx, at, f, 2);
}

void halTpe_SetAmpduWindow(uint8_t* desc, uint32_t queue, uint32_t window) {
  if (queue > 18) return;
  const uint32_t at = 0x44 + 4 * (queue / 5), shift = 6 * (queue % 5);
  st32(desc + at, (ld32(desc + at) & ~(0x3fu << shift)) | (window & 0x3f) << shift);
}

uint32_t halTpe_GetAmpduWindow(const uint8_t* desc, uint32_t queue) {
  if (queue > 18) return 0;
  return ld32(desc + 0x44 + 4 * (queue / 5)) >> (6 * (queue % 5)) & 0x3f;
}

// --- Registers ----------------------------------------------------------------------------

uint32_t halTpe_SetCtrlUpperField(tHalMacContext* pMac, uint32_t value) {
  return rmw(pMac, HAL_TPE_CTRL, 0xffffu << 16, (value & 0xffff) << 16) ? 0 : 5;
}

uint32_t halTpe_UpdateEdcaTxOp(tHalMacContext*, const uint16_t* txop, uint8_t* out) {
  uint16_t capped[8];
  for (uint32_t i = 0; i < 8; ++i) capped[i] = txop[i] > HAL_TPE_TXOP_MAX ? HAL_TPE_TXOP_MAX : txop[i];
  if (out)
    for (uint32_t i = 0; i < 8; ++i) st16(out + 2 * i, capped[i]);
  return 0;
}

void halTpe_DumpEdcaTxOp(tHalMacContext* pMac) {
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t v = WLAN_Util_RegRead(HAL_TPE_EDCF_TXOP + 4 * i);
    HAL_LOG(pMac, 1, "TXOP[%d] = %d, TXOP[%d] = %d\n", 2 * i, v & 0xffff, 2 * i + 1, v >> 16);
  }
}

uint32_t halTpe_SetMaxMpdusInAmpdu(tHalMacContext* pMac, uint32_t mpdus) {
  return rmw(pMac, HAL_TPE_CTRL, 0x7f | 1u << 14, (mpdus & 0x7f) | 1u << 14) ? 0 : 5;
}

uint32_t halTpe_SetSelfStaEnable(tHalMacContext* pMac, uint32_t enable) {
  return rmw(pMac, HAL_TPE_CTRL, 1u << 15, enable ? 1u << 15 : 0) ? 0 : 5;
}

uint32_t halTpe_SetTimingValue(tHalMacContext* pMac, uint32_t value) {
  const uint32_t t = value & 0xffff;
  if (halWriteRegister(pMac, HAL_TPE_TIMING, t << 16 | t) != 0) return 5;
  return halWriteRegister(pMac, HAL_TPE_TIMING_2, value) == 0 ? 0 : 5;
}

uint32_t halTpe_SetSelfStaConstants(tHalMacContext* pMac) {
  if (halWriteRegister(pMac, HAL_TPE_SELF_STA_CONST, 0x0100794e) != 0) return 5;
  return rmw(pMac, HAL_TPE_SELF_STA_BITS, 0, 0x3f) ? 0 : 5;
}

// --- Beacons ------------------------------------------------------------------------------

uint32_t halTpe_SetBeaconTemplate(tHalMacContext* pMac, uint8_t bssIdx) {
  if (bad_bss(pMac, bssIdx)) return 5;
  uint8_t header[HAL_TPE_BEACON_HEADER] = {};
  build_beacon_header(pMac, bssIdx, header);
  const uint32_t at = beacon_addr(pMac, bssIdx);
  if (halZeroDeviceMemory(at, HAL_TPE_BEACON_BYTES) != 0) return 5;
  return halWriteDeviceMemory(at, header, sizeof header);
}

uint32_t halTpe_EnableBeacon(tHalMacContext* pMac, uint32_t interval) {
  tHalTpeState& t = pMac->hal.tpe;
  t.beaconInterval = interval;
  HAL_LOG(pMac, 2, "BTAMP BRANCH===> beacon interval %x\n", interval);
  uint8_t count = 0;
  halMTU_GetValidBssidCount(pMac, &count);
  t.numBeaconBss = count;
  if (count > 1) halMTU_SetMultiBssBeaconValue(pMac, 16);
  halMTU_SetBeaconCount(pMac, count);
  halMTU_SetBeaconInterval(pMac, interval);
  return 0;
}

uint32_t halTpe_UpdateBeaconMemory(tHalMacContext* pMac, const uint8_t* frame, uint8_t bssIdx, uint32_t length) {
  if (bad_bss(pMac, bssIdx) || length > HAL_TPE_BEACON_FRAME_MAX) return 5;
  const uint32_t at = beacon_addr(pMac, bssIdx);
  uint8_t header[HAL_TPE_BEACON_HEADER];
  if (halReadDeviceMemory(at, header, sizeof header) != 0) return 5;
  const uint32_t kept = ld32(header) & 0xfffu << 13;
  build_beacon_header(pMac, bssIdx, header);
  st32(header, (ld32(header) & ~(0xfffu << 13)) | (length != 0 ? ((length + 4) & 0xfff) << 13 : kept));
  if (halWriteDeviceMemory(at, header, sizeof header) != 0) return 5;
  // The frame goes in as 32-bit words with their bytes reversed.
  uint8_t body[HAL_TPE_BEACON_FRAME_MAX] = {};
  const uint32_t words = (length + 3) / 4;
  for (uint32_t i = 0; i < length; ++i) body[(i & ~3u) + 3 - (i & 3)] = frame[i];
  return words ? halWriteDeviceMemory(at + HAL_TPE_BEACON_HEADER, body, 4 * words) : 0;
}

uint32_t halTpe_UpdateBeacon(tHalMacContext* pMac, const uint8_t* frame, uint8_t bssIdx, uint32_t length) {
  if (length > HAL_TPE_BEACON_FRAME_MAX) {
    HAL_LOG(pMac, 2, "Beacon of %d bytes does not fit the template (%d)\n", length, HAL_TPE_BEACON_FRAME_MAX);
    return 5;
  }
  if (bad_bss(pMac, bssIdx)) return 5;
  PwrSaveUtility_EnterLock();
  WLAN_Util_RegUpdateBits(HAL_TPE_BEACON_CTRL, (static_cast<uint32_t>(bssIdx) << 18) + 0x10180, 0x1ffff);
  auto acked = [] { return (WLAN_Util_RegRead(HAL_TPE_BEACON_CTRL) & 1u << 17) != 0; };
  if (!halBmu_Poll(1, HAL_TPE_BEACON_POLLS - 1, acked))
    HAL_LOG(pMac, 2, "HAL TPE sw update beacon request Interrupt not generated \n");
  const uint32_t status = halTpe_UpdateBeaconMemory(pMac, frame, bssIdx, length);
  WLAN_Util_RegSetBits(HAL_TPE_BEACON_CTRL, 1u << 22);
  PwrSaveUtility_ExitLock();
  return status;
}

// --- Rate table ---------------------------------------------------------------------------

uint32_t halTpe_RateTableWrite(tHalMacContext* pMac, uint32_t row, uint32_t low18, uint32_t high10) {
  if (!(WLAN_Util_RegRead(HAL_TPE_RATE_CMD) & HAL_TPE_RATE_READY)) {
    HAL_LOG(pMac, 2, "HAL TPE RATE TABLE not ready, row %d not written\n", row);
    return 5;
  }
  WLAN_Util_RegWrite(HAL_TPE_RATE_DATA, high10 & 0x3ff);
  WLAN_Util_RegWrite(HAL_TPE_RATE_CMD, ((row << 21) | (low18 & 0x3ffff) << 3 | 3) & ~HAL_TPE_RATE_READY);
  if (!wait_rate_ready()) {
    halLog(pMac, 2, "HAL TPE RATE TABLE write Failed\n");
    return 5;
  }
  return 0;
}

uint32_t halTpe_RateTableRead(tHalMacContext*, uint32_t row, uint32_t* low18, uint32_t* high10) {
  *low18 = *high10 = 0;
  if (!(WLAN_Util_RegRead(HAL_TPE_RATE_CMD) & HAL_TPE_RATE_READY)) return 5;
  WLAN_Util_RegWrite(HAL_TPE_RATE_CMD, (row << 21 | 1) & ~HAL_TPE_RATE_READY);
  if (!wait_rate_ready()) return 5;
  *low18 = WLAN_Util_RegRead(HAL_TPE_RATE_CMD) >> 3 & 0x3ffff;
  *high10 = WLAN_Util_RegRead(HAL_TPE_RATE_DATA) & 0x3ff;
  return 0;
}

void halTpe_DumpMpiCmdTableEntry(tHalMacContext* pMac, uint32_t first, uint32_t last) {
  for (uint32_t row = first; row <= last && row < HAL_TPE_RATES; ++row) {
    uint32_t low = 0, high = 0;
    if (halTpe_RateTableRead(pMac, row, &low, &high) != 0) {
      HAL_LOG(pMac, 1, "rate %d: not read\n", row);
      continue;
    }
    const uint32_t w = low | high << 18;
    HAL_LOG(pMac, 1, "rate %d: rsp %d rspPwr %d rsp2 %d legacy %d\n", row, (w >> 1 & 0xf) | (w >> 18 & 0x1f) << 4,
            w >> 5 & 0x1f, (w >> 10 & 0xf) | (w >> 23 & 0x1f) << 4, w >> 14 & 0xf);
  }
}

void halTpe_DumpMpiCmdTable(tHalMacContext* pMac) {
  halTpe_DumpMpiCmdTableEntry(pMac, 0, 136);
  halTpe_DumpMpiCmdTableEntry(pMac, 210, 225);
}

// --- Beamforming --------------------------------------------------------------------------

uint32_t halTpe_ProgramTxBFAddr2BasedOnBssIndex(tHalMacContext* pMac, uint8_t staIdx, uint8_t bssIdx) {
  if (bssIdx >= HAL_NUM_BSSID || staIdx >= 16) return 5;
  uint32_t low = 0, high = 0;
  if (!self_mac_words(pMac, bssIdx, &low, &high)) return 5;
  WLAN_Util_RegWrite(addr2_reg(bssIdx), low);
  WLAN_Util_RegWrite(addr2_reg(bssIdx) + 4, high);
  WLAN_Util_RegUpdateBits(HAL_TPE_TXBF_STA_BSS, static_cast<uint32_t>(bssIdx) << (2 * staIdx), 3u << (2 * staIdx));
  return 0;
}

uint32_t halTpe_ClearTxBFAddr2BasedOnBssIndex(tHalMacContext*, uint8_t staIdx, uint8_t bssIdx) {
  if (bssIdx >= HAL_NUM_BSSID || staIdx >= 16) return 5;
  WLAN_Util_RegWrite(addr2_reg(bssIdx), 0);
  WLAN_Util_RegWrite(addr2_reg(bssIdx) + 4, 0);
  WLAN_Util_RegClearBits(HAL_TPE_TXBF_STA_BSS, 3u << (2 * staIdx));
  return 0;
}

void halTpe_PrintAddr2(tHalMacContext* pMac) {
  for (uint8_t b = 0; b < HAL_NUM_BSSID; ++b)
    HAL_LOG(pMac, 1, "[TxBF] BSS %d addr2 0x%04x%08x\n", b, WLAN_Util_RegRead(addr2_reg(b) + 4),
            WLAN_Util_RegRead(addr2_reg(b)));
}

uint32_t halTpe_EnableOrDisableBeamForming(tHalMacContext*, uint32_t enable) {
  if (enable) {
    WLAN_Util_RegSetBits(HAL_TPE_TXBF_ENABLE, 0x61);
    WLAN_Util_RegSetBits(HAL_PHY_TXBF_ENABLE, 0x150001);
  } else {
    WLAN_Util_RegClearBits(HAL_TPE_TXBF_ENABLE, 1);
    WLAN_Util_RegWrite(HAL_PHY_TXBF_ENABLE, (WLAN_Util_RegRead(HAL_PHY_TXBF_ENABLE) & ~1u) | 0x150000);
  }
  return 0;
}

uint32_t halTpe_AddBeamForming(tHalMacContext* pMac, uint8_t staIdx, uint8_t bssIdx) {
  if (halTpe_ProgramTxBFAddr2BasedOnBssIndex(pMac, staIdx, bssIdx) != 0) return 5;
  tHalTxBfInfo& bf = pMac->hal.tpe.txBFInfo;
  if (bf.txBFInitilized & 1) return 0;
  set_min_rates(pMac, bssIdx, kTxBfFirstRates);
  const uint32_t cfg[6] = {kTxBfCfgWord0, 0, 0, 0, 0, 0};
  for (uint32_t i = 0; i < 6; ++i) WLAN_Util_RegWrite(HAL_PHY_TXBF_CFG + 4 * i, cfg[i]);
  WLAN_Util_RegWrite(HAL_TPE_TXBF_CFG_ADDR, HAL_PHY_TXBF_CFG);
  halTpe_EnableOrDisableBeamForming(pMac, 1);
  bf.txBFInitilized |= 1;
  HAL_LOG(pMac, 2, "[TxBF] BeamForming Initialized");
  return 0;
}

uint32_t halTpe_DeleteBeamForming(tHalMacContext* pMac, uint8_t staIdx, uint8_t bssIdx) {
  if (bssIdx >= HAL_NUM_BSSID || staIdx >= 16) return 5;
  uint32_t low = 0, high = 0;
  const bool known = self_mac_words(pMac, bssIdx, &low, &high);
  auto programmed = [&](uint8_t b) {
    return WLAN_Util_RegRead(addr2_reg(b)) == low && (WLAN_Util_RegRead(addr2_reg(b) + 4) & 0xffff) == high;
  };
  if (!known || (!programmed(0) && !programmed(1))) {
    HAL_LOG(pMac, 2, "[TxBF] BeamForming not enabled for BBSID %d", bssIdx);
    return 0;
  }
  set_min_rates(pMac, bssIdx, nullptr);
  halTpe_ClearTxBFAddr2BasedOnBssIndex(pMac, staIdx, bssIdx);
  uint32_t sessions = 0;
  for (uint8_t b = 0; b < HAL_NUM_BSSID; ++b)
    sessions += (WLAN_Util_RegRead(addr2_reg(b)) | WLAN_Util_RegRead(addr2_reg(b) + 4)) != 0;
  HAL_LOG(pMac, 2, "[TxBF] BeamForming nOfValidTxBFSessions:%d", sessions);
  if (sessions != 0) return 0;
  halTpe_EnableOrDisableBeamForming(pMac, 0);
  pMac->hal.tpe.txBFInfo.txBFInitilized &= ~1u;
  HAL_LOG(pMac, 2, "[TxBF] BeamForming unInitialized");
  return 0;
}

uint32_t halTpe_AddOrDeleteBeamForming(tHalMacContext* pMac, uint8_t staIdx, uint8_t bssIdx, uint32_t add) {
  const uint32_t status =
      add ? halTpe_AddBeamForming(pMac, staIdx, bssIdx) : halTpe_DeleteBeamForming(pMac, staIdx, bssIdx);
  halRxp_EnableVhtcbAddr3workaround(pMac, add, staIdx, bssIdx);
  return status;
}

void halTpe_HandleSteeringReport(tHalMacContext*) {
  WLAN_Util_RegWrite(HAL_PHY_TXBF_STEER_OUT, WLAN_Util_RegRead(HAL_PHY_TXBF_STEER_IN));
  WLAN_Util_RegWrite(HAL_PHY_TXBF_STEER_OUT2, (WLAN_Util_RegRead(HAL_PHY_TXBF_STEER_OUT2) & 0xffff) |
                                                  (WLAN_Util_RegRead(HAL_PHY_TXBF_STEER_HI) & 0xffff0000u));
}

// --- Transmit-complete interrupt ---------------------------------------------------------

uint32_t halIntTpeMcuBdBasedTxInt1PHostHandler(tHalMacContext* pMac, uint32_t source) {
  uint32_t status = 0, enable = 0;
  if (halReadRegister(pMac, HAL_COMBINED_INT_STATUS, &status) != 0) {
    HAL_LOG(pMac, 2, "Unable to Read Combined Status Reg");
    return 5;
  }
  if (halReadRegister(pMac, HAL_COMBINED_INT_ENABLE, &enable) != 0) {
    HAL_LOG(pMac, 2, "Unable to Read Combined Enable Reg");
    return 5;
  }
  if (status & enable) {
    const uint32_t f = WLAN_Util_RegRead(HAL_TPE_FEEDBACK) & 0xf;
    if (!(f & 1) || f == 3 || f == 5) {
      uint8_t job[128] = {};
      job[0] = HAL_SLM_JOB_TX_COMPLETE;
      uint8_t* rec = job + 4;
      st16(rec, kTpeStatus);
      st32(rec + 4, 12);
      st32(rec + 8, (f & 1) ? 0 : 1);
      HAL_LOG(pMac, 3, "Send SIR_HAL_TX_COMPLETE_IND message HAL");
      if (!slmJobPost || slmJobPost(job, 1) != 0) HAL_LOG(pMac, 2, "Could not post message to slmJob");
    }
  }
  halIntrClear(source);
  return 0;
}
