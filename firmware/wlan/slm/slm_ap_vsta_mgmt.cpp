// SoftAP virtual stations (16-40): their add and delete, the sorted MAC table, the
// swap of a station into and out of one of the four general-purpose slots (hardware
// stations 12-15: its TPE descriptor copied, its frames moved between the software
// queues and the slot's BTQM queues), the three ways frames are handed to a slot
// (all, one U-APSD service period, one PS-Poll MSDU), the frame count of a slot, the
// per-BSS pause and the BMU consistency check over the software queues.
#include <cstring>

#include "dalsys.h"
#include "hal_bmu.h"
#include "hal_bmu_recovery.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_mem_map.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hw_wait.h"
#include "oru.h"
#include "pwrsave_lock.h"
#include "slm_ap.h"
#include "slm_ap_vsta.h"
#include "slm_common.h"
#include "slm_fw_rx_wq.h"
#include "slm_callees.h"
#include "slm_rx.h"
#include "slm_rx_route.h"
#include "slm_tx.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

__attribute__((weak)) void slmCommonLogEventHistory(uint8_t event, uint32_t arg1, uint32_t arg2);

namespace {
constexpr char kLogSource[] = "slm_ap_vsta_mgmt.cpp";
using hal_bytes::ld32;
using hal_bytes::st32;

// Registers of the receive path switched for virtual stations (bit 13 set while any
// exists; bit 21 of the third cleared meanwhile).
constexpr uint32_t kVstaRegs[5] = {0xfb0809b0, 0xfb080990, 0xfb080968, 0xfb080980, 0xfb0809a0};
constexpr uint32_t kRxpCfg = 0xfb080968;
constexpr uint32_t kTxHold = 0xfb08008c;  // bit 25 holds work queue 25
constexpr uint32_t kBtqmCtrl1 = 0xfb0800f0;
constexpr uint32_t kBtqmIdle = 0xfb0800f8;  // bits 0, 1, 3 busy
constexpr uint32_t kWmacStatus = 0xfb080eb4;  // bit 6 the MCU TPE busy
constexpr uint32_t kTpeBusy = 0xfb082104;
constexpr uint32_t kQAddr = 0xfb080100, kQWrite0 = 0xfb080104, kQWrite1 = 0xfb080108, kQCtrl = 0xfb08010c,
                   kQRead0 = 0xfb080110, kQRead1 = 0xfb080114;
constexpr uint32_t kDeliveryOffset = 0x53;
constexpr uint32_t kDescMax = 0x180;

uint64_t mac_key(const uint8_t* mac) {
  uint64_t k = 0;
  for (int i = 5; i >= 0; --i) k = k << 8 | mac[i];
  return k;
}

bool queue_done(void*) { return (WLAN_Util_RegRead(kQCtrl) & 0x80000000u) != 0; }

// One BTQM queue access (read 1, write 0) of `sta`'s queue `q`, at most `polls` of 10 us.
bool queue_access(uint8_t sta, uint8_t q, uint32_t read, uint32_t polls) {
  WLAN_Util_RegWrite(kQAddr, uint32_t{q} << 8 | sta);
  WLAN_Util_RegWrite(kQCtrl, read);
  return hw_wait_polls(queue_done, nullptr, 10, polls);
}

// Frame bits of a BD handed to a slot: Retry set, More Data as asked, the slot
// descriptor's PM bit, EOSP cleared (or set on the last frame) in QoS data.
struct FrameInfo {
  bool qosData, moreFrags;
};
FrameInfo mark_frame(uint8_t* b, uint8_t gpSta, bool moreData, bool eosp) {
  const uint32_t hdr = b[14];
  FrameInfo info{};
  if (hdr + 26 > SLM_BD_LEN) return info;
  uint8_t& fc0 = ap_vsta::frame_byte(b, hdr, 0);
  uint8_t& fc1 = ap_vsta::frame_byte(b, hdr, 1);
  fc1 = static_cast<uint8_t>(fc1 | 0x08);
  fc1 = static_cast<uint8_t>(moreData ? fc1 | 0x20 : fc1 & ~0x20);
  fc1 = static_cast<uint8_t>(ap_vsta::desc_pm_bit(gpSta) ? fc1 | 0x10 : fc1 & ~0x10);
  info.qosData = (fc0 & 0x0c) == 0x08 && (fc0 & 0x80);
  info.moreFrags = (fc1 & 0x04) != 0;
  if (info.qosData) {
    uint8_t& qc = ap_vsta::frame_byte(b, hdr, 24);
    qc = static_cast<uint8_t>(eosp ? qc | 0x10 : qc & ~0x10);
  }
  return info;
}

// The BD goes to the slot: its transmit station is the GP station, then work queue 25.
void to_slot(uint16_t bd, uint8_t* b, uint8_t gpSta) {
  b[22] = gpSta;
  slmCommonWriteBd(bd, b);
  slmCommonPushBd(bd, SLM_TX_WQ, "ApVstaMgmt", __LINE__);
}

uint32_t deliverable(uint8_t vsta, bool deliveryEnabled) {
  return deliveryEnabled ? ApSwQ_DeliveryEnabledFrames(vsta) : ApSwQ_NonDeliveryEnabledFrames(vsta);
}

// Frames of one queue chosen counting down from `last` among the delivery-enabled
// queues (U-APSD) or the others (PS-Poll): at most `msdus` MSDUs, More Data while
// more than one frame stays deliverable, EOSP on the last frame of a service period.
uint32_t deliver_from(uint8_t slot, uint8_t vsta, bool uapsd, uint32_t msdus, uint16_t* last) {
  ApStaState& s = gApCtx.sta[vsta];
  const uint8_t gp = gApCtx.slot[slot].gpSta;
  int q = -1;
  for (uint32_t step = 0, at = *last % AP_QUEUES; step < AP_QUEUES; ++step, at = at ? at - 1 : AP_QUEUES - 1) {
    const bool enabled = (s.deliveryMask >> at & 1) != 0;
    if (enabled == uapsd && s.q[at].head) {
      q = static_cast<int>(at);
      break;
    }
  }
  if (q < 0) return 0;
  *last = static_cast<uint16_t>(q);
  uint32_t frames = 0, complete = 0;
  while (complete < msdus) {
    const uint32_t left = deliverable(vsta, uapsd);
    uint16_t bd = 0;
    if (!ApSwQ_Dequeue(vsta, static_cast<uint8_t>(q), &bd) || !bd) break;
    uint8_t b[SLM_BD_LEN];
    if (!slmCommonReadBd(bd, b)) break;
    const bool lastOfQueue = s.q[q].head == 0;
    // Whether this frame ends the service period is known once its fragment bit is read.
    FrameInfo f = mark_frame(b, gp, left > 1, false);
    if (!f.moreFrags) ++complete;
    const bool ends = uapsd && (complete >= msdus || lastOfQueue);
    if (ends && f.qosData) mark_frame(b, gp, left > 1, true);
    to_slot(bd, b, gp);
    ++frames;
    if (lastOfQueue) break;
  }
  if (uapsd)
    WLAN_LOG(WLAN_MODULE_SLM, 4, "UapsdTriggerFrm: %x %x %x %x %x SP:%x\r\n", vsta, gp, q, frames, complete, msdus);
  else
    WLAN_LOG(WLAN_MODULE_SLM, 4, "PsPollFrm: %x %x %x %x %x\r\n", vsta, gp, q, frames, complete);
  return frames;
}

uint32_t gp_queue_count(uint8_t gp, uint8_t q, bool* failed) {
  if (!queue_access(gp, q, 1, 5000)) {
    *failed = true;
    return 0;
  }
  return WLAN_Util_RegRead(kQRead0) & 0x7ff;
}

bool idle_check(void*) {
  return !(WLAN_Util_RegRead(kWmacStatus) & 1u << 6) && !(WLAN_Util_RegRead(kBtqmIdle) & 0xb);
}
bool tpe_idle(void*) { return WLAN_Util_RegRead(kTpeBusy) == 0; }

// MAC table operations (sorted by key, binary search).
int find_mac(uint64_t key) {
  ApVstaState& v = gApCtx.vsta;
  if (!v.valid) return -1;
  int lo = v.first, hi = v.last;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (v.mac[mid].key == key) return mid;
    if (v.mac[mid].key < key)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}
void insert_mac(uint64_t key, uint8_t idx) {
  ApVstaState& v = gApCtx.vsta;
  if (!v.valid) {
    std::memset(v.mac, 0, sizeof v.mac);
    v.first = 0;
    v.last = -1;
    v.valid = 1;
  }
  if (find_mac(key) >= 0 || v.last + 1 >= static_cast<int>(AP_VSTA_MAX)) return;
  int at = v.last + 1;
  while (at > v.first && v.mac[at - 1].key > key) {
    v.mac[at] = v.mac[at - 1];
    --at;
  }
  v.mac[at] = {key, idx};
  ++v.last;
}
void delete_mac(uint64_t key) {
  ApVstaState& v = gApCtx.vsta;
  const int at = find_mac(key);
  if (at < 0) return;
  for (int i = at; i < v.last; ++i) v.mac[i] = v.mac[i + 1];
  v.mac[v.last] = {};
  --v.last;
  if (v.last < v.first) v.valid = 0;
}
}  // namespace

// --- Shared helpers ----------------------------------------------------------------------------
namespace ap_vsta {

IntrHold::IntrHold() {
  if (slmRxIntrState.inHandler) return;
  owner_ = true;
  slmRxWqHoldIntr(saved_);
}
IntrHold::~IntrHold() {
  if (owner_) slmRxWqReleaseIntr(saved_);
}

void event(uint8_t n, uint32_t a, uint32_t b) {
  if (slmCommonLogEventHistory) slmCommonLogEventHistory(n, a, b);
}

bool is_vsta(uint8_t sta) {
  return sta >= AP_VSTA_FIRST && sta <= AP_VSTA_LAST && (slmCommonGetStaPrivInfo(sta)->vstaState & 1u << 16);
}
ApGpSlot* slot_of(uint8_t sta) {
  for (ApGpSlot& s : gApCtx.slot)
    if (s.active && s.vsta == sta) return &s;
  return nullptr;
}
uint8_t slot_index(const ApGpSlot* s) { return static_cast<uint8_t>(s - gApCtx.slot); }
uint8_t sta_bss(uint8_t sta) { return sta < AP_NUM_STA ? hal_table::g_sta[sta].bssIdx : 2; }
bool bss_paused(uint8_t sta) {
  const uint8_t b = sta_bss(sta);
  return b < 2 && gApCtx.vsta.pauseMask[b] != 0;
}

void update_mapping(uint8_t sta) {
  if (sta < AP_VSTA_FIRST || sta > AP_VSTA_LAST) return;
  slmCommonStaPrivInfo& p = *slmCommonGetStaPrivInfo(sta);
  ApGpSlot* s = slot_of(sta);
  gApCtx.sta[sta].inSlot = s ? 1 : 0;
  p.vstaMap = s ? reinterpret_cast<uint8_t*>(s) : nullptr;
  const bool usable = s && !s->paused && !(gApCtx.sta[sta].psByte & 1);
  p.vstaFlags = usable ? p.vstaFlags & ~2u : p.vstaFlags | 2u;
}

// 0 when the descriptor table has no slot for the station.
uint32_t hw_desc(uint8_t gpSta) {
  const uint32_t stride = halTpeGeometry.block;
  const uint32_t slots = stride ? halMemMap_Get(halGetMacContext(), MEMMAP_TPE_STA_SIZE) / stride : 0;
  return gpSta < slots ? WLAN_Util_RegRead(SLM_REG_TPE_STA_DESC_BASE) + gpSta * stride : 0;
}
uint32_t mem_desc(uint8_t vsta) {
  tHalMacContext* pMac = halGetMacContext();
  const uint32_t stride = halTpeGeometry.block;
  const uint32_t vtable = halMemMap_Get(pMac, MEMMAP_TPE_VSTA);
  if (vtable) return vtable + (vsta - AP_VSTA_FIRST) * stride;
  // Without a separate table the descriptor table holds a slot per station.
  return hw_desc(vsta);
}
void copy_desc(uint32_t from, uint32_t to) {
  const uint32_t len = halTpeGeometry.desc < kDescMax ? halTpeGeometry.desc : kDescMax;
  if (!from || !to || !len) return;
  uint8_t buf[kDescMax];
  if (halReadDeviceMemory(from, buf, len) == 0) halWriteDeviceMemory(to, buf, len);
}
// The field at offset 0x53 is not word aligned: it is read and written a byte at a time.
void set_delivery_bits(uint8_t gpSta, bool set) {
  if (!hw_desc(gpSta)) return;
  const uint32_t at = hw_desc(gpSta) + kDeliveryOffset;
  uint8_t b[4];
  for (uint32_t i = 0; i < 4; ++i)
    if (halReadDeviceMemory(at + i, &b[i], 1) != 0) return;
  uint32_t v = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  v = set ? v | ~0xf00000ffu : v & 0xf00000ffu;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint8_t x = static_cast<uint8_t>(v >> (8 * i));
    halWriteDeviceMemory(at + i, &x, 1);
  }
}
uint8_t desc_pm_bit(uint8_t gpSta) {
  uint8_t b = 0;
  if (hw_desc(gpSta)) halReadDeviceMemory(hw_desc(gpSta) + 0x17, &b, 1);
  return b >> 1 & 1;
}

uint32_t null_type(uint8_t sta) {
  if (!(hal_table::g_sta[sta].flags & 0x10)) return 0x900006u;
  const uint32_t mask = gApCtx.sta[sta].deliveryMask & 0xff;
  const int tid = mask ? 31 - __builtin_clz(mask) : -1;
  return 0x900045u | static_cast<uint32_t>(tid < 0 ? 1 : tid) << 16;
}
void send_null(uint8_t sta) {
  const uint8_t b = sta_bss(sta);
  if (b >= 2) return;
  Common_SendNullFrm(b, hal_table::g_bss[b].selfStaIdx, sta, null_type(sta));
}

void start_timer(ApGpSlot& s, uint32_t ticks) {
  CorexTimer_Stop(&s.timer);
  CorexTimer_Start(&s.timer, ticks ? ticks : 1, 0, 0, 0, ApVstaSched_SlotTimerHandler, &s);
}
void stop_timer(ApGpSlot& s) { CorexTimer_Stop(&s.timer); }

}  // namespace ap_vsta

using namespace ap_vsta;

uint8_t ApVstaMgmt_LookupMac(const uint8_t* mac) {
  const int at = find_mac(mac_key(mac));
  return at < 0 ? AP_NO_STA : gApCtx.vsta.mac[at].idx;
}

uint32_t ApVstaMgmt_AddDelVsta(uint8_t sta, uint8_t isAdd) {
  if (sta < AP_VSTA_FIRST || sta > AP_VSTA_LAST) return 5;
  const tHalStaEntry& h = hal_table::g_sta[sta];
  WLAN_LOG(WLAN_MODULE_SLM, 4, "AddDel VStaIdx:%x  IsAdd:%x macLo:%08x macHi:%04x \r\n", sta, isAdd, ld32(h.mac),
           hal_bytes::ld16(h.mac + 4));
  ApVstaState& v = gApCtx.vsta;
  slmCommonStaPrivInfo& p = *slmCommonGetStaPrivInfo(sta);
  ApStaState& s = gApCtx.sta[sta];
  IntrHold hold;
  if (isAdd) {
    if (p.vstaState & 1u << 16) return 0;
    ApSwQ_Init(sta);
    insert_mac(mac_key(h.mac), sta);
    ++v.count;
    s.frameBudget = 0;
    s.bufferedTotal = 0;
    s.lastUapsdQ = s.lastPsPollQ = 0;
    p.vstaState |= 1u << 16;
    p.vstaMap = nullptr;
    p.vstaFlags |= 2u;
    if (v.count == 1) {
      PwrSaveUtility_EnterLock();
      if (!slmFwDataPathMask) slmRxWqPlaceFwInDataPath(SLM_FWDP_SOFTAP);
      slmFwDataPathMask |= 1u << SLM_FWDP_SOFTAP;
      PwrSaveUtility_ExitLock();
      for (uint32_t r : kVstaRegs) WLAN_Util_RegSetBits(r, 1u << 13);
      WLAN_Util_RegClearBits(kRxpCfg, 1u << 21);
      v.mode = 1;
    }
    ApVstaSched_Run(sta, AP_VSCHED_SERVICE);
    return 0;
  }
  if (!(p.vstaState & 1u << 16)) return 0;
  p.vstaState &= ~(1u << 16);
  delete_mac(mac_key(h.mac));
  if (ApGpSlot* slot = slot_of(sta)) {
    if (halBmu_sta_enable_disable_control_delsta(halGetMacContext(), slot->gpSta) != 0) {
      event(57, sta, slot->gpSta);
      WLAN_LOG(WLAN_MODULE_SLM, 2, "VstaMgmt: Failed to release frames of Vsta :%d scheduled in GP Sta:%d", sta,
               slot->gpSta);
    }
    stop_timer(*slot);
    ApVstaSched_Run(sta, AP_VSCHED_DELETE);
  }
  if (s.psByte & 1 && v.psCount) --v.psCount;
  ApSwQ_CleanQueues(sta);
  s.psByte = 0;
  s.inSlot = 0;
  p.vstaMap = nullptr;
  if (v.count) --v.count;
  if (v.count == 0) {
    for (uint32_t r : kVstaRegs) WLAN_Util_RegClearBits(r, 1u << 13);
    WLAN_Util_RegSetBits(kRxpCfg, 1u << 21);
    PwrSaveUtility_EnterLock();
    if (slmFwDataPathMask & 1u << SLM_FWDP_SOFTAP) {
      slmFwDataPathMask &= ~(1u << SLM_FWDP_SOFTAP);
      if (!slmFwDataPathMask) slmRxWqRemoveFwFromDataPath(SLM_FWDP_SOFTAP);
    }
    PwrSaveUtility_ExitLock();
    v.mode = 0;
  }
  return 0;
}

void ApVstaMgmt_SwapIn(uint8_t slot, uint8_t vsta) {
  if (slot >= AP_GP_SLOTS) return;
  ApGpSlot& g = gApCtx.slot[slot];
  event(40, g.gpSta, vsta);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "SwapIn GpStaIdx %x staIdx:%x\r\n", g.gpSta, vsta);
  if (vsta == AP_NO_STA || vsta >= AP_NUM_STA) return;
  copy_desc(mem_desc(vsta), hw_desc(g.gpSta));
  g.vsta = vsta;
  g.active = 1;
  g.paused = 0;
  g.framesMoved = 0;
  g.swapInTsf = WLAN_Util_RegRead(SLM_REG_COEX_RX_TSF);
  update_mapping(vsta);
  ApStaState& s = gApCtx.sta[vsta];
  uint32_t moved;
  if ((s.psByte & 1) && (s.psByte & 4)) {
    set_delivery_bits(g.gpSta, true);
    moved = ApVstaMgmt_BtqmPsPollEnqueueFrms(slot, vsta);
  } else if ((s.psByte & 2) && (s.psByte & 8)) {
    set_delivery_bits(g.gpSta, true);
    moved = ApVstaMgmt_UapsdTriggerEnqueueFrms(slot, vsta);
  } else {
    set_delivery_bits(g.gpSta, false);
    moved = ApVstaMgmt_BtqmEnqueueFrms(slot, vsta);
  }
  g.framesMoved = static_cast<uint16_t>(g.framesMoved + moved);
  s.psByte &= static_cast<uint8_t>(~0xcu);
  Common_BtqmStaQueueCtrl(g.gpSta, 1);
}

void ApVstaMgmt_SwapOut(uint8_t slot) {
  if (slot >= AP_GP_SLOTS || !gApCtx.slot[slot].active) return;
  ApGpSlot& g = gApCtx.slot[slot];
  const uint8_t vsta = g.vsta;
  event(39, g.gpSta, vsta);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "SwapOut GpStaIdx:%x staIdx:%x\r\n", g.gpSta, vsta);
  WLAN_Util_RegSetBits(kTxHold, 1u << 25);
  Common_BtqmStaQueueCtrl(g.gpSta, 0);
  Common_UpdateBtqmCtrl2Reg(2, 0);
  if (!hw_wait_polls(tpe_idle, nullptr, 10, 1000))
    WLAN_LOG(WLAN_MODULE_SLM, 2, "SwapOut: TPE busy 0x%x", WLAN_Util_RegRead(kTpeBusy));
  WLAN_Util_RegWrite(kBtqmCtrl1, WLAN_Util_RegRead(kBtqmCtrl1) & 0xe7fffffbu);
  ApVstaMgmt_DrainGpQueues(slot);
  copy_desc(hw_desc(g.gpSta), mem_desc(vsta));
  WLAN_Util_RegSetBits(kBtqmCtrl1, 1u << 2);
  Common_FlushBtqmQueues(g.gpSta);
  WLAN_Util_RegClearBits(kTxHold, 1u << 25);
  Common_UpdateBtqmCtrl2Reg(2, 1);
  g.vsta = AP_NO_STA;
  g.active = g.paused = 0;
  g.framesMoved = 0;
  update_mapping(vsta);
}

void ApVstaMgmt_DrainGpQueues(uint8_t slot) {
  if (slot >= AP_GP_SLOTS) return;
  const ApGpSlot& g = gApCtx.slot[slot];
  uint32_t moved = 0;
  for (uint8_t q = 0; q < AP_QUEUES; ++q) {
    // A queue access that never completes stops the drain: what is left stays in
    // the hardware queues.
    if (!queue_access(g.gpSta, q, 1, AP_BTQM_POLLS)) {
      WLAN_LOG(WLAN_MODULE_SLM, 1, "Drain of GP sta %d queue %d timed out", g.gpSta, q);
      break;
    }
    const uint32_t count = WLAN_Util_RegRead(kQRead0) & 0x7ff;
    const uint32_t chain = WLAN_Util_RegRead(kQRead1);
    const uint16_t head = static_cast<uint16_t>(chain >> 16 & 0x7ff), tail = static_cast<uint16_t>(chain & 0x7ff);
    WLAN_Util_RegWrite(kQWrite0, 0);
    WLAN_Util_RegWrite(kQWrite1, 0);
    if (!queue_access(g.gpSta, q, 0, AP_BTQM_POLLS)) {
      WLAN_LOG(WLAN_MODULE_SLM, 1, "Drain of GP sta %d queue %d timed out", g.gpSta, q);
      break;
    }
    if (count && head && tail && g.vsta < AP_NUM_STA) {
      ApSwQ_PrependChain(g.vsta, q, head, tail, static_cast<uint16_t>(count));
      moved += count;
    }
  }
  event(36, g.gpSta, moved);
}

uint32_t ApVstaMgmt_CountGpStaFrames(uint8_t slot) {
  if (slot >= AP_GP_SLOTS) return 0;
  tHalMacContext* pMac = halGetMacContext();
  const uint8_t gp = gApCtx.slot[slot].gpSta;
  const uint32_t mask = halMTU_GetBkoffMaskBits(pMac);
  halMTU_SetBkoffMaskBits(pMac, 0xff);
  const uint32_t hold = WLAN_Util_RegRead(kTxHold), ctrl1 = WLAN_Util_RegRead(kBtqmCtrl1);
  WLAN_Util_RegWrite(kTxHold, hold | 1u << 25);
  WLAN_Util_RegWrite(kBtqmCtrl1, ctrl1 & ~0xcu);
  DALSYS_BusyWait(10);
  uint32_t sum = 0;
  if (!hw_wait_polls(idle_check, nullptr, 10, 1000)) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "BMU BTQM TPE and MCU TPE not idle even after 10ms");
  } else {
    bool failed = false;
    for (uint8_t q = 0; q < AP_QUEUES && !failed; ++q) sum += gp_queue_count(gp, q, &failed);
    if (failed) ++gApCtx.vsta.countFailures;
  }
  // Transmission goes on as before, whichever way the count ended.
  WLAN_Util_RegWrite(kTxHold, hold);
  WLAN_Util_RegWrite(kBtqmCtrl1, ctrl1);
  halMTU_ClearBkoffMaskBits(pMac, 0xffu & ~mask);
  return sum;
}

uint32_t ApVstaMgmt_BtqmEnqueueFrms(uint8_t slot, uint8_t vsta) {
  if (slot >= AP_GP_SLOTS || vsta >= AP_NUM_STA) return 0;
  const uint8_t gp = gApCtx.slot[slot].gpSta;
  uint32_t n = 0;
  for (uint8_t q = 0; q < AP_QUEUES; ++q) {
    uint16_t bd = 0;
    while (ApSwQ_Dequeue(vsta, q, &bd) && bd) {
      uint8_t b[SLM_BD_LEN];
      if (!slmCommonReadBd(bd, b)) {
        slmCommonReleaseBd(bd, __func__, __LINE__);
        continue;
      }
      to_slot(bd, b, gp);
      ++n;
    }
  }
  return n;
}

uint32_t ApVstaMgmt_UapsdTriggerEnqueueFrms(uint8_t slot, uint8_t vsta) {
  if (slot >= AP_GP_SLOTS || vsta >= AP_NUM_STA) return 0;
  ApStaState& s = gApCtx.sta[vsta];
  if (!(s.psByte & 2) || !(s.psByte & 8)) return 0;
  const uint32_t sp = s.maxSp ? 2u * s.maxSp : 6u;
  return deliver_from(slot, vsta, true, sp, &s.lastUapsdQ);
}

uint32_t ApVstaMgmt_BtqmPsPollEnqueueFrms(uint8_t slot, uint8_t vsta) {
  if (slot >= AP_GP_SLOTS || vsta >= AP_NUM_STA) return 0;
  ApStaState& s = gApCtx.sta[vsta];
  if (!(s.psByte & 1) || !(s.psByte & 4)) return 0;
  return deliver_from(slot, vsta, false, 1, &s.lastPsPollQ);
}

uint32_t ApVstaMgmt_GetVstaIdx(uint8_t staIdx, uint8_t* out) {
  const ApGpSlot* s = staIdx >= AP_VSTA_FIRST && staIdx <= AP_VSTA_LAST ? slot_of(staIdx) : nullptr;
  *out = s ? s->gpSta : 0;
  return s ? 1 : 0;
}

uint8_t ApVstaMgmt_IsVstaActive(uint8_t staIdx) {
  if (staIdx < AP_GP_FIRST || staIdx >= AP_GP_FIRST + AP_GP_SLOTS) return 0;
  return gApCtx.slot[staIdx - AP_GP_FIRST].active ? 1 : 0;
}

void ApVstaMgmt_SetBssPause(uint8_t bss, uint32_t clear, uint32_t bits) {
  if (bss >= 2) return;
  IntrHold hold;
  ApVstaState& v = gApCtx.vsta;
  const uint32_t before = v.pauseMask[bss];
  v.pauseMask[bss] = clear ? before & ~bits : before | bits;
  const bool was = before != 0, now = v.pauseMask[bss] != 0;
  if (was == now || v.mode != 1) return;
  if (now) {
    for (ApGpSlot& s : gApCtx.slot)
      if (s.active && bss_paused(s.vsta)) ApVstaSched_Run(s.vsta, AP_VSCHED_PAUSE);
    return;
  }
  for (uint8_t k = 0; k < AP_GP_SLOTS; ++k) {
    ApGpSlot& s = gApCtx.slot[k];
    if (s.active) {
      if (!s.paused) continue;
      if (bss_paused(s.vsta))
        ApVstaSched_Run(s.vsta, AP_VSCHED_PAUSE);
      else
        ApVstaSched_ResumeSlot(k);
      continue;
    }
    for (uint8_t sta = AP_VSTA_FIRST; sta <= AP_VSTA_LAST; ++sta) {
      if (!is_vsta(sta) || slot_of(sta) || bss_paused(sta)) continue;
      const uint8_t ps = gApCtx.sta[sta].psByte;
      if (!(ps & 1) || (ps & 0xc)) {
        ApVstaSched_Run(sta, AP_VSCHED_SERVICE);
        break;
      }
    }
  }
}

uint32_t ApSwQ_BckupQCheck(uint32_t afterReset) {
  tHalMacContext* pMac = halGetMacContext();
  for (uint8_t sta = AP_VSTA_FIRST; sta <= AP_VSTA_LAST; ++sta) {
    if (!is_vsta(sta) || slot_of(sta)) continue;
    if (afterReset) {
      ApSwQ_Init(sta);
      continue;
    }
    for (int q = AP_QUEUES - 1; q >= 0; --q) {
      ApSwQueue& e = gApCtx.sta[sta].q[q];
      if (!e.head) continue;
      uint32_t head = e.head, tail = e.tail, count = e.count;
      if (halBmu_BckupQCheckAndMark(pMac, &head, &tail, &count) != 0) return 5;
      if (head != e.head || tail != e.tail || count != e.count) {
        // The BMU's trace keeps the fix: the station, the head before it and the queue.
        halBmu_TraceCommand(__func__, __LINE__, sta, e.head, static_cast<uint32_t>(q));
        e.head = static_cast<uint16_t>(head);
        e.tail = static_cast<uint16_t>(tail);
        e.count = static_cast<uint16_t>(count);
      }
    }
  }
  return 0;
}
