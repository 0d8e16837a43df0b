// The factory-test command (one production-test message to the PHY's dispatcher and
// its answer back to the host) and the NAN command and event writer.
#include <cstring>

#include "hal_context.h"
#include "ptt.h"
#include "wconn_util.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wmi_groups.h"
#include "wmi_msg.h"
#include "wmi_vdev_internal.h"

using namespace wmi_groups;
using wmi_vdev_internal::st32;

namespace {
constexpr uint32_t kErr = 2;
constexpr uint32_t kTrace = 4;
constexpr uint32_t kFtmEvent = 0x1d009;
constexpr uint32_t kNanEvent = 0x28001;

// Built byte by byte, low byte first, so p needs no alignment: 0x34, 0x12 gives 0x1234.
uint32_t u16_at(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }
}  // namespace

uint32_t WCONN_Util_CmdBuffAvailable(uint32_t size) { return WCONN_Util_IsBufferAvailable(size) ? 1 : 0; }

// The length sent is the one the message itself holds at bytes 2-3 after dispatch, not the size of
// the host's command.
uint32_t WLANWMI_FtmSendResponse(tHalMacContext* pMac, const uint8_t* msg) {
  constexpr const char* kLogSource = "wmi_ftm_handler";
  const uint32_t L = u16_at(msg + 2);
  // The answer lies in the production-test area: a longer length cannot be sent.
  if (L > PTT_MSG_BYTES) {
    WMI_LOG(kErr, "FTM answer length %d beyond the message area", L);
    return 1;
  }
  // 12 bytes of headers, then the answer's room: L rounded down to whole words plus one more word.
  // That holds any L with one to four zero bytes behind it; L = 9 gives 24 bytes, 12 of them room.
  const uint32_t size = (L & ~3u) + 16;
  uint8_t* e = alloc_zeroed(size);
  if (e == nullptr) {
    WMI_LOG(kErr, "Memory Allocation Failed!");
    return 1;
  }
  st32(e, 0x00370004);
  st32(e + 4, L);
  // Tag in the high half, byte count in the low half. The bound on L keeps the count from carrying
  // into the tag.
  st32(e + 8, 0x00110000 + ((L & ~3u) + 4));
  std::memcpy(e + 12, msg, L);
  const uint32_t r = WLANWMI_SendEvent(pMac, kFtmEvent, e, size);
  // alloc_zeroed draws on the command buffers, so the release goes through their own call and not
  // palFreeMemory.
  palFreeCommandBuff(e);
  return r;
}

uint32_t WLANWMI_FtmCommandHandler(tHalMacContext* pMac, WmiTlvParamInfo* tlvs, uint32_t) {
  constexpr const char* kLogSource = "wmi_ftm_handler";
  uint32_t have = 0;
  // byte_array takes a null tlvs and yields null and 0, so the null test can follow it.
  const uint8_t* data = byte_array(tlvs, 1, &have);
  if (tlvs == nullptr || have > PTT_MSG_BYTES) {
    WMI_LOG(kErr, "FTM message of %d bytes refused", have);
    return 1;
  }
  // The dispatcher reads and writes its whole area: the message goes into a zeroed one.
  uint8_t* area = nullptr;
  if (palAllocateMemory(reinterpret_cast<void**>(&area), PTT_MSG_BYTES) != 0 || area == nullptr) {
    WMI_LOG(kErr, "Memory Allocation Failed!");
    return 1;
  }
  std::memset(area, 0, PTT_MSG_BYTES);
  // An absent array is not refused: the dispatcher then gets an all-zero message.
  if (data != nullptr) std::memcpy(area, data, have);
  // The answer overwrites the request in the same area, which must therefore live until the
  // response is sent.
  pttProcessMsg(pMac, area);
  const uint32_t r = WLANWMI_FtmSendResponse(pMac, area);
  palFreeMemory(area);
  return r;
}

uint32_t WLANWMI_NANCommandHandler(tHalMacContext*, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t, uint8_t*) {
  constexpr const char* kLogSource = "wmi_nan_cmd_handler";
  WLAN_LOG(WLAN_MODULE_NAN, kTrace, "%s: WMI_NAN_CMDID= %d", "WLANWMI_NANCommandHandler", id);
  if (tlvs == nullptr) {
    WLAN_LOG(WLAN_MODULE_NAN, kErr, "%s: Sanity failed", "WLANWMI_NANCommandHandler");
    return 1;
  }
  if (id != 0x28001) WLAN_LOG(WLAN_MODULE_NAN, kErr, "%s Unknown CMD: %d", "WLANWMI_NANCommandHandler", id);
  return 0;
}

uint32_t WLANWMI_NANSendResponseToHost(const uint8_t* msg, uint32_t len) {
  constexpr const char* kLogSource = "wmi_nan_cmd_handler";
  constexpr const char* kFn = "WLANWMI_NANSendResponseToHost";
  // Rounds up to whole words: 5 gives 8. A len near the 32-bit limit wraps P to 0, so the test of
  // len has to stand before the first use of P.
  const uint32_t P = (len + 3) & ~3u;
  if (msg == nullptr || len > WCONN_UTIL_COMMAND_BUFF_MAX || !WCONN_Util_CmdBuffAvailable(P + 12)) {
    WLAN_LOG(WLAN_MODULE_NAN, kErr, "Enough mem NOT available to push to host. Drop the (FAW) NAN msg");
    return 1;
  }
  uint8_t* e = nullptr;
  if (palAllocateMemory(reinterpret_cast<void**>(&e), P + 12) != 0 || e == nullptr) {
    WLAN_LOG(WLAN_MODULE_NAN, kErr, "Memory Allocation Failed in %s!", kFn);
    return 1;
  }
  // Clears the padding too, so no old heap bytes reach the host behind a len that is not a
  // multiple of 4.
  std::memset(e, 0, P + 12);
  st32(e, 0x01020004);
  st32(e + 4, 12);
  st32(e + 8, 0x00110000 + P);
  if (palCopyMemory(e + 12, msg, len) != 0) {
    WLAN_LOG(WLAN_MODULE_NAN, kErr, "Memory copy failed in %s!", kFn);
    palFreeMemory(e);
    return 1;
  }
  // The shift binds before the mask: bytes 0x34, 0x12 give 0x123. Messages too short for a field
  // report 0 instead of being read past their end.
  const uint32_t msgId = len >= 2 ? u16_at(msg) >> 4 & 0xfff : 0;
  const uint32_t tran = len >= 8 ? u16_at(msg + 6) : 0;
  WLAN_LOG(WLAN_MODULE_NAN, kTrace, "%s: evt=0x%x,TranID=%d, data_len for whole event=%d, nan msg size = %d, msgID=%d",
           kFn, kNanEvent, tran, 12, P, msgId);
  const uint32_t r = WLANWMI_SendEvent(halGetMacContext(), kNanEvent, e, P + 12);
  WLAN_LOG(WLAN_MODULE_NAN, kTrace, "%s: WLANWMI_SendEventToHost returns %d", kFn, r);
  palFreeMemory(e);
  return r;
}
