// Helpers the vdev layer's files share: unaligned little-endian words of WMI
// records, addresses in the host's two-word form, a command's TLV record and
// whether both sides support 802.11ac.
#pragma once

#include <cstdint>
#include <cstring>

#include "hal_feat_caps.h"
#include "wmi_tlv.h"

namespace wmi_vdev_internal {

inline uint32_t ld32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void st32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
// An address from its two words: bytes 0-3 in the first, 4-5 in the second.
inline void mac_from_words(uint8_t* mac, uint32_t lo, uint32_t hi) {
  st32(mac, lo);
  mac[4] = static_cast<uint8_t>(hi);
  mac[5] = static_cast<uint8_t>(hi >> 8);
}
// The i-th record of a padded TLV array (null when the array is).
inline const uint8_t* fixed_of(WmiTlvParamInfo* tlvs, uint32_t i) {
  return tlvs ? static_cast<const uint8_t*>(tlvs[i].tlv_ptr) : nullptr;
}
// Feature 2 (802.11ac) on the host's side and the firmware's.
inline bool ac_both(void) { return halMsg_GetHostWlanFeatCaps(2) && halMsg_GetFwWlanFeatCaps(2); }

}  // namespace wmi_vdev_internal
