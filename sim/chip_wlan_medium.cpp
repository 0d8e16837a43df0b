// The WLAN air as the chip's radio sees it: see sim/chip_wlan_medium.h.
#include "chip_wlan_medium.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_dpu.h"
#include "chip_wlan_air_phy.h"
#include "chip_wlan_rxp.h"
#include "chip_wlan_tpe.h"

namespace sim {

namespace {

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

uint16_t WlanMedium::ack_duration_us(uint32_t mhz) {
  const uint16_t lowest = wlan_lowest_rate(mhz);
  return wlan_ack_duration_us(wlan_standard_response_rate(lowest, mhz), mhz);
}

uint16_t WlanMedium::rate_or_lowest(uint16_t rate) const {
  return rate < kWlanRateRows ? rate : wlan_lowest_rate(channel_mhz());
}

// 1 tick is 1e9 / 19.2e6 = 625 / 12 ns.
uint64_t WlanMedium::now_ns() const { return chip_.clock().now() * 625 / 12; }

void WlanMedium::finish(std::vector<uint8_t>& f, const uint8_t* bd, bool numbered_path, uint16_t rate) {
  if (f.size() < 10) return;
  const uint32_t type = type_of(f);
  // A control frame keeps what the firmware gave it: a PS-Poll's AID, a CTS's NAV.
  if (type == 1 || type == 3) return;
  if (f[2] == 0 && f[3] == 0 && !group_address(&f[4])) {
    const uint32_t mhz = channel_mhz();
    const uint16_t d = wlan_ack_duration_us(chip_.wlan().tpe().response_rate(rate, mhz), mhz);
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

std::vector<uint8_t> WlanMedium::transmit(std::vector<uint8_t> frame, const uint8_t* bd, uint16_t rate,
                                          bool numbered) {
  rate = rate_or_lowest(rate);
  finish(frame, bd, numbered, rate);
  acked_ = false;
  in_flight_ = frame.size() >= 16 && type_of(frame) != 1 && !group_address(&frame[4]);
  if (in_flight_) std::memcpy(ta_, &frame[10], 6);
  send(with_fcs(frame), rate);
  in_flight_ = false;
  return frame;
}

void WlanMedium::send(const std::vector<uint8_t>& mpdu, uint16_t rate) {
  const uint32_t mhz = channel_mhz();
  record(mpdu, true, rate);
  // What answers it (an ACK heard from a listener) starts SIFS after it ends.
  const uint64_t respond = respond_at_ns_;
  respond_at_ns_ = last_end_ns_ + 1000ull * wlan_sifs_us(mhz);
  on_air_rate_ = rate;
  // A listener may add or remove listeners while it hears the frame.
  std::vector<Listener> now;
  for (auto& [id, l] : listeners_) now.push_back(l);
  for (auto& l : now) l(mpdu, mhz);
  respond_at_ns_ = respond;
}

bool WlanMedium::heard(const std::vector<uint8_t>& mpdu, bool has_fcs, uint16_t rate) {
  if (has_fcs && !fcs_ok(mpdu)) {
    ++fcs_errors_;
    return false;
  }
  rate = rate_or_lowest(rate);
  const std::vector<uint8_t> full = has_fcs ? mpdu : with_fcs(mpdu);
  record(full, false, rate);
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
      // SIFS after the frame it acknowledges, at the response rate of the chip's table.
      respond_at_ns_ = last_end_ns_ + 1000ull * wlan_sifs_us(channel_mhz());
      send(with_fcs(ack), chip_.wlan().tpe().response_rate(rate, channel_mhz()));
      respond_at_ns_ = 0;
    }
  }
  return true;
}

bool WlanMedium::ours(const uint8_t a1[6]) const {
  for (uint32_t list = 1; list <= 3; ++list)
    if (chip_.wlan().rxp().lookup(list, a1) >= 0) return true;
  return false;
}

void WlanMedium::record(const std::vector<uint8_t>& mpdu, bool sent, uint16_t rate) {
  const uint32_t mhz = channel_mhz();
  const WlanPhyRate phy = wlan_phy_rate(rate, mhz);
  // Its place on the air: an answer SIFS after the frame it answers; anything else at
  // once on an air idle for DIFS, else DIFS and a backoff after the air frees.
  uint64_t& busy = busy_until_ns_[mhz];
  const uint64_t now = now_ns(), difs = 1000ull * wlan_difs_us(mhz);
  uint64_t start;
  if (respond_at_ns_) {
    start = respond_at_ns_;
    respond_at_ns_ = 0;
  } else if (now >= busy + difs) {
    start = now;
  } else {
    backoff_state_ = backoff_state_ * 1103515245u + 12345u;
    start = busy + difs + 1000ull * kWlanSlotUs * ((backoff_state_ >> 16) % (kWlanCwMin + 1));
  }
  const uint64_t end = start + 1000ull * wlan_airtime_us(phy.tpe, mpdu.size(), mhz);
  busy = std::max(busy, end);
  last_end_ns_ = end;
  // A long run (a fuzzer's child serving input after input) keeps the first frames only.
  if (frames_.size() >= kKeptFrames) {
    ++not_kept_;
    return;
  }
  AirFrame a{mpdu, mhz, static_cast<uint8_t>(phy.rate100k / 5), sent, chip_.clock().now()};
  a.tpe = phy.tpe;
  a.start_ns = start;
  a.end_ns = end;
  frames_.push_back(std::move(a));
}

bool WlanMedium::write_pcap(const std::string& path) const {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const uint32_t global[6] = {0xa1b2c3d4, 0x00040002, 0, 0, 65535, 127};  // radiotap
  std::fwrite(global, 4, 6, f);
  for (const AirFrame& a : frames_) {
    // Radiotap: the TSF, flags (FCS at the end, short
    // preamble), the legacy rate or the HT MCS, channel, and TX flags for our own frames.
    const WlanPhyRate phy = wlan_phy_rate(a.tpe, a.mhz);
    const bool ht = phy.kind == WlanPhyRate::kHt;
    std::vector<uint8_t> rt(8, 0);
    auto put = [&rt](const void* p, size_t n, size_t align) {
      while (rt.size() % align) rt.push_back(0);
      const auto* b = static_cast<const uint8_t*>(p);
      rt.insert(rt.end(), b, b + n);
    };
    // The TSF when the MPDU's first bit arrived: after the PLCP preamble and header.
    const uint32_t plcp = phy.kind == WlanPhyRate::kDsss ? (phy.short_preamble ? 96 : 192) : ht ? 36 : 20;
    const uint64_t tsf = a.start_ns / 1000 + plcp;
    put(&tsf, 8, 8);
    const uint8_t flags = static_cast<uint8_t>((a.mpdu.size() >= 4 ? 0x10 : 0x00) | (phy.short_preamble ? 0x02 : 0x00));
    put(&flags, 1, 1);
    if (!ht) {
      const uint8_t rate = static_cast<uint8_t>(phy.rate100k / 5);
      put(&rate, 1, 1);
    }
    const uint16_t ch[2] = {static_cast<uint16_t>(a.mhz),
                            static_cast<uint16_t>(a.mhz > 4000                          ? 0x0140    // 5 GHz OFDM
                                                  : phy.kind == WlanPhyRate::kDsss ? 0x00a0  // 2.4 GHz CCK
                                                                                   : 0x00c0)};  // 2.4 GHz OFDM
    put(ch, 4, 2);
    if (a.sent) {
      const uint16_t tx = 0;
      put(&tx, 2, 2);
    }
    if (ht) {
      // Known: bandwidth, MCS, guard interval, format, FEC; flags: 40 MHz, short GI.
      const uint8_t mcs[3] = {0x1f, static_cast<uint8_t>((phy.ht40 ? 1 : 0) | (phy.sgi ? 4 : 0)), phy.mcs};
      put(mcs, 3, 1);
    }
    const uint32_t present = 1u << 0 | 1u << 1 | (ht ? 0u : 1u << 2) | 1u << 3 | (a.sent ? 1u << 15 : 0u) |
                             (ht ? 1u << 19 : 0u);
    const uint16_t len = static_cast<uint16_t>(rt.size());
    std::memcpy(&rt[2], &len, 2);
    std::memcpy(&rt[4], &present, 4);
    const uint64_t us = a.start_ns / 1000;
    const uint32_t caplen = len + static_cast<uint32_t>(a.mpdu.size());
    const uint32_t rec[4] = {static_cast<uint32_t>(us / 1'000'000), static_cast<uint32_t>(us % 1'000'000), caplen,
                             caplen};
    std::fwrite(rec, 4, 4, f);
    std::fwrite(rt.data(), 1, rt.size(), f);
    std::fwrite(a.mpdu.data(), 1, a.mpdu.size(), f);
  }
  return std::fclose(f) == 0;
}

}  // namespace sim
