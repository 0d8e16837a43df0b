// Temporary versions of the neighbours of the scan, channel-switch and statistics
// handlers (hal_chmove_pending_stubs.h).
#include "hal_chmove_pending_stubs.h"

#include "hal_context.h"

pending_chmove_record pending_chmove_calls;
pending_chmove_controls pending_chmove_steer;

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
