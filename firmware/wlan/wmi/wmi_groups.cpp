// What the handler-group files share: zeroed request buffers, the hand-over to a HAL
// step through the request tap, and a command's records.
#include "wmi_groups.h"

#include <cstring>

#include "wlan_pal.h"
#include "wmi_vdev.h"

namespace wmi_groups {

uint8_t* alloc_zeroed(uint32_t len) {
  void* m = nullptr;
  if (palAllocateCommandBuff(&m, len) != 0 || m == nullptr) return nullptr;
  std::memset(m, 0, len);
  return static_cast<uint8_t*>(m);
}

uint32_t to_hal(const char* name, uint32_t (*step)(tHalMacContext*, void*, uint32_t), tHalMacContext* pMac,
                uint8_t* msg, uint32_t len) {
  WLANWMI_TapHalRequest(name, msg, len);
  return step(pMac, msg, len);
}

const uint8_t* fixed(WmiTlvParamInfo* tlvs, uint32_t i) {
  return tlvs ? static_cast<const uint8_t*>(tlvs[i].tlv_ptr) : nullptr;
}

const uint8_t* byte_array(WmiTlvParamInfo* tlvs, uint32_t i, uint32_t* len) {
  const uint8_t* p = fixed(tlvs, i);
  *len = p ? tlvs[i].num_elements : 0;
  return p;
}

}  // namespace wmi_groups
