// Test support of the PHY's tests: the booted WLAN rig with the HAL started, the
// chip model's PHY write log and the PHY's interim record.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "chip.h"
#include "chip_wlan.h"
#include "hal_context.h"
#include "hal_phy.h"
#include "phy_callees.h"
#include "wlan_test_support.h"

namespace phy_test {

inline sim::PhyModel& phy(sim::Chip& chip) { return chip.wlan().phy(); }

// A rig with the HAL started; run() executes code on the core as a firmware component.
struct Booted {
  explicit Booted(sim::Chip& c) : chip(c), rig(c) { rig.open_and_start(); }
  template <typename F>
  void run(F f) {
    rig.host.component(f);
  }
  sim::RfModel& rf() { return phy(chip).rf(); }
  // The RF channel frequency the calibration band is taken from.
  void set_freq(uint32_t mhz) { chip.memory().hw_set(0xfb013c34, mhz); }
  sim::Chip& chip;
  wlan_test::Rig rig;
};

// Lines of the WLAN logger's task ring containing `text`.
inline uint32_t log_count(const char* text) {
  const WLAN_LogRing& r = gWlanLogRings[WLAN_LOG_RING_TASK];
  if (!r.bytes) return 0;
  std::string all(reinterpret_cast<const char*>(r.bytes), r.size);
  uint32_t n = 0;
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
  return n;
}

// The numbers that follow each line of the task ring containing `prefix`, in order.
inline std::vector<int32_t> logged_values(const char* prefix) {
  const WLAN_LogRing& r = gWlanLogRings[WLAN_LOG_RING_TASK];
  std::vector<int32_t> out;
  if (!r.bytes) return out;
  std::string all(reinterpret_cast<const char*>(r.bytes), r.size);
  const size_t n = std::strlen(prefix);
  for (size_t at = all.find(prefix); at != std::string::npos; at = all.find(prefix, at + 1))
    out.push_back(static_cast<int32_t>(std::strtol(all.c_str() + at + n, nullptr, 10)));
  return out;
}

#ifdef WLAN_PHY_PYTHON
// Runs a python script with the system interpreter; its standard output.
inline std::string python(const std::string& script) {
  const std::string path = ::testing::TempDir() + "phy_check_" + std::to_string(getpid()) + ".py";
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return "";
  std::fputs(script.c_str(), f);
  std::fclose(f);
  FILE* out = popen((std::string(WLAN_PHY_PYTHON) + " " + path).c_str(), "r");
  if (!out) return "";
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, out)) text += buf;
  pclose(out);
  return text;
}
#endif

// A JOIN_REQ for a channel and bonding state (BSSID 02:bb:00:00:00:01).
inline std::vector<uint8_t> join_req(uint8_t channel, uint32_t cbState) {
  std::vector<uint8_t> m = wlan_test::hal_msg(20, 30);
  const uint8_t bssid[6] = {0x02, 0xbb, 0, 0, 0, 1};
  std::memcpy(m.data() + 8, bssid, 6);
  m[14] = channel;
  for (int i = 0; i < 4; ++i) m[22 + i] = static_cast<uint8_t>(cbState >> (8 * i));
  return m;
}

// The values written to [first, last], in order.
inline std::vector<uint32_t> values_in(sim::Chip& chip, uint32_t first, uint32_t last) {
  std::vector<uint32_t> out;
  for (const sim::PhyWrite& w : phy(chip).writes())
    if (w.address >= first && w.address <= last) out.push_back(w.value);
  return out;
}

inline std::vector<uint32_t> programme_values(const tPhyProgramme& p, uint32_t first, uint32_t last) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < p.count; ++i)
    if (p.writes[i].address >= first && p.writes[i].address <= last) out.push_back(p.writes[i].value);
  return out;
}

}  // namespace phy_test
