// Entries that the scan, channel-switch and statistics handlers call and that later
// issues build (power save, the scan engine): each temporary
// version records its call and answers what the test set.
#pragma once

#include <cstdint>

struct tHalMacContext;


// The probe-response template's element search and its stored result (link-manager
// interface): the status answers the host.
uint32_t halFW_FindIe(tHalMacContext* pMac, const uint8_t* elements, uint32_t length, uint32_t* found);
void halFW_SetProbeRspTemplateInfo(tHalMacContext* pMac, uint8_t bssIdx, const uint8_t* bitmap, uint32_t found);

struct pending_chmove_record {
  uint32_t pre_beacon_starts;
  uint32_t find_ies, last_find_ie_length, template_infos, last_template_bss;
};
extern pending_chmove_record pending_chmove_calls;
struct pending_chmove_controls {
  uint32_t find_ie_status;        // halFW_FindIe's status
};
extern pending_chmove_controls pending_chmove_steer;
