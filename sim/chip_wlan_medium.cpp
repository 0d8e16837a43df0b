// The WLAN air as the chip's radio sees it: see sim/chip_wlan_medium.h.
#include "chip_wlan_medium.h"

#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_dpu.h"
#include "chip_wlan_rxp.h"

namespace sim {

namespace {
constexpr uint64_t kTicksPerSecond = 19'200'000;

bool group_address(const uint8_t* a) { return (a[0] & 1) != 0; }
uint32_t type_of(const std::vector<uint8_t>& f) { return f[0] >> 2 & 3; }
uint32_t subtype_of(const std::vector<uint8_t>& f) { return f[0] >> 4; }
}  // namespace

// Named after the test the process runs (CTest runs one GoogleTest case a process
// with --gtest_filter), else after the process.
WlanMedium::WlanMedium(Chip& chip) : chip_(chip), name_("wlan-air-" + std::to_string(getpid())) {
  std::FILE* f = std::fopen("/proc/self/cmdline", "rb");
  if (!f) return;
  std::string args;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) args.append(buf, n);
  std::fclose(f);
  const std::string key = std::string("--gtest_filter=");
  for (size_t at = 0; at < args.size(); at = args.find('\0', at) + 1) {
    if (args.compare(at, key.size(), key) == 0) name_ = args.c_str() + at + key.size();
    if (args.find('\0', at) == std::string::npos) break;
  }
}

WlanMedium::~WlanMedium() {
  const char* dir = std::getenv("WLAN_AIR_PCAP_DIR");
  if (!dir || !*dir || frames_.empty()) return;
  std::string file;
  for (char c : name_) file += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '_';
  write_pcap(std::string(dir) + "/" + file + ".pcap");
}

uint32_t WlanMedium::fcs(const uint8_t* data, size_t length) {
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(length)));
}

std::vector<uint8_t> WlanMedium::with_fcs(std::vector<uint8_t> frame) {
  const uint32_t c = fcs(frame.data(), frame.size());
  for (int i = 0; i < 4; ++i) frame.push_back(static_cast<uint8_t>(c >> (8 * i)));
  return frame;
}

bool WlanMedium::fcs_ok(const std::vector<uint8_t>& mpdu) {
  if (mpdu.size() < 4) return false;
  const size_t n = mpdu.size() - 4;
  const uint32_t c = fcs(mpdu.data(), n);
  for (int i = 0; i < 4; ++i)
    if (mpdu[n + i] != static_cast<uint8_t>(c >> (8 * i))) return false;
  return true;
}

uint32_t WlanMedium::channel_mhz() const {
  const uint32_t code = chip_.memory().hw_value(kRfSynth) & 0x1ff;
  if (code & 0x100) return 5000 + 5 * (code & 0xff);
  if (code == 14) return 2484;
  return 2407 + 5 * (code >= 1 && code <= 13 ? code : 1);
}

int WlanMedium::listen(Listener listener) {
  listeners_[next_id_] = std::move(listener);
  return next_id_++;
}

void WlanMedium::unlisten(int id) { listeners_.erase(id); }

void WlanMedium::finish(std::vector<uint8_t>& f, const uint8_t* bd, bool numbered_path) {
  if (f.size() < 10) return;
  const uint32_t type = type_of(f);
  // A control frame keeps what the firmware gave it: a PS-Poll's AID, a CTS's NAV.
  if (type == 1 || type == 3) return;
  if (f[2] == 0 && f[3] == 0 && !group_address(&f[4])) {
    const uint16_t d = ack_duration_us(channel_mhz());
    f[2] = static_cast<uint8_t>(d);
    f[3] = static_cast<uint8_t>(d >> 8);
  }
  if (f.size() < 24 || numbered_path || f[22] != 0 || f[23] != 0) return;  // numbered by the firmware
  if (f[1] & 0x08) return;                                 // a retry keeps its number
  const bool qos_data = type == 2 && (subtype_of(f) & 8) != 0;
  uint16_t seq = 0;
  bool numbered = false;
  if (qos_data && bd) {
    // The TID's number lives in the DPU descriptor the BD names, which the firmware
    // reads back for block-ack agreements.
    const uint32_t tid = bd[17] & 0xf;
    const uint32_t dpu = bd[23];
    const uint32_t at = chip_.memory().hw_value(kDpuDescBase) + 96 * dpu + 64 + 2 * tid;
    if (chip_.memory().find_ram(at)) {
      auto* p = static_cast<uint8_t*>(chip_.memory().to_host(at, 2));
      if (p) {
        const uint16_t word = static_cast<uint16_t>(p[0] | p[1] << 8);
        seq = word & 0xfff;
        const uint16_t next = static_cast<uint16_t>((word & 0xf000) | ((seq + 1) & 0xfff));
        p[0] = static_cast<uint8_t>(next);
        p[1] = static_cast<uint8_t>(next >> 8);
        numbered = true;
      }
    }
  }
  if (!numbered) {
    seq = seq_;
    seq_ = static_cast<uint16_t>((seq_ + 1) & 0xfff);
  }
  const uint16_t sc = static_cast<uint16_t>(seq << 4 | (f[22] & 0xf));
  f[22] = static_cast<uint8_t>(sc);
  f[23] = static_cast<uint8_t>(sc >> 8);
}

std::vector<uint8_t> WlanMedium::transmit(std::vector<uint8_t> frame, const uint8_t* bd, uint8_t rate, bool numbered) {
  finish(frame, bd, numbered);
  acked_ = false;
  in_flight_ = frame.size() >= 16 && type_of(frame) != 1 && !group_address(&frame[4]);
  if (in_flight_) std::memcpy(ta_, &frame[10], 6);
  send(with_fcs(frame), rate);
  in_flight_ = false;
  return frame;
}

void WlanMedium::send(const std::vector<uint8_t>& mpdu, uint8_t rate) {
  record(mpdu, true, rate);
  const uint32_t mhz = channel_mhz();
  // A listener may add or remove listeners while it hears the frame.
  std::vector<Listener> now;
  for (auto& [id, l] : listeners_) now.push_back(l);
  for (auto& l : now) l(mpdu, mhz);
}

bool WlanMedium::heard(const std::vector<uint8_t>& mpdu, bool has_fcs) {
  if (has_fcs && !fcs_ok(mpdu)) {
    ++fcs_errors_;
    return false;
  }
  const std::vector<uint8_t> full = has_fcs ? mpdu : with_fcs(mpdu);
  record(full, false);
  // The ACK of the frame on the air now.
  if (in_flight_ && full.size() >= 10 + 4 && full[0] == 0xd4 && std::memcmp(&full[4], ta_, 6) == 0) acked_ = true;
  // The MAC's receive counter grows with every good frame the radio takes in.
  chip_.memory().hw_set(kRxFrameCounter, chip_.memory().hw_value(kRxFrameCounter) + 1);
  // A unicast frame to one of the chip's addresses is acknowledged (control frames
  // are not).
  if (full.size() >= 16 + 4 && type_of(full) != 1 && !group_address(&full[4])) {
    if (ours(&full[4])) {
      std::vector<uint8_t> ack = {0xd4, 0x00, 0x00, 0x00};
      ack.insert(ack.end(), full.begin() + 10, full.begin() + 16);
      ++acks_;
      send(with_fcs(ack));
    }
  }
  return true;
}

bool WlanMedium::ours(const uint8_t a1[6]) const {
  for (uint32_t list = 1; list <= 3; ++list)
    if (chip_.wlan().rxp().lookup(list, a1) >= 0) return true;
  return false;
}

void WlanMedium::record(const std::vector<uint8_t>& mpdu, bool sent, uint8_t rate) {
  // A long run (a fuzzer's child serving input after input) keeps the first frames only.
  if (frames_.size() >= kKeptFrames) {
    ++not_kept_;
    return;
  }
  frames_.push_back(AirFrame{mpdu, channel_mhz(), rate ? rate : this->rate(), sent, chip_.clock().now()});
}

bool WlanMedium::write_pcap(const std::string& path) const {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const uint32_t global[6] = {0xa1b2c3d4, 0x00040002, 0, 0, 65535, 127};  // radiotap
  std::fwrite(global, 4, 6, f);
  for (const AirFrame& a : frames_) {
    // Radiotap: flags (FCS at the end), rate, channel, and TX flags for our own frames.
    uint8_t rt[16] = {};
    const uint32_t present = 1u << 1 | 1u << 2 | 1u << 3 | (a.sent ? 1u << 15 : 0u);
    const uint16_t len = a.sent ? 16 : 14;
    rt[2] = static_cast<uint8_t>(len);
    std::memcpy(rt + 4, &present, 4);
    rt[8] = a.mpdu.size() >= 4 ? 0x10 : 0x00;
    rt[9] = a.rate;
    const uint16_t mhz = static_cast<uint16_t>(a.mhz);
    const uint16_t chflags = a.mhz > 4000 ? 0x0140 : 0x00a0;  // 5 GHz OFDM, 2.4 GHz CCK
    std::memcpy(rt + 10, &mhz, 2);
    std::memcpy(rt + 12, &chflags, 2);
    const uint64_t us = a.at * 1'000'000 / kTicksPerSecond;
    const uint32_t caplen = len + static_cast<uint32_t>(a.mpdu.size());
    const uint32_t rec[4] = {static_cast<uint32_t>(us / 1'000'000), static_cast<uint32_t>(us % 1'000'000), caplen,
                             caplen};
    std::fwrite(rec, 4, 4, f);
    std::fwrite(rt, 1, len, f);
    std::fwrite(a.mpdu.data(), 1, a.mpdu.size(), f);
  }
  return std::fclose(f) == 0;
}

}  // namespace sim
