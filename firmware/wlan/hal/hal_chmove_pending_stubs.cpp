// Temporary versions of the neighbours of the scan, channel-switch and statistics
// handlers (hal_chmove_pending_stubs.h).
#include "hal_chmove_pending_stubs.h"

#include "hal_context.h"

pending_chmove_record pending_chmove_calls;
pending_chmove_controls pending_chmove_steer;

namespace {
struct Held {
  tHalScanPsCallback callback;
  void* msg;
} g_held;
}  // namespace

uint32_t wlanPower_ScanRequest(tHalMacContext*, tHalScanPsCallback callback, void* msg, uint32_t* pending) {
  ++pending_chmove_calls.scan_requests;
  *pending = 0;
  if (pending_chmove_steer.scan_request_result != 0) return pending_chmove_steer.scan_request_result;
  if (pending_chmove_steer.scan_request_pending) {
    if (g_held.msg) return 5;  // one answer outstanding at a time
    *pending = 1;
    g_held = {callback, msg};
  }
  return 0;
}

void pending_chmove_release(uint32_t status) {
  Held h = g_held;
  g_held = {};
  if (h.callback) h.callback(halGetMacContext(), status, h.msg);
}

uint32_t pending_chmove_held(void) { return g_held.msg ? 1 : 0; }


uint32_t slmCommonGetBssBcnMissCount(uint8_t bssIdx) { return bssIdx < 2 ? pending_chmove_steer.bcn_miss[bssIdx] : 0; }
void ChipInfo_SetSubsysWord(uint32_t index, uint32_t word) {
  if (index < 8) pending_chmove_calls.subsys_words[index] = word;
}
void ApBeacon_ReprogramBeaconTimer(void) { ++pending_chmove_calls.beacon_timer_reprograms; }
void slmApBeaconTemplateUpdated(uint8_t bssIdx) {
  ++pending_chmove_calls.beacon_template_updates;
  pending_chmove_calls.last_beacon_bss = bssIdx;
}
uint32_t halFW_FindIe(tHalMacContext*, const uint8_t*, uint32_t length, uint32_t* found) {
  ++pending_chmove_calls.find_ies;
  pending_chmove_calls.last_find_ie_length = length;
  *found = 0;
  return pending_chmove_steer.find_ie_status;
}
void halFW_SetProbeRspTemplateInfo(tHalMacContext*, uint8_t bssIdx, const uint8_t*, uint32_t) {
  ++pending_chmove_calls.template_infos;
  pending_chmove_calls.last_template_bss = bssIdx;
}
