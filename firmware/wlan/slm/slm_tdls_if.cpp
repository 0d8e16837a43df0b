// The HAL's TDLS command (0x13D): link established, link torn down, off-channel switch.
#include <cstring>
#include <initializer_list>

#include "slm_callees.h"
#include "slm_tdls.h"
#include "slm_tdls_util.h"
#include "wlan_log.h"

// Takes the HAL's TDLS command, checks that its body is long enough for its type and passes it to
// the link set-up, tear-down or channel-switch handler. Set-up resets the peer's record in
// gSlmTdlsStaPriv, the per-station state shared by the TDLS code, and then starts peer U-APSD and
// off-channel support where they are configured. Tear-down undoes both. Refused commands return
// 25.
slmTdlsStaPrivInfo gSlmTdlsStaPriv[SLM_TDLS_STAS];

namespace {

constexpr char kLogSource[] = "slm_tdls_if.cpp";
constexpr uint32_t kBody = 12;
constexpr uint32_t kStaField = 10;  // the station index in the body (u16)

uint16_t ld16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The body bytes each command type reads.
uint32_t body_needed(uint16_t type) { return type == 1 ? 145 : type == 2 ? 12 : type == 3 ? 16 : 0; }

}  // namespace

void slmTdlsStopAllTimers(slmTdlsStaPrivInfo& r) {
  for (CorexTimer* t : {&r.inactivityTimer, &r.ptiWindowTimer, &r.ptrTimer, &r.tdlsChannelSwitchTimer,
                        &r.tdlsChannelSwitchResponseTimer, &r.tdlsChannelSwitchTimeoutTimer,
                        &r.tdlsReturnToBaseChannelTimer})
    CorexTimer_Stop(t);
  r.ptiTimerRunning = 0;
}

uint32_t slmTdlsCmdMsgHandler(void* msg, uint32_t length, uint8_t* freeFlag) {
  *freeFlag = 1;
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  // This test comes first because the header fields are read next and `length - kBody` is
  // unsigned: a length of 8 would otherwise wrap to a huge body size.
  if (length < kBody) return 25;
  const uint16_t type = ld16(m + 10);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "[SLM]: %s: TdlsCmd(sn=%d): type=%d(len=%d)\n", __func__, ld16(m + 8), type,
           ld16(m + 4));
  const uint32_t need = body_needed(type);
  if (need == 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "[SLM]: %s:pTdlsCmdMsg->tdlsCmdType: %x", __func__, type);
    return 0;
  }
  // A body shorter than the fields its type reads is refused before any is read.
  if (length - kBody < need) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "[SLM]: %s: short TDLS command type %d len %d", __func__, type, length);
    return 25;
  }
  const uint8_t* body = m + kBody;
  const uint32_t bodyLen = length - kBody;
  if (type == 1) return slmTdlsLinkEstablishMsgHandler(body, bodyLen);
  if (type == 2) return slmTdlsLinkTeardownMsgHandler(body, bodyLen);
  return slmTdlsOffChannelSwitchReqMsgHandler(body, bodyLen);
}

uint32_t slmTdlsLinkEstablishMsgHandler(const uint8_t* body, uint32_t len) {
  const uint16_t sta = ld16(body + kStaField);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "[SLM]: %s:                staIdx=%d bufferStaCapable:%d PuapsdMask:%x\n", __func__,
           sta, gSlmTdlsSysCfg.bufferStaCapable, gSlmTdlsSysCfg.tdlsPuapsdMask);
  if (sta >= SLM_TDLS_STAS) return 25;
  slmTdlsStopAllTimers(gSlmTdlsStaPriv[sta]);  // each leaves the timer list before the clear
  gSlmTdlsStaPriv[sta] = slmTdlsStaPrivInfo{};
  // Timer handlers are handed nothing but the record, so the index must be restored after the
  // clear for them to find their station.
  gSlmTdlsStaPriv[sta].staIdx = static_cast<uint8_t>(sta);
  if (gSlmTdlsSysCfg.bufferStaCapable || gSlmTdlsSysCfg.tdlsPuapsdMask)
    slmTdlsPuapsdInit(static_cast<uint8_t>(sta));
  // Both sides have to agree: this device must be capable and the peer's support byte non-zero.
  // The lists are stored before the off-channel set-up runs.
  if (halTdls.offChannelCapable && body[12] != 0) {
    slmUpdateTdlsStaPrivInfo(body, len);
    slmTdlsOffChannelInit(static_cast<uint8_t>(sta));
  }
  return 0;
}

uint32_t slmTdlsLinkTeardownMsgHandler(const uint8_t* body, uint32_t) {
  const uint16_t sta = ld16(body + kStaField);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "[SLM]: %s:                     staIdx=%d\n", __func__, sta);
  if (sta >= SLM_TDLS_STAS) return 25;
  // Peer U-APSD goes first, because slmTdlsOffChannelDeinit asks whether a peer still runs it
  // before giving up the firmware's place in the data path.
  if (gSlmTdlsSysCfg.bufferStaCapable || gSlmTdlsSysCfg.tdlsPuapsdMask)
    slmTdlsPuapsdDeinit(static_cast<uint8_t>(sta));
  slmTdlsOffChannelDeinit(static_cast<uint8_t>(sta));
  return 0;
}
