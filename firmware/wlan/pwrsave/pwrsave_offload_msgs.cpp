// The link manager's handlers of the HAL's offload messages: wake patterns (0x118,
// 0x119), the ARP and NS answers (0x11A), the end of wake-on-WLAN (0x12E) and the
// group-key offload (0x12F, 0x130). Each checks the BSS and every length it reads.
#include <cstring>

#include "cli_log.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_bss.h"
#include "pwrsave_engine.h"
#include "pwrsave_offload.h"
#include "pwrsave_rxframes.h"
#include "slm_main.h"

namespace {

constexpr uint32_t kLog = CLI_LOG_MODULE_OFFLOAD;
constexpr uint32_t kOrdinaryPatterns = PWRSAVE_WOWL_MAGIC;  // slots 0-21
constexpr uint32_t kMaxCompared = 128;
constexpr uint16_t kGtkInfoRsp = 536;
constexpr uint32_t kGtkInfoRspLen = 48;

// The highest NS slot index the host used last (one for all BSSes).
uint8_t g_nsSlotIndex;

bool bss_ok(uint32_t bssIdx) { return bssIdx < SLM_NUM_BSS && hal_table::bss_valid(halGetMacContext(), bssIdx); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
bool in_use(const PwrSaveOffloadBss* o, uint32_t slot) { return (o->wowlActiveMask >> (8 + slot) & 1) != 0; }
uint32_t count_of(const PwrSaveOffloadBss* o) { return o->wowlActiveMask & 0xff; }
void set_count(PwrSaveOffloadBss* o, uint32_t n) { o->wowlActiveMask = (o->wowlActiveMask & ~0xffu) | (n & 0xff); }

// The pattern messages' BSS: 0 when usable, else 17 with the handler's log line.
uint32_t check_bss(uint8_t bssIdx, const char* handler) {
  if (bssIdx >= SLM_NUM_BSS) {
    cliLogPrintf(kLog, 2, "%s Invalid BssIdx %d\r\n", handler, bssIdx);
    return 17;
  }
  if (!bss_ok(bssIdx)) {
    cliLogPrintf(kLog, 2, "%s BssIdx %d not valid\r\n", handler, bssIdx);
    return 17;
  }
  return 0;
}

}  // namespace

uint32_t slmPsAddMatchPtrnMsgHandler(void* msg, uint32_t len, uint8_t* handled) {
  *handled = 1;
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  const uint8_t bssIdx = m[8];
  if (const uint32_t rc = check_bss(bssIdx, "slmPsAddMatchPtrnMsgHandler")) return rc;
  PwrSaveOffloadBss* o = PwrSave_GetOffloadBss(bssIdx);
  uint32_t remaining = len > 12 ? len - 12 : 0;
  const uint8_t* p = m + 12;
  for (uint32_t r = 0; r < m[9]; ++r) {
    if (remaining < 4) return 7;
    const uint8_t id = p[0], start = p[1], patternSize = p[2], maskSize = p[3];
    if (id != PWRSAVE_WOWL_MAGIC && count_of(o) >= kOrdinaryPatterns) return 20;
    if (static_cast<uint32_t>(patternSize) + maskSize > remaining - 4) return 7;
    const uint8_t* pattern = p + 4;
    const uint8_t* mask = pattern + patternSize;
    const uint32_t recordLen = 4u + patternSize + maskSize;
    // The slot: the magic packet's own, or the first free ordinary slot unless the id
    // is found stored before it.
    int slot = -1;
    bool stored = false;
    if (id == PWRSAVE_WOWL_MAGIC) {
      slot = PWRSAVE_WOWL_MAGIC;
      stored = in_use(o, slot);
    } else {
      for (uint32_t i = 0; i < kOrdinaryPatterns && slot < 0; ++i) {
        if (in_use(o, i)) {
          if (o->wowlPatterns[i][0] == id) stored = true, slot = static_cast<int>(i);
        } else {
          slot = static_cast<int>(i);
        }
      }
    }
    if (!stored && slot >= 0) {
      uint8_t* e = o->wowlPatterns[slot];
      e[0] = id;
      e[1] = start;
      uint32_t n = 0;
      for (uint32_t i = 0; i < patternSize && i / 8 < maskSize; ++i) {
        if (!(mask[i / 8] >> (i % 8) & 1)) continue;
        // More compared bytes than a slot holds: refused, the slot stays free.
        if (n == kMaxCompared) return 20;
        e[4 + n] = static_cast<uint8_t>(i);
        e[260 + n] = pattern[i];
        ++n;
      }
      e[2] = static_cast<uint8_t>(n);
      if (id != PWRSAVE_WOWL_MAGIC) set_count(o, count_of(o) + 1);
      o->wowlActiveMask |= 1u << (8 + slot);
    }
    p += recordLen;
    remaining -= recordLen;
  }
  return remaining ? 7 : 0;
}

uint32_t slmPsRemMatchPtrnMsgHandler(void* msg, uint32_t len, uint8_t* handled) {
  *handled = 1;
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  const uint8_t bssIdx = m[8];
  if (const uint32_t rc = check_bss(bssIdx, "slmPsRemMatchPtrnMsgHandler")) return rc;
  const uint32_t count = m[9];
  if (count > PWRSAVE_WOWL_MAGIC) return 20;
  if (12 + count > len) return 7;
  PwrSaveOffloadBss* o = PwrSave_GetOffloadBss(bssIdx);
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t id = m[12 + k];
    if (id == PWRSAVE_WOWL_MAGIC) {
      o->wowlActiveMask &= ~(1u << (8 + PWRSAVE_WOWL_MAGIC));
      continue;
    }
    for (uint32_t i = 0; i < kOrdinaryPatterns; ++i) {
      if (!in_use(o, i)) continue;
      cliLogPrintf(kLog, 3, "slmPsRemMatchPtrnMsgHandler: [%d] ucPtrnId=%x, aPtrnId=%x", static_cast<int>(i),
                   o->wowlPatterns[i][0], id);
      if (o->wowlPatterns[i][0] != id) continue;
      cliLogPrintf(kLog, 3, "slmPsRemMatchPtrnMsgHandler: Found pattern to remove!!");
      o->wowlActiveMask &= ~(1u << (8 + i));
      set_count(o, count_of(o) ? count_of(o) - 1 : 0);
      break;
    }
  }
  return 0;
}

uint32_t slmPsHostOffloadMsgHandler(void* msg, uint32_t, uint8_t* handled) {
  *handled = 1;
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  const uint8_t bssIdx = m[8];
  cliLogPrintf(kLog, 3, "HostOffloadMsgHdlr Bssidx: %d", bssIdx);
  PwrSaveOffloadBss* o = PwrSave_GetOffloadBss(bssIdx);
  PwrSaveBssPsInfo* ps = PwrSave_GetBssPsInfo(bssIdx);
  if (!o || !ps) return 0;
  const uint16_t type = le16(m + 12), enable = le16(m + 14);
  // The requested filter bits of a mode: 1 on, bit 1 drop broadcast, bit 2 drop multicast.
  auto enable_mode = [&](uint8_t* mode) {
    *mode = 1;
    if (enable & 2) {
      *mode = 3;
      ps->ucSwBcFilter = 1;
    }
    if (enable & 4) {
      *mode |= 4;
      ps->ucSwMcFilter = 1;
    }
  };
  auto disable_mode = [&](uint8_t* mode) {
    if (*mode & 2) ps->ucSwBcFilter = 0;
    if (*mode & 4) ps->ucSwMcFilter = 0;
    *mode = 0;
  };
  if (type == 0) {
    if (enable) {
      cliLogPrintf(kLog, 3, "ARP reply offload enabled, IP address: %d.%d.%d.%d\r\n", m[19], m[18], m[17], m[16]);
      // The address as the host sent it: a little-endian value, first octet on top.
      std::memcpy(&o->arpIpv4, m + 16, 4);
      enable_mode(&o->arpMode);
    } else {
      disable_mode(&o->arpMode);
      cliLogPrintf(kLog, 3, "ARP reply offload disabled\r\n");
    }
  } else if (type == 2) {
    const uint8_t slot = m[103];
    if (enable == 0) {
      if (slot < PWRSAVE_NS_SLOTS) {
        cliLogPrintf(kLog, 3, "Neighbor discovery offload slot %d disabled\r\n", slot);
        std::memset(o->nsSlots[slot], 0, PWRSAVE_NS_SLOT_LEN);
      } else {
        cliLogPrintf(kLog, 2, "Bad Slot index: %d ", slot);
      }
      bool anyValid = false;
      for (const auto& s : o->nsSlots) anyValid = anyValid || (s[70] & (PWRSAVE_NS_TARGET1 | PWRSAVE_NS_TARGET2));
      if (!anyValid) {
        disable_mode(&o->nsMode);
        cliLogPrintf(kLog, 3, "Neighbor discovery offload disabled\r\n");
      }
    } else if (enable == 1 || enable == 5) {
      cliLogPrintf(kLog, 3, "Neighbor discovery offload slot %d enabled", slot);
      enable_mode(&o->nsMode);
      if (slot >= PWRSAVE_NS_SLOTS) {
        cliLogPrintf(kLog, 2, "Bad Slot index: %d ", slot);
      } else {
        // Slot 0 after a longer list: the host starts a new list, and every slot of the
        // old one goes, the highest it used included (a stale slot would still answer).
        if (g_nsSlotIndex != 0 && slot == 0) {
          for (uint32_t i = 0; i <= g_nsSlotIndex && i < PWRSAVE_NS_SLOTS; ++i) {
            cliLogPrintf(kLog, 3, "Delete Slot index: %d privSlotIndex %d host slot index %d", static_cast<int>(i),
                         g_nsSlotIndex, slot);
            std::memset(o->nsSlots[i], 0, PWRSAVE_NS_SLOT_LEN);
          }
        }
        g_nsSlotIndex = slot;
        uint8_t* s = o->nsSlots[slot];
        std::memcpy(s, m + 32, 16);
        std::memcpy(s + 16, m + 48, 16);
        std::memcpy(s + 32, m + 64, 16);
        std::memcpy(s + 48, m + 80, 16);
        std::memcpy(s + 64, m + 96, 6);
        s[70] = m[102] & 7;
      }
    }
  }
  PwrSave_OffloadUpdateRouting(bssIdx);
  return 0;
}

uint32_t slmPsExitWowlMsgHandler(void* msg, uint32_t, uint8_t* handled) {
  *handled = 1;
  PwrSave_ClearWakeIndication(static_cast<const uint8_t*>(msg)[8]);
  return 0;
}

uint32_t slmPsGtkOffloadMsgHandler(void* msg, uint32_t, uint8_t* handled) {
  *handled = 1;
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  PwrSave_GtkOffloadConfigure(m + 8, m[56]);
  return 0;
}

uint32_t slmPsGtkOffloadGetInfoMsgHandler(void* msg, uint32_t, uint8_t* handled) {
  *handled = 1;
  const uint8_t bssIdx = static_cast<const uint8_t*>(msg)[8];
  uint8_t rsp[kGtkInfoRspLen] = {};
  rsp[0] = static_cast<uint8_t>(kGtkInfoRsp);
  rsp[1] = static_cast<uint8_t>(kGtkInfoRsp >> 8);
  rsp[2] = static_cast<uint8_t>(kGtkInfoRspLen);
  if (const uint32_t rc = PwrSave_GtkOffloadGetInfo(rsp + 8, bssIdx)) return rc;
  rsp[40] = bssIdx;  // the answer's BSS, after the statistics
  return slmSendMsgToHal(rsp, kGtkInfoRspLen, 0, 1);
}
