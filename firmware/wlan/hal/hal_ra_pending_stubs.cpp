// Temporary versions of rate adaptation's callees
// (see hal_ra_pending_stubs.h).
#include "hal_ra_pending_stubs.h"

pending_ra_record pending_ra_calls;
pending_ra_controls pending_ra_steer = {0};
volatile uint32_t gWlanSubsysShutdown;

uint32_t slmCreateRmcastAckTemplate(uint8_t xmitterStaIdx, uint8_t rateSelector, uint8_t slot) {
  ++pending_ra_calls.ack_templates;
  const uint32_t a[3] = {xmitterStaIdx, rateSelector, slot};
  for (int i = 0; i < 3; ++i) pending_ra_calls.ack_template[i] = a[i];
  return pending_ra_steer.ack_template_status;
}
