/*
 * Cuts an NV image into fragment sizes, then builds one little-endian message per size, its
 * 16-byte header followed by the data. The two functions meet only in the size list, so a caller
 * can also pass sizes of its own.
 */
#include "peer_nv_download.h"

#include <cstring>

namespace sim {

namespace {

constexpr uint16_t kHalDownloadNvReq = 55;
constexpr uint32_t kCtrlNvDownloadReq = 0x01000002;
constexpr uint32_t kHeader = 16;

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<uint32_t> nv_fragment_sizes(uint32_t image_bytes, uint32_t max_data) {
  std::vector<uint32_t> sizes;
  // The sizes.empty() test gives an empty image one fragment of size 0. An image of 2500 bytes
  // with max_data 1000 gives 1000, 1000 and 500.
  for (uint32_t at = 0; at < image_bytes || sizes.empty(); at += max_data)
    sizes.push_back(image_bytes - at < max_data ? image_bytes - at : max_data);
  return sizes;
}

std::vector<std::vector<uint8_t>> nv_download_messages(const std::vector<uint8_t>& image,
                                                       const std::vector<uint32_t>& sizes, NvRoute route,
                                                       uint16_t last_flags) {
  std::vector<std::vector<uint8_t>> out;
  size_t at = 0;
  for (size_t n = 0; n < sizes.size(); ++n) {
    uint32_t size = sizes[n];
    std::vector<uint8_t> m(kHeader + size, 0);
    // The host route writes two bytes of type, and bytes 2 and 3 stay zero from the buffer's fill.
    if (route == NvRoute::kHalMessage)
      put16(m.data(), kHalDownloadNvReq);
    else
      put32(m.data(), kCtrlNvDownloadReq);
    put32(m.data() + 4, kHeader + size);
    put16(m.data() + 8, static_cast<uint16_t>(n));
    put16(m.data() + 10, n + 1 == sizes.size() ? last_flags : 0);
    put32(m.data() + 12, size);
    if (size && at + size <= image.size()) std::memcpy(m.data() + kHeader, image.data() + at, size);
    at += size;
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace sim
