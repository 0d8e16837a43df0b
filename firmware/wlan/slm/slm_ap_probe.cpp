// Probe requests to a SoftAP answered in the firmware from the host's probe-response
// template: the request is copied off its work queue, checked, and every BSS that
// must answer sends the template with the requester as destination, the TSF as
// timestamp and its own station as transmitter; requests the host must see go to it
// unchanged on work queue 24.
#include <cstring>

#include "hal_core.h"
#include "hal_internal.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_links.h"
#include "slm_ap.h"
#include "slm_common.h"
#include "slm_tx.h"
#include "wlan_log.h"

namespace {
constexpr char kLogSource[] = "slm_ap_probe.cpp";
using hal_bytes::ld32;
using hal_bytes::st32;


// Byte `at` of an image held in big-endian words.
uint8_t get_byte(const uint8_t* img, uint32_t at) { return img[(at & ~3u) + 3 - (at & 3)]; }
void put_byte(uint8_t* img, uint32_t at, uint8_t v) { img[(at & ~3u) + 3 - (at & 3)] = v; }
}  // namespace

uint32_t ApProbe_IsWpsIe(const uint8_t* ie) {
  return ie[0] == 221 && ie[1] >= 4 && ie[2] == 0x00 && ie[3] == 0x50 && ie[4] == 0xf2 && ie[5] == 4 ? 1 : 0;
}

uint32_t ApProbe_ParseProbeReq(const uint8_t* body, uint16_t len, uint8_t* ssid, uint8_t* ssidLen, uint8_t* wpsFound) {
  *wpsFound = 0;
  if (len < 2 || body[0] != 0 || 2u + body[1] > len) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "AP probe : SSID is missing ");
    return 24;
  }
  if (body[1] > 32) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "AP probe : SSID length %d is invalid", body[1]);
    return 24;
  }
  *ssidLen = body[1];
  std::memcpy(ssid, body + 2, body[1]);
  ssid[body[1]] = 0;
  uint16_t remaining = static_cast<uint16_t>(len - 2 - body[1]);
  const uint8_t* p = body + 2 + body[1];
  if (remaining < 2 || p[0] != 1 || 2u + p[1] > remaining) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "AP probe : supported rate IE is missing usBufLen %d *pBuf %d", remaining,
             remaining ? p[0] : 0);
    return 24;
  }
  while (remaining) {
    if (remaining < 2 || 2u + p[1] > remaining) {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "AP probe : probe req body is corrupted ");
      return 24;
    }
    // The OUI test reads six bytes: an element shorter than that is no WPS element.
    if (!*wpsFound && p[1] >= 4) *wpsFound = static_cast<uint8_t>(ApProbe_IsWpsIe(p));
    remaining = static_cast<uint16_t>(remaining - 2 - p[1]);
    p += 2 + p[1];
  }
  return 0;
}

void ApProbe_SendProbeRsp(uint8_t bssIdx, const uint8_t* ta) {
  uint8_t* t = bssIdx < 2 ? gApCtx.bss[bssIdx].probeRspTemplate : nullptr;
  if (!t) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "No Template prepared by Host return from here do not send probe response");
    return;
  }
  const uint32_t len = ld32(t);
  if (len < 76 || len > 2048) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Invalid length %d return from here do not send probe response", len);
    return;
  }
  uint8_t* img = t + 4;
  const uint32_t word3 = ld32(img + 12);
  const uint32_t hdr = word3 >> 16 & 0xff, data = word3 >> 7 & 0x1ff;
  // The header (behind the BD words written below) and the timestamp must lie inside
  // the frame the template holds.
  if (hdr < 24 || hdr + 24 > len || data < hdr + 24 || data + 8 > len) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Invalid length %d return from here do not send probe response", len);
    return;
  }
  for (uint32_t i = 0; i < 6; ++i) put_byte(img, hdr + 4 + i, ta[i]);
  const uint64_t tsf = ApBeacon_ReadTsf1();
  for (uint32_t i = 0; i < 8; ++i) put_byte(img, data + i, static_cast<uint8_t>(tsf >> (8 * i)));
  st32(img + 20, (ld32(img + 20) & ~(0x1fu << 7)) | 10u << 7);
  st32(img, ld32(img) & ~(1u << 5));
  img[22] = hal_table::g_bss[bssIdx].selfStaIdx;
  if (PwrSaveUtility_ConvertMem2BDPDU) PwrSaveUtility_ConvertMem2BDPDU(img, len, AP_PROBE_RSP_WQ);
}

uint32_t ApProbe_ProbeReqHandler(uint32_t, uint32_t, uint32_t wq) {
  // The buffer lies in chip memory: the DXE copies into it.
  uint8_t* buf = gApCtx.probeBuffer;
  if (!buf || !PwrSaveUtility_ConvertBDPDU2Mem || PwrSaveUtility_ConvertBDPDU2Mem(buf, wq) != 0) return 0;
  const uint32_t word3 = ld32(buf + 12);
  const uint32_t data = word3 >> 7 & 0x1ff, hdr = word3 >> 16 & 0xff, hdrLen = word3 >> 24;
  const uint32_t mpdu = ld32(buf + 16) >> 16;
  const uint32_t frameLen = hdr + mpdu;
  // Every offset comes from the receive hardware: all of it must lie inside the buffer.
  if (hdr < 24 || hdrLen < 16 || mpdu < hdrLen || frameLen > AP_PROBE_BUF || data < hdr + hdrLen ||
      data + (mpdu - hdrLen) > AP_PROBE_BUF)
    return 0;
  const uint16_t bodyLen = static_cast<uint16_t>(mpdu - hdrLen);
  // The words are swapped from the word holding the first body byte.
  const uint32_t swapFrom = data & ~3u, swapLen = data + bodyLen - swapFrom;
  slmCommonSwapWords(buf + swapFrom, swapLen);
  uint8_t ssid[33], ssidLen = 0, wps = 0;
  const uint32_t pr = ApProbe_ParseProbeReq(buf + data, bodyLen, ssid, &ssidLen, &wps);
  if (pr != 0) return 0;
  if (!gApCtx.probeOffload || ((gApCtx.probeFlags & 1u << 2) && wps)) {
    slmCommonSwapWords(buf + swapFrom, swapLen);
    if (PwrSaveUtility_ConvertMem2BDPDU) PwrSaveUtility_ConvertMem2BDPDU(buf, frameLen, AP_PROBE_HOST_WQ);
    return 0;
  }
  uint8_t ta[6];
  for (uint32_t i = 0; i < 6; ++i) ta[i] = get_byte(buf, hdr + 10 + i);
  const bool ibssAllowed = (ld32(buf) & 1u << 18) != 0;
  tHalMacContext* pMac = halGetMacContext();
  for (uint8_t b = 0; b < 2; ++b) {
    if (!hal_table::bss_valid(pMac, b)) continue;
    const tHalBssEntry& e = hal_table::g_bss[b];
    const uint8_t role = e.systemRole;
    if (!(role == 1 || role == 4 || role == 5 || (role == 2 && ibssAllowed))) continue;
    const uint8_t ownLen = e.ssid[0] > 32 ? 32 : e.ssid[0];
    const bool matched = ssidLen && ssidLen == ownLen && std::memcmp(ssid, e.ssid + 1, ssidLen) == 0;
    if (ssidLen && !matched) continue;
    if ((e.flags & 2) && !matched) continue;
    ApProbe_SendProbeRsp(b, ta);
  }
  return 0;
}
