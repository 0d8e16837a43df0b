// SLM records, personas, TX stop reasons, EDCA and coexistence updates, and the
// WLAN interrupt lock: see slm_common.h.
#include "slm_common.h"

#include "err.h"
#include "hal_core.h"
#include "hal_mem_map.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_util.h"
#include "hal_internal.h"
#include "slm_mcc.h"
#include "slm_callees.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"

namespace {
constexpr char kLogSource[] = "slm_common.cpp";
constexpr uint32_t kDescFieldOffset = 20;
constexpr uint32_t kDescFieldKeep = 0xfe00003f;

slmCommonBssPrivInfo g_bss[SLM_NUM_BSS];
slmCommonStaPrivInfo g_sta[SLM_NUM_STA];

bool sta_ok(uint32_t staIdx) { return staIdx < SLM_NUM_STA && hal_table::sta_valid(halGetMacContext(), staIdx); }

// The station's descriptor word, in device memory; false when the station has
// no slot in the descriptor table.
bool desc_field_address(uint32_t staIdx, uint32_t* address) {
  tHalMacContext* pMac = halGetMacContext();
  const uint32_t stride = halTpeGeometry.block;
  const uint32_t slots = stride ? halMemMap_Get(pMac, MEMMAP_TPE_STA_SIZE) / stride : 0;
  if (staIdx >= slots) return false;
  *address = WLAN_Util_RegRead(SLM_REG_TPE_STA_DESC_BASE) + staIdx * stride + kDescFieldOffset;
  return true;
}

void write_desc_field(uint32_t staIdx, uint32_t mask) {
  uint32_t address = 0, word = 0;
  if (!desc_field_address(staIdx, &address) || halReadDeviceMemory(address, &word, 4) != 0) return;
  word = (word & kDescFieldKeep) | (mask & 0x7ffff) << 6;
  halWriteDeviceMemory(address, &word, 4);
}

// Clears a stop reason; when none is left the field takes `mask`.
void clear_reason(slmCommonStaPrivInfo& s, uint32_t staIdx, uint32_t reason, uint32_t mask) {
  s.txStopReasons &= ~reason;
  if (!s.txStopReasons) write_desc_field(staIdx, mask);
}
void set_reason(slmCommonStaPrivInfo& s, uint32_t staIdx, uint32_t reason) {
  s.txStopReasons |= reason;
  write_desc_field(staIdx, 0);
}
uint32_t queue_mask(const slmCommonStaPrivInfo& s) { return (s.txQueueMask >> 1) & 0x7ffff; }

void load_words(const uint8_t* p, uint32_t* out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) out[i] = hal_bytes::ld32(p + 4 * i);
}
}  // namespace

uint32_t gWlanFwCfgSystemFwRole;
uint32_t slmCommonIntrLockCount;

slmCommonBssPrivInfo* slmCommonGetBssPrivInfo(uint32_t bssIdx) {
  if (bssIdx >= SLM_NUM_BSS) ERR_FATAL_FILE(kLogSource, "%s: Invalid BSSIndex %d", 0, bssIdx, 0);
  return &g_bss[bssIdx];
}
uint32_t slmCommonGetBssBcnMissCount(uint8_t bssIdx) {
  return bssIdx < SLM_NUM_BSS ? g_bss[bssIdx].pwr.uConsBcnMiss : 0;
}
uint16_t slmCommonKeepAliveSec(const tHalBssEntry* bss) {
  return bss ? static_cast<uint16_t>(bss->psParams.keepAliveWord >> 8 & 0xffff) : 0;
}
slmCommonStaPrivInfo* slmCommonGetStaPrivInfo(uint32_t staIdx) {
  if (staIdx >= SLM_NUM_STA) ERR_FATAL_FILE(kLogSource, "%s: Invalid STA Index %d", 0, staIdx, 0);
  return &g_sta[staIdx];
}

uint32_t slmCommonStaInPs(uint8_t staIdx) { return staIdx < SLM_NUM_STA && (g_sta[staIdx].inPS & 1) ? 1 : 0; }

// --- WLAN interrupt lock ----------------------------------------------------------------
void slmCommonIntrLock(void) {
  if (slmCommonIntrLockCount == 0) {
    halDisableCcuWlanIrq();
    halDisableCcuWlanFiq();
  }
  ++slmCommonIntrLockCount;
}
void slmCommonIntrUnlock(void) {
  if (--slmCommonIntrLockCount == 0) {
    halEnableCcuWlanIrq();
    halEnableCcuWlanFiq();
  }
}

// --- Personas ---------------------------------------------------------------------------
void Common_set_systemFwRole(uint32_t bssIdx, uint32_t fwPersona) {
  if (bssIdx >= 4 || fwPersona >= 8) {
    WLAN_LOG(WLAN_MODULE_SLM, 2,
             "[SLM]: %s:                   bssIdx: %d fwBssPersona: %d can't be added to systemFwRole\n", __func__,
             bssIdx, fwPersona);
    return;
  }
  const uint32_t bit = bssIdx * 8 + fwPersona;
  if (gWlanFwCfgSystemFwRole & 1u << bit) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s:                   bssIdx: %d fwBssPersona: %d is already set in systemFwRole\n",
             __func__, bssIdx, fwPersona);
    return;
  }
  gWlanFwCfgSystemFwRole |= 1u << bit;
  WLAN_LOG(WLAN_MODULE_SLM, 2,
           "[SLM]: %s:               gWlanFwCfg.systemFwRole is %x after adding bssIdx: %d               "
           "(fwBssPersona: %d, ModeBitPos: %d)\n",
           __func__, gWlanFwCfgSystemFwRole, bssIdx, fwPersona, bit);
}

void Common_clear_systemFwRole(uint32_t bssIdx, uint32_t fwPersona) {
  if (bssIdx >= 4 || fwPersona >= 8) {
    WLAN_LOG(WLAN_MODULE_SLM, 2,
             "[SLM]: %s:                   bssIdx: %d fwBssPersona: %d can't be cleared from systemFwRole\n",
             __func__, bssIdx, fwPersona);
    return;
  }
  const uint32_t bit = bssIdx * 8 + fwPersona;
  if (!(gWlanFwCfgSystemFwRole & 1u << bit)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2,
             "[SLM]: %s                  bssIdx = %d fwBssPersona = %d is already cleared from                  "
             "systemFwRole",
             __func__, bssIdx, fwPersona);
    return;
  }
  gWlanFwCfgSystemFwRole &= ~(1u << bit);
  WLAN_LOG(WLAN_MODULE_SLM, 2,
           "[SLM]: %s gWlanFwCfg.systemFwRole is %x after clearing bssIdx: %d               (fwBssPersona: %d, "
           "ModeBitPos: %d)\n",
           __func__, gWlanFwCfgSystemFwRole, bssIdx, fwPersona, bit);
}

uint32_t Common_get_fwBssPersona(uint32_t bssIdx, uint32_t* persona) {
  *persona = 4;
  if (bssIdx >= 4 || bssIdx >= HAL_NUM_BSSID || !hal_table::bss_valid(halGetMacContext(), bssIdx)) return 0;
  const uint32_t byte = (gWlanFwCfgSystemFwRole >> (8 * bssIdx)) & 0xff;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM]: %s:                systemFwRole = %x\r\n", __func__, gWlanFwCfgSystemFwRole);
  for (uint32_t p = 0; p < 4; ++p) {
    if (byte == 1u << p) {
      *persona = p;
      return byte;
    }
  }
  return 0;
}

tHalBssEntry* Common_GetBssByPersona(uint8_t persona) {
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) {
    tHalBssEntry* e = halBssTableGetBssInfo(b);
    if (e && hal_table::bss_valid(halGetMacContext(), b) && e->halBssPersona == persona) return e;
  }
  return nullptr;
}

// --- TX stop reasons --------------------------------------------------------------------
void Common_SetStaTxSuspend(uint32_t staIdx, uint32_t suspend) {
  if (!sta_ok(staIdx)) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "Invalid staIdx %d", staIdx);
    return;
  }
  const tHalBssEntry* bss = halBssTableGetBssInfo(hal_table::g_sta[staIdx].bssIdx);
  slmCommonStaPrivInfo& s = g_sta[staIdx];
  if (!bss || bss->systemRole != 3 || !(s.txQueueMask & SLM_TX_SUSPENDED) == !suspend) return;
  if (suspend) {
    s.txQueueMask |= SLM_TX_SUSPENDED;
    set_reason(s, staIdx, SLM_STOP_SUSPEND);
  } else {
    s.txQueueMask &= ~SLM_TX_SUSPENDED;
    clear_reason(s, staIdx, SLM_STOP_SUSPEND, queue_mask(s));
  }
}

uint32_t slmStaTxDescFieldMsgHandler(void* msg, uint32_t, uint8_t*) {
  if (!msg) return SLM_STATUS_INVALID_BSS;
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  const uint32_t staIdx = hal_bytes::ld32(m + 8), value = hal_bytes::ld32(m + 12);
  if (staIdx >= SLM_NUM_STA) return SLM_STATUS_BAD_PARAM;
  slmCommonStaPrivInfo& s = g_sta[staIdx];
  if (value) {
    clear_reason(s, staIdx, SLM_STOP_DESC_FIELD, value & 0x7ffff);
  } else {
    set_reason(s, staIdx, SLM_STOP_DESC_FIELD);
  }
  return 0;
}

uint32_t Common_StartStaQueue(uint32_t staIdx, uint32_t queue) {
  WLAN_Util_RegWrite(SLM_REG_QUEUE_CMD, queue << 8 | staIdx);
  WLAN_Util_RegSetBits(SLM_REG_QUEUE_CMD_CTRL, 1u << 2);
  for (uint32_t i = 0; i < SLM_QUEUE_START_POLLS; ++i) {
    if (WLAN_Util_RegRead(SLM_REG_QUEUE_STATUS) & 0x80000000u) return 0;
    palSleepUsNoYield(10);
  }
  WLAN_LOG(WLAN_MODULE_SLM, 2, "Common_StartStaQueue: queue %d of staIdx %d did not start", queue, staIdx);
  return 5;
}

void Common_TxQueueUpdate(const uint8_t* body) {
  const uint16_t word = hal_bytes::ld16(body + 2);
  const uint32_t add = body[2] & 0x40, q = (word >> 7) & 0x1f, staIdx = word >> 12;
  if (q > SLM_MAX_TX_QUEUE) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Common_TxQueueUpdate: queue %d out of range for staIdx %d", q, staIdx);
    return;
  }
  if (!sta_ok(staIdx)) return;
  slmCommonStaPrivInfo& s = g_sta[staIdx];
  if (add) {
    s.txQueueMask |= 1u << (q + 1);
  } else {
    s.txQueueMask &= ~(1u << (q + 1));
  }
  if (!(s.txQueueMask & 1)) clear_reason(s, staIdx, SLM_STOP_QUEUE_UPDATE, queue_mask(s));
  if (add) Common_StartStaQueue(staIdx, q);
}

uint32_t slmCommonTxDescFieldAddr(uint32_t staIdx) {
  uint32_t address = 0;
  return desc_field_address(staIdx, &address) ? address : 0;
}

uint32_t slmCommonReadTxDescField(uint32_t staIdx, uint32_t* word) {
  uint32_t address = 0;
  if (!desc_field_address(staIdx, &address)) return 5;
  return halReadDeviceMemory(address, word, 4);
}

// --- EDCA and coexistence ---------------------------------------------------------------
void Common_ProgramEdcaRegs(const uint32_t* cw, const uint32_t* aifs, const uint32_t* txop, uint32_t extra1,
                            uint32_t extra2, uint32_t kind) {
  WLAN_LOG(WLAN_MODULE_SLM, 5, "**** %u c %x %x %x %x %x %x %x %x a %x %x t %x %x %x %x o %x %x\n", kind, cw[0],
           cw[1], cw[2], cw[3], cw[4], cw[5], cw[6], cw[7], aifs[0], aifs[1], txop[0], txop[1], txop[2], txop[3],
           extra1, extra2);
  for (uint32_t i = 0; i < 4; ++i) WLAN_Util_RegWrite(0xfb0814bc + 4 * i, cw[4 + i]);
  WLAN_Util_RegWrite(0xfb081400, aifs[0]);
  WLAN_Util_RegWrite(0xfb081404, aifs[1]);
  if (kind == 1 || kind == 3)
    for (uint32_t i = 0; i < 4; ++i) WLAN_Util_RegWrite(0xfb082000 + 4 * i, txop[i]);
  if (kind == 2 || kind == 3) {
    for (uint32_t i = 0; i < 4; ++i) WLAN_Util_RegWrite(0xfb0814ac + 4 * i, cw[i]);
    WLAN_Util_RegWrite(0xfb081408, extra1);
    WLAN_Util_RegWrite(0xfb08140c, extra2);
  }
}

void Common_UpdateEdcaParams(const uint8_t* body) {
  const uint32_t kind = body[0];
  const uint8_t channel = body[3];
  uint32_t cw[8], aifs[2], txop[4], extra[2];
  load_words(body + 4, cw, 8);
  load_words(body + 36, aifs, 2);
  load_words(body + 44, txop, 4);
  load_words(body + 60, extra, 2);
  WLAN_LOG(WLAN_MODULE_SLM, 4,
           "**** SLM EDCA: %u %u %u %u cw %x %x %x %x %x %x %x %x aifs %x %x txop %x %x %x %x\n", body[0], body[1],
           body[2], body[3], cw[0], cw[1], cw[2], cw[3], cw[4], cw[5], cw[6], cw[7], aifs[0], aifs[1], txop[0],
           txop[1], txop[2], txop[3]);
  if (channel && mcc_UpdateEDCAParams(body) != 0)
    WLAN_LOG(WLAN_MODULE_SLM, 2, "MCC update EDCA Params failed\n");
  if (channel != mcc_GetCurrentSlotChannel()) {
    WLAN_LOG(WLAN_MODULE_SLM, 3, "Update is for non active channel. So don't update HW registers\n");
    return;
  }
  Common_ProgramEdcaRegs(cw, aifs, txop, extra[0], extra[1], kind);
}

void Common_SetCoexRegBit(uint32_t on) {
  if (on) {
    WLAN_Util_RegSetBits(SLM_REG_COEX, 1u << 9);
  } else {
    WLAN_Util_RegClearBits(SLM_REG_COEX, 1u << 9);
  }
}

void Common_UpdateCoexParams(const uint8_t* body) {
  if (body && body[1] && mcc_UpdateCoexistParams(body) != 0)
    WLAN_LOG(WLAN_MODULE_SLM, 2, "MCC update Coexist parameters failed\n");
  if (!body || body[1] != mcc_GetCurrentSlotChannel()) {
    WLAN_LOG(WLAN_MODULE_SLM, 3, "Update is for non active channel. So don't update HW registers\n");
    return;
  }
  Common_SetCoexRegBit(body[0]);
}

void Common_SetStaModeBit(const uint32_t* value) {
  if (*value) {
    WLAN_Util_RegSetBits(0xfb080920, 1u << 19);
  } else {
    WLAN_Util_RegClearBits(0xfb080920, 1u << 19);
  }
}

// --- Message 0x10A ------------------------------------------------------------------------
uint32_t slmHalFwMsgReqHandler(void* msg, uint32_t length, uint8_t*) {
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  const uint16_t sub = hal_bytes::ld16(m + 10);
  const uint8_t* body = m + 12;
  // The bytes of the body each sub-command reads.
  const uint32_t need = sub == 6 ? 4 : sub == 7 ? 68 : sub == 8 ? 2 : 0;
  if (length < 12 + need) return SLM_STATUS_BAD_PARAM;
  if (sub == 6) Common_TxQueueUpdate(body);
  if (sub == 7) Common_UpdateEdcaParams(body);
  if (sub == 8) Common_UpdateCoexParams(body);
  return 0;
}
