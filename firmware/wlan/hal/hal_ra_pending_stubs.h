// Temporary versions of rate adaptation's callees whose own work is not built yet (the
// shutdown word, the acknowledgement template). Each records its call in
// `pending_ra_calls` and answers what a test steers in `pending_ra_steer`.
#pragma once

#include <cstdint>

struct tHalMacContext;

// The WLAN subsystem's shutdown word (non-zero while WLAN goes down).
extern volatile uint32_t gWlanSubsysShutdown;
inline bool ra_WlanShutdownFlag() { return gWlanSubsysShutdown != 0; }

// The link manager's acknowledgement template of a reliable-multicast leader slot
// (declared in hal_lbp.h).
uint32_t slmCreateRmcastAckTemplate(uint8_t xmitterStaIdx, uint8_t rateSelector, uint8_t slot);

struct pending_ra_record {
  uint32_t ack_templates, ack_template[3];  // xmitter station, rate selector, slot
};
struct pending_ra_controls {
  uint32_t ack_template_status;  // slmCreateRmcastAckTemplate
};
extern pending_ra_record pending_ra_calls;
extern pending_ra_controls pending_ra_steer;
