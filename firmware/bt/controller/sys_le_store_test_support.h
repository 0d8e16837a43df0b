// Test side: fills the content-filter tables as the vendor filter commands do,
// for tests and benchmarks that hand packets to the report path directly. Run
// on the firmware's test task.
#pragma once

#include <cstdint>
#include <cstring>

#include "sys_le_store.h"

namespace le_store_test {

// Deliveries as the host names them.
constexpr uint8_t kImmediate = 0, kOnFound = 1, kBatched = 2;

// A filter-parameter entry; the command buffer the vendor command carries.
inline uint8_t add_filter(uint8_t delivery, uint8_t index, uint8_t features, uint8_t list_logic, uint8_t logic,
                          int8_t rssi, uint8_t sightings = 0, uint16_t window_ms = 0, uint16_t loss_ms = 0) {
  uint8_t c[19] = {0x57, 0xFD, 16, 1, 0, index, features, 0, list_logic, 0, logic, static_cast<uint8_t>(rssi),
                   delivery, static_cast<uint8_t>(window_ms), static_cast<uint8_t>(window_ms >> 8), sightings,
                   0x81, static_cast<uint8_t>(loss_ms), static_cast<uint8_t>(loss_ms >> 8)};
  return SYS_AdvFilterAdd(&SYS_advFilters.filters, c);
}
// The tables emptied and the tracking table made (the enable's part).
inline void reset_filters() {
  SYS_AdvFiltersReset();
  SYS_TrackCreate();
  SYS_TrackClearAll();
}
inline uint8_t add_uuid16(SYS_AdvPatternList& list, uint8_t index, uint16_t uuid, uint8_t ad_type = 0x03) {
  const uint8_t v[2] = {static_cast<uint8_t>(uuid), static_cast<uint8_t>(uuid >> 8)};
  return SYS_AdvUuidAdd(&list, ad_type, v, index);
}
inline uint8_t add_uuid128(SYS_AdvPatternList& list, uint8_t index, const uint8_t* uuid) {
  return SYS_AdvUuidAdd(&list, 0x07, uuid, index);
}
inline uint8_t add_name(uint8_t index, const char* name) {
  return SYS_AdvDataAdd(&SYS_advFilters.name, 5, reinterpret_cast<const uint8_t*>(name),
                        static_cast<uint32_t>(std::strlen(name)), index);
}
// Data and mask of the same length.
inline uint8_t add_masked(SYS_AdvDataList& list, uint8_t kind, uint8_t index, const uint8_t* data,
                          const uint8_t* mask, uint32_t n) {
  uint8_t both[58] = {};
  std::memcpy(both, data, n);
  std::memcpy(both + n, mask, n);
  return SYS_AdvDataAdd(&list, static_cast<uint8_t>(kind | 0x80), both, 2 * n, index);
}

}  // namespace le_store_test
