// Indoor-navigation RTT and RSSI measurements (see slm_innav.h).
#include "slm_innav.h"

#include <cstring>

#include "agc_reg_map.h"
#include "hal_bmu.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_debug.h"
#include "hal_internal.h"
#include "hal_mem_map.h"
#include "hal_phy.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_lock.h"
#include "slm_common.h"
#include "slm_main.h"
#include "slm_pm_frm.h"
#include "slm_tx.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"

tInNavState innavState;

namespace {

constexpr char kLogSource[] = "wlan_tvz_slm_innav_core.cpp";
constexpr uint32_t kRevA = 0x20000000;
constexpr uint32_t kCtlActive = 1;
constexpr uint32_t kAck = 1u << 20, kValid = 1u << 21;
constexpr uint32_t kFrameLen = 24, kHdrOffset = 44;

using hal_bytes::st32;

tInNavState& S() { return innavState; }
uint32_t chip_revision() { return halGetMacContext()->hal.chipRevision; }
bool listed_revision(uint32_t r) { return (r & 0xffff) == 0 && r >= 0x20010000 && r <= 0x20060000; }

uint32_t entry_address(uint8_t sta) {
  return WLAN_Util_RegRead(SLM_REG_TPE_STA_DESC_BASE) + sta * halTpeGeometry.block;
}
void read_entry(uint32_t off, void* out, uint32_t n) { halReadDeviceMemory(entry_address(S().staIdx) + off, out, n); }
void write_entry(uint32_t off, const void* in, uint32_t n) {
  halWriteDeviceMemory(entry_address(S().staIdx) + off, in, n);
}
uint8_t entry_byte(uint32_t off) {
  uint8_t v = 0;
  read_entry(off, &v, 1);
  return v;
}
void set_entry_byte(uint32_t off, uint8_t v) { write_entry(off, &v, 1); }

void peer_address(uint8_t* out) {
  out[0] = static_cast<uint8_t>(S().peerHi >> 24), out[1] = static_cast<uint8_t>(S().peerHi >> 16);
  out[2] = static_cast<uint8_t>(S().peerHi >> 8), out[3] = static_cast<uint8_t>(S().peerHi);
  out[4] = static_cast<uint8_t>(S().peerLo >> 8), out[5] = static_cast<uint8_t>(S().peerLo);
}

// Borrows the station entry: its address, flags and per-form field are saved and
// set for the measurement.
void borrow_entry() {
  tInNavState& s = S();
  read_entry(0, s.savedAddr, 6);
  uint16_t hw26 = 0;
  read_entry(26, &hw26, 2);
  s.status = (s.status & ~0x1ffu) | (hw26 & 0x1ffu);
  hw26 = static_cast<uint16_t>((hw26 & ~0x1ffu) | 8);
  write_entry(26, &hw26, 2);
  s.savedFlags = entry_byte(15);
  uint8_t flags = static_cast<uint8_t>(((s.savedFlags & 7) + 0x50) & ~6u);
  set_entry_byte(15, static_cast<uint8_t>(flags | 2));
  if (!s.secondForm) {
    s.savedNibble = entry_byte(13) & 0x0f;
    set_entry_byte(13, static_cast<uint8_t>((entry_byte(13) & 0xf0) | 1));
  } else {
    uint16_t f = 0;
    read_entry(13, &f, 2);
    s.savedNibble = f & 0x3f;
    f = static_cast<uint16_t>((f & ~0x3fu) | 1);
    write_entry(13, &f, 2);
    read_entry(128, s.savedTid, sizeof s.savedTid);
    uint8_t tid[sizeof s.savedTid];
    std::memset(tid, 1, sizeof tid);
    write_entry(128, tid, sizeof tid);
  }
  s.savedTpeCtrl = WLAN_Util_RegRead(INNAV_REG_TPE_CTRL);
  WLAN_Util_RegWrite(INNAV_REG_TPE_CTRL, s.savedTpeCtrl & ~(1u << 9));
  uint8_t peer[6];
  peer_address(peer);
  write_entry(0, peer, 6);
  uint32_t w4 = 0;
  read_entry(16, &w4, 4);
  w4 &= ~(kAck | kValid);
  write_entry(16, &w4, 4);
}

void restore_entry() {
  tInNavState& s = S();
  write_entry(0, s.savedAddr, 6);
  uint16_t hw26 = 0;
  read_entry(26, &hw26, 2);
  hw26 = static_cast<uint16_t>((hw26 & ~0x1ffu) | (s.status & 0x1ffu));
  write_entry(26, &hw26, 2);
  set_entry_byte(15, s.savedFlags);
  if (!s.secondForm) {
    set_entry_byte(13, static_cast<uint8_t>((entry_byte(13) & 0xf0) | s.savedNibble));
  } else {
    uint16_t f = 0;
    read_entry(13, &f, 2);
    f = static_cast<uint16_t>((f & ~0x3fu) | s.savedNibble);
    write_entry(13, &f, 2);
    write_entry(128, s.savedTid, sizeof s.savedTid);
  }
  WLAN_Util_RegWrite(INNAV_REG_TPE_CTRL, s.savedTpeCtrl);
}

void clear_request() {
  tInNavState& s = S();
  s.control = 0;
  s.peerHi = 0;
  s.peerLo = 0;
  s.status &= ~(kAck | kValid);
}

void post(uint32_t type) {
  uint8_t job[SLM_JOB_LEN] = {static_cast<uint8_t>(type)};
  slmJobPost(job, 1);
}

void next_measurement() {
  S().status &= ~(kAck | kValid);
  innav_DoRttRssiMeasurement();
}

void finish() {
  const uint32_t n = innav_Successes(S().control);
  restore_entry();
  clear_request();
  innav_SendMeasRsp(n);
}

}  // namespace

uint32_t innav_ResultWord(uint32_t reg) {
  return (reg >> 16 & 0xff) | (reg & 0x7ff) << 14 | (reg >> 24 & 0x7f) << 25;
}

void innav_ChipSetup(uint32_t mode) {
  if (!listed_revision(chip_revision())) return;
  WLAN_Util_RegWrite(INNAV_REG_RTT_ENABLE, WLAN_Util_RegRead(INNAV_REG_RTT_ENABLE) | 1u << 14);
  // The round-trip mode register of the later chips: A (0x10), B (0x8), C (0x4..0x3).
  const uint32_t a = mode == 0 ? 1 : 0, b = mode == 3 ? 1 : 0;
  const uint32_t c = mode == 0 || mode == 3 ? 1 : mode == 2 ? 2 : 0;
  agcWrite(RWLAN_AGC_BDD8_REG, (a << 4 & 0x10) | (b << 3 & 0x8) | (c & 0x7));
}

uint32_t innav_RequestMsgHandler(void* msg, uint32_t, uint8_t* freeFlag) {
  *freeFlag = 1;
  const auto* m = static_cast<const uint8_t*>(msg);
  tInNavState& s = S();
  const uint8_t sta = m[10];
  const uint32_t count = m[17];
  // The borrowed entry is a hardware station's: an index beyond them names no entry.
  if (sta >= INNAV_HW_STATIONS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "innav: station index %d is not a hardware station", sta);
    innav_SendMeasRsp(0);
    return 0;
  }
  if (s.control & kCtlActive) CorexTimer_Stop(&s.timer);
  s.control = kCtlActive | (count & 0xff) << 1;
  s.extraSuccesses = 0;
  // The HAL writes the address as little-endian words: bytes 12-15 hold octets
  // 3, 2, 1, 0 and bytes 18-19 octets 5, 4.
  s.peerHi = static_cast<uint32_t>(m[15]) << 24 | m[14] << 16 | m[13] << 8 | m[12];
  s.peerLo = static_cast<uint16_t>(m[19] << 8 | m[18]);
  s.staIdx = sta;
  s.secondForm = chip_revision() == kRevA;
  borrow_entry();
  if (!s.secondForm) {
    WLAN_Util_RegWrite(INNAV_REG_RESULT, 0);
    innav_ChipSetup(0);
  } else {
    WLAN_Util_RegWrite(INNAV_REG_RESULT, 0);
    agcWrite(RWLAN_AGC_ADD8_REG, 1);
  }
  innav_DoRttRssiMeasurement();
  return 0;
}

void innav_DoRttRssiMeasurement(void) {
  tInNavState& s = S();
  const uint32_t bd = WLAN_Util_RegRead(SLM_REG_BMU_ALLOC) & 0x7ff;
  halBmu_TraceCommand(__func__, __LINE__, 44, 0xdead, bd);
  if (bd == 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Zero BdIdx in innav_DoRttRssiMeasurement ");
    return;
  }
  uint8_t b[SLM_BD_LEN] = {};
  st32(b + 12, (kHdrOffset + kFrameLen) << 7 | kHdrOffset << 16 | kFrameLen << 24);
  b[14] = 0x2C;
  st32(b + 16, kFrameLen << 16);
  st32(b + 20, uint32_t{s.staIdx} << 16);
  st32(b + 24, (s.rate & 0x1ffu) << 23);
  uint8_t* h = b + kHdrOffset;
  h[0] = 0x48;  // NULL data
  h[1] = 0x01;
  peer_address(h + 4);
  const tHalStaEntry* self = nullptr;
  const tHalStaEntry& e = hal_table::g_sta[s.staIdx];
  if (e.bssIdx < SLM_NUM_BSS) {
    const tHalBssEntry* bss = halBssTableGetBssInfo(e.bssIdx);
    if (bss && bss->selfStaIdx < SLM_NUM_STA) self = &hal_table::g_sta[bss->selfStaIdx];
    if (bss) std::memcpy(h + 16, bss->bssid, 6);
  }
  if (self) std::memcpy(h + 10, self->mac, 6);
  s.seq = static_cast<uint16_t>((s.seq + 1) & 0xfff);
  h[22] = static_cast<uint8_t>(s.seq << 4);
  h[23] = static_cast<uint8_t>(s.seq >> 4);
  slmCommonSwapWords(h, kFrameLen);
  slmCommonWriteBd(bd, b);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "BDIDX:%d\r\n", bd);
  CorexTimer_Start(&s.timer, INNAV_TIMEOUT_MS, 0, 0, 0, innav_MeasTimeout, nullptr);
  // The transmit-complete interrupt reports the frame to the measurement.
  const uint32_t token = PwrSaveUtility_EnterLock();
  gSlmPmDeferQueue.pmSendSource |= PM_SRC_INNAV;
  PwrSaveUtility_ExitLock(token);
  halBmu_TraceCommand(__func__, __LINE__, 0, bd, SLM_TX_WQ);
  WLAN_Util_RegWrite(INNAV_REG_TX_PUSH, bd);
}

void innav_MeasDoneHandler(uint32_t acknowledged) {
  tInNavState& s = S();
  const uint32_t reg = WLAN_Util_RegRead(INNAV_REG_RESULT);
  WLAN_Util_RegWrite(INNAV_REG_RESULT, 0);
  s.status = (s.status & ~(kAck | kValid)) | (acknowledged ? kAck : 0) | (reg >> 31 ? kValid : 0);
  uint32_t attempts = innav_Attempts(s.control) + 1;
  if (attempts > 0xff) attempts = 0xff;
  s.control = (s.control & ~(0xffu << 9)) | attempts << 9;
  if ((s.status & kAck) && (s.status & kValid)) {
    const uint32_t n = innav_Successes(s.control);
    // Eight records exist: the first eight are kept, later successes only counted.
    if (n < INNAV_MAX_RESULTS) {
      s.results[n][0] = innav_ResultWord(reg);
      s.results[n][1] = WLAN_Util_RegRead(INNAV_REG_RAW1);
      s.results[n][2] = WLAN_Util_RegRead(INNAV_REG_RAW2);
    } else {
      ++s.extraSuccesses;
    }
    if (n < 0xff) s.control = (s.control & ~(0xffu << 17)) | (n + 1) << 17;
  }
  post(INNAV_JOB_MEAS_DONE);
}

uint32_t innav_MeasDoneJob(void*) {
  CorexTimer_Stop(&S().timer);
  innav_checkMeasStatus();
  return 0;
}

uint32_t innav_checkMeasStatus(void) {
  tInNavState& s = S();
  if (!(s.control & kCtlActive)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Enter innav_checkMeasStatus when no measurements are active\r\n");
    return 32;
  }
  const bool done = innav_Attempts(s.control) == innav_Requested(s.control);
  if ((s.status & kAck) && (s.status & kValid)) {
    if (done) return finish(), 0;
    next_measurement();
  } else if (!(s.status & kAck)) {
    if (done) return finish(), 0;
    WLAN_LOG(WLAN_MODULE_SLM, 2, "INNAV meas failed\r\n");
    next_measurement();
  } else {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "innav measurement succeeded but the info is not valid\r\n");
    if (done) return finish(), 0;
    next_measurement();
  }
  return 0;
}

void innav_MeasTimeout(void*) {
  tInNavState& s = S();
  WLAN_LOG(WLAN_MODULE_SLM, 2, "innav measurement timedout\r\n");
  restore_entry();
  s.savedSuccesses = innav_Successes(s.control);
  s.status &= ~(kAck | kValid);
  s.control = 0;
  post(INNAV_JOB_REPORT);
}

uint32_t innav_ReportJob(void*) {
  tInNavState& s = S();
  CorexTimer_Stop(&s.timer);
  const uint32_t n = s.savedSuccesses;
  s.savedSuccesses = 0;
  return innav_SendMeasRsp(n);
}

uint32_t innav_SendMeasRsp(uint32_t n) {
  innav_ChipSetup(4);
  if (n > INNAV_MAX_RESULTS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Capping measurements %d ", INNAV_MAX_RESULTS);
    n = INNAV_MAX_RESULTS;
  }
  const uint32_t len = INNAV_RESULT_LEN * n + 12;
  void* mem = nullptr;
  const uint32_t r = palAllocateCommandBuff(&mem, len);
  if (r != 0 || !mem) return r ? r : 5;
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, len);
  hal_bytes::st16(m, INNAV_MEAS_RSP);
  hal_bytes::st16(m + 2, static_cast<uint16_t>(len));
  m[11] = static_cast<uint8_t>(n);
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t w = 0; w < 3; ++w) st32(m + 12 + INNAV_RESULT_LEN * i + 4 * w, S().results[i][w]);
  ++S().reportsSent;
  S().lastReported = static_cast<uint8_t>(n);
  return slmSendMsgToHal(m, len, 0, 0);
}

// The transmit-complete report of the PM-frame sender for the measurement frame.
void slmInNavTxComplete(uint32_t sent) { innav_MeasDoneHandler(sent); }
