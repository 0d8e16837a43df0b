// HTT messages to the host: the payload rides in one buffer descriptor taken from
// the buffer manager's free list and pushed to the host's work queue.
#include <cstring>

#include "slm_tx.h"
#include "hal_bmu.h"
#include "wmi_callees.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"
#include "wmi_msg.h"
#include "wmi_vdev.h"

namespace {
constexpr const char* kLogSource = "wmi_htt_msg_interface";
constexpr uint32_t kErr = 2;
constexpr uint32_t kHttPeerTxReady = 7;
constexpr uint32_t kHostQueue = 4;
constexpr uint32_t kTraceAlloc = 44, kTracePush = 0, kTraceNoBd = 0xdead;
}  // namespace

uint32_t WLANWMI_HttDrops;

uint32_t WLANWMI_SendHTTMessage(tHalMacContext* pMac, const void* payload, uint32_t len) {
  const char* fn = "WLANWMI_SendHTTMessage";
  if (pMac == nullptr) {
    WMI_LOG(kErr, "%s] Invalid pMac handle", fn);
    return 1;
  }
  if (len == 0 || payload == nullptr) {
    WMI_LOG(kErr, "%s] Attempting to send Zero Length payload", fn);
    return 1;
  }
  if (len > WMI_HTT_MAX_PAYLOAD) {
    WMI_LOG(kErr, "%s] Payload Length more than one BD size. Payload_Length=%d", fn, len);
    return 1;
  }
  if (static_cast<const uint8_t*>(payload)[0] == kHttPeerTxReady) wmi_filter_peer_tx_ready(pMac, payload, len);
  uint32_t bd = WLAN_Util_RegRead(WMI_BMU_FREE_BD_POP);
  halBmu_TraceCommand(fn, __LINE__, kTraceAlloc, bd ? bd : kTraceNoBd, kHostQueue);
  uint32_t address = Common_BdIdxToAddr(bd);
  if (bd == 0 || address == 0) {
    // No descriptor free: the message is lost, and the caller told so.
    ++WLANWMI_HttDrops;
    WMI_LOG(kErr, "%s] No free BD, HTT message dropped (%d so far)", fn, WLANWMI_HttDrops);
    return 1;
  }
  uint8_t d[WMI_BD_SIZE] = {};
  d[0] = 1u << 3;
  uint32_t w12 = 76u << 7;
  std::memcpy(d + 12, &w12, 4);
  d[14] = 76;
  d[16] = 1u << 1;
  d[18] = static_cast<uint8_t>(len);
  d[19] = static_cast<uint8_t>(len >> 8);
  std::memcpy(d + WMI_HTT_PAYLOAD_OFFSET, payload, len);
  // The descriptor is written whole to memory (the cache is cleaned behind it) and
  // only then queued to the host.
  palWriteDeviceMemory(address, d, WMI_BD_SIZE);
  halBmu_TraceCommand(fn, __LINE__, kTracePush, bd, kHostQueue);
  WLAN_Util_RegWrite(WMI_BMU_HOST_QUEUE_PUSH, bd);
  return 0;
}
