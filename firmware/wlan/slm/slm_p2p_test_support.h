// Test support of the P2P tests: a group owner's beacon template with a P2P
// element put into the TPE's beacon memory as the host's beacon message does, the
// template read back in air order, and tshark's reading of it (a pcap of the frame).
#pragma once

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hal_context.h"
#include "hal_core.h"
#include "hal_mem_map.h"
#include "hal_slm_if.h"
#include "hal_templates.h"
#include "hal_tpe.h"

namespace p2p_test {

// A beacon of `bssid` with an SSID, a P2P element (P2P capability attribute, and a
// NoA attribute when `noa` is given) and a trailing vendor element; `p2pAt` is the
// offset of the P2P element in the frame.
inline std::vector<uint8_t> go_beacon(const uint8_t* bssid, uint32_t* p2pAt, const std::vector<uint8_t>& noa = {},
                                      uint32_t padding = 0) {
  std::vector<uint8_t> f = {0x80, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  f.insert(f.end(), bssid, bssid + 6);
  f.insert(f.end(), bssid, bssid + 6);
  f.insert(f.end(), {0, 0});
  f.insert(f.end(), 8, 0);                          // timestamp
  f.insert(f.end(), {0x64, 0x00, 0x21, 0x04});     // 100 TU, ESS + privacy + short slot
  f.insert(f.end(), {0, 9, 'D', 'I', 'R', 'E', 'C', 'T', '-', 'g', 'o'});
  f.insert(f.end(), {1, 1, 0x8c});
  std::vector<uint8_t> p2p = {0x50, 0x6f, 0x9a, 0x09, 2, 2, 0, 0x25, 0x0b};
  p2p.insert(p2p.end(), noa.begin(), noa.end());
  if (padding >= 3) {  // a vendor attribute of `padding` bytes in all
    p2p.insert(p2p.end(), {0xdd, static_cast<uint8_t>(padding - 3), 0});
    p2p.insert(p2p.end(), padding - 3, 0);
  }
  *p2pAt = static_cast<uint32_t>(f.size());
  f.push_back(221);
  f.push_back(static_cast<uint8_t>(p2p.size()));
  f.insert(f.end(), p2p.begin(), p2p.end());
  f.insert(f.end(), {221, 7, 0x00, 0x50, 0xf2, 0x02, 0x00, 0x01, 0x00});
  return f;
}

// The BSS's beacon memory (384 bytes: a 24-byte header, then the frame).
inline uint32_t template_addr(uint8_t bss) {
  return halMemMap_Get(halGetMacContext(), MEMMAP_BEACON_TEMPLATE) + bss * HAL_TPE_BEACON_BYTES;
}
// Writes the frame as the host's beacon message does; call on the MTP.
inline void put_template(uint8_t bss, const std::vector<uint8_t>& frame, uint32_t p2pAt) {
  halTpe_UpdateBeacon(halGetMacContext(), frame.data(), bss, static_cast<uint32_t>(frame.size()));
  halTemplates.p2pOffset[bss] = static_cast<uint16_t>(HAL_TPE_BEACON_HEADER + p2pAt);
}
// The frame the template holds, in air order; call on the MTP.
inline std::vector<uint8_t> read_template(uint8_t bss) {
  uint8_t raw[HAL_TPE_BEACON_BYTES] = {};
  halReadDeviceMemory(template_addr(bss), raw, sizeof raw);
  const uint32_t word = (raw[0] | raw[1] << 8 | raw[2] << 16 | static_cast<uint32_t>(raw[3]) << 24) >> 13 & 0xfff;
  const uint32_t len = word >= 4 ? word - 4 : 0;
  std::vector<uint8_t> f(len);
  for (uint32_t i = 0; i < len && HAL_TPE_BEACON_HEADER + i < HAL_TPE_BEACON_BYTES; ++i) {
    const uint32_t at = HAL_TPE_BEACON_HEADER + i;
    f[i] = raw[(at & ~3u) + 3 - (at & 3)];
  }
  return f;
}

inline bool have_tshark() { return std::system("command -v tshark >/dev/null 2>&1") == 0; }
// tshark's fields of an 802.11 frame (one line, comma-separated).
inline std::string dissect(const std::vector<uint8_t>& frame, const char* fields) {
  char path[] = "/tmp/slm_p2p_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  FILE* f = std::fopen(path, "wb");
  if (!f) return {};
  const uint32_t global[6] = {0xa1b2c3d4, 0x00040002, 0, 0, 65535, 105};
  std::fwrite(global, 4, 6, f);
  const uint32_t rec[4] = {0, 0, static_cast<uint32_t>(frame.size()), static_cast<uint32_t>(frame.size())};
  std::fwrite(rec, 4, 4, f);
  std::fwrite(frame.data(), 1, frame.size(), f);
  std::fclose(f);
  const std::string cmd =
      std::string("tshark -r ") + path + " -T fields -E separator=, -E occurrence=a " + fields + " 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    std::array<char, 512> line{};
    while (fgets(line.data(), line.size(), p)) out += line.data();
    pclose(p);
  }
  std::remove(path);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace p2p_test
