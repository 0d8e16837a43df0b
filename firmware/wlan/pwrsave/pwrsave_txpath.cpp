// The TX descriptor of the offloads' own frames and the word swap of frame buffers.
#include "pwrsave_txpath.h"

#include <cstring>
#include <utility>

#include "cli_log.h"
#include "err.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_dpu.h"
#include "hal_table.h"
#include "hal_table_entries.h"

namespace {

constexpr char kLogSource[] = "pwrsave_txpath.cpp";
constexpr uint32_t kLog = 4;
constexpr uint32_t kFrameMax = 2048;

void set_bits(uint8_t* b, uint32_t word, uint32_t shift, uint32_t width, uint32_t value) {
  uint32_t w;
  std::memcpy(&w, b + 4 * word, 4);
  const uint32_t mask = ((1u << width) - 1) << shift;
  w = (w & ~mask) | (value << shift & mask);
  std::memcpy(b + 4 * word, &w, 4);
}

}  // namespace

void PwrSave_PrepareTxBd(uint8_t* bd, const uint8_t* opt, tHalStaEntry* sta) {
  if (!bd || !opt || !sta || !(sta->flags & 1)) {
    cliLogPrintf(kLog, 1, "\n Invalid STA!!!\n");
    return;
  }
  std::memset(bd, 0, PWRSAVE_TXBD_HDR_OFFSET);
  bd[3] = 25;
  set_bits(bd, 0, 3, 2, 0);
  set_bits(bd, 4, 12, 2, 1);
  set_bits(bd, 4, 8, 4, 0);
  set_bits(bd, 5, 7, 5, 8);
  set_bits(bd, 5, 12, 2, 1);
  const uint8_t flags = opt[0];
  const bool qos = flags & PWRSAVE_TXBD_QOS;
  if (qos) {
    set_bits(bd, 4, 8, 4, 0);
    set_bits(bd, 4, 12, 2, 2);
    set_bits(bd, 5, 7, 5, 0);
  }
  if (flags & PWRSAVE_TXBD_QUEUE) set_bits(bd, 5, 7, 5, opt[4]);
  if (flags & PWRSAVE_TXBD_NO_OPT1) set_bits(bd, 4, 12, 2, 0);
  if (flags & PWRSAVE_TXBD_OPT2) set_bits(bd, 5, 12, 2, opt[5]);
  if (flags & PWRSAVE_TXBD_TID) set_bits(bd, 4, 8, 4, opt[6]);
  if (flags & PWRSAVE_TXBD_ENCRYPT) {
    uint8_t signature = 0;
    halDpu_GetSignature(halGetMacContext(), sta->dpuIdx, &signature);
    set_bits(bd, 0, 21, 3, signature);
    set_bits(bd, 0, 3, 1, 0);
    bd[23] = sta->dpuIdx;
  }
  const uint32_t hdrLen = qos ? 26 : 24;
  const uint32_t payload = static_cast<uint32_t>(opt[8] | opt[9] << 8);
  bd[14] = PWRSAVE_TXBD_HDR_OFFSET;
  bd[15] = static_cast<uint8_t>(hdrLen);
  set_bits(bd, 4, 16, 16, payload + hdrLen);
  // A QoS frame's body starts 2 bytes after its 26-byte header, on a word boundary.
  set_bits(bd, 3, 7, 9, PWRSAVE_TXBD_HDR_OFFSET + hdrLen + (qos ? 2 : 0));
  const tHalBssEntry* bss = sta->bssIdx < HAL_NUM_BSSID ? halBssTableGetBssInfo(sta->bssIdx) : nullptr;
  bd[22] = bss ? bss->peerStaIdx : 0;
}

void PwrSaveUtility_SwapWords(void* buf, uint32_t len) {
  const uint32_t n = (len + 3) & ~3u;
  if (n > kFrameMax) ERR_FATAL_FILE(kLogSource, "Invalid length %d", n, 0, 0);
  auto* b = static_cast<uint8_t*>(buf);
  for (uint32_t i = 0; i < n; i += 4) {
    std::swap(b[i], b[i + 3]);
    std::swap(b[i + 1], b[i + 2]);
  }
}
