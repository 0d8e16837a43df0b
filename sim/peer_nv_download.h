// The application processor's NV image download: the image cut into the messages
// the host sends, either as host messages on "WLAN_CTRL" (type 55) or as the
// control channel's NV packets on "SELVARN_CTRL". Each message carries
// {header, u16 fragment number, u16 last-fragment flags, u32 data size, data}.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

enum class NvRoute { kHalMessage, kControlChannel };

// Fragment data sizes that cut `image_bytes` into pieces of at most `max_data`.
std::vector<uint32_t> nv_fragment_sizes(uint32_t image_bytes, uint32_t max_data);

// One message per size in `sizes` (their sum is the image's size); the last one is
// flagged with `last_flags`.
std::vector<std::vector<uint8_t>> nv_download_messages(const std::vector<uint8_t>& image,
                                                       const std::vector<uint32_t>& sizes, NvRoute route,
                                                       uint16_t last_flags = 1);

}  // namespace sim
