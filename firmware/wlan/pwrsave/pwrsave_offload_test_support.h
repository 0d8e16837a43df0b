// Test support of the host-sleep offload tests: a started link manager with station
// BSS 0 whose host sleeps and whose data frames the firmware sees, frames of any
// length injected into work queue 7 (the BD holds the first 52 MPDU bytes, PDUs the
// rest), and the frames the tests send (ARP, neighbour discovery, NAT-T keep-alives,
// EAPOL-Key, EAP) built here.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli_log.h"
#include "hal_power_msgs.h"
#include "hal_ps.h"
#include "pwrsave_engine.h"
#include "pwrsave_offload.h"
#include "slm_net_test_support.h"
#include "slm_p2p_test_support.h"
#include "slm_rx_route.h"

namespace offload_test {

using Bytes = std::vector<uint8_t>;
using namespace slm_net;

constexpr uint8_t kRequester[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

inline void put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void append(Bytes& b, const uint8_t* p, size_t n) { b.insert(b.end(), p, p + n); }
inline void append(Bytes& b, const Bytes& v) { b.insert(b.end(), v.begin(), v.end()); }
inline Bytes snap(uint16_t etherType) {
  Bytes b = {0xaa, 0xaa, 3, 0, 0, 0};
  put16(b, etherType);
  return b;
}
// A data frame from the access point (From DS): Address 1 `a1`, Address 2 the BSSID,
// Address 3 the source `sa`; `qos` gives the 26-byte QoS data header.
inline Bytes data_frame(const uint8_t* a1, const uint8_t* sa, const Bytes& body, bool qos = false) {
  Bytes f(qos ? 26 : 24, 0);
  f[0] = qos ? 0x88 : 0x08;
  f[1] = 0x02;
  std::memcpy(&f[4], a1, 6);
  std::memcpy(&f[10], kApMac, 6);
  std::memcpy(&f[16], sa, 6);
  append(f, body);
  return f;
}
inline Bytes arp(uint16_t op, const uint8_t* sha, const uint8_t* spa, const uint8_t* tha, const uint8_t* tpa) {
  Bytes b = snap(0x0806);
  const uint8_t fixed[6] = {0, 1, 8, 0, 6, 4};
  append(b, fixed, 6);
  put16(b, op);
  append(b, sha, 6);
  append(b, spa, 4);
  append(b, tha, 6);
  append(b, tpa, 4);
  return b;
}

inline uint16_t inet_sum(const Bytes& pseudo, const Bytes& msg) {
  uint32_t s = 0;
  auto add = [&](const Bytes& v) {
    for (size_t i = 0; i < v.size(); i += 2) s += static_cast<uint32_t>(v[i] << 8 | (i + 1 < v.size() ? v[i + 1] : 0));
  };
  add(pseudo);
  add(msg);
  while (s >> 16) s = (s & 0xffff) + (s >> 16);
  return static_cast<uint16_t>(~s);
}
// An IPv6 packet with an ICMPv6 message (checksum filled unless `badSum`).
inline Bytes icmpv6(const uint8_t* src, const uint8_t* dst, Bytes msg, bool badSum = false) {
  Bytes pseudo;
  append(pseudo, src, 16);
  append(pseudo, dst, 16);
  const uint32_t len = static_cast<uint32_t>(msg.size());
  pseudo.insert(pseudo.end(), {static_cast<uint8_t>(len >> 24), static_cast<uint8_t>(len >> 16),
                               static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len), 0, 0, 0, 58});
  msg[2] = msg[3] = 0;
  uint16_t sum = inet_sum(pseudo, msg);
  if (badSum) sum ^= 0x1234;
  msg[2] = static_cast<uint8_t>(sum >> 8);
  msg[3] = static_cast<uint8_t>(sum);
  Bytes b = snap(0x86dd);
  b.insert(b.end(), {0x60, 0, 0, 0});
  put16(b, static_cast<uint16_t>(len));
  b.push_back(58);
  b.push_back(255);
  append(b, src, 16);
  append(b, dst, 16);
  append(b, msg);
  return b;
}
inline Bytes ns(const uint8_t* src, const uint8_t* target, const uint8_t* sllao, bool badSum = false) {
  uint8_t dst[16] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xff, target[13], target[14], target[15]};
  Bytes m = {135, 0, 0, 0, 0, 0, 0, 0};
  append(m, target, 16);
  if (sllao) {
    m.push_back(1);
    m.push_back(1);
    append(m, sllao, 6);
  }
  return icmpv6(src, dst, m, badSum);
}
// A router advertisement whose ICMPv6 bytes 22-23 (the prefix option's lifetime
// field) hold `lifetime`; `pad` option bytes make it longer.
inline Bytes ra(const uint8_t* router, uint16_t lifetime, uint32_t pad = 0, uint8_t padByte = 0) {
  const uint8_t dst[16] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  Bytes m = {134, 0, 0, 0, 64, 0, 0x07, 0x08, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes prefix = {3, 4, 64, 0xc0, 0, 0, static_cast<uint8_t>(lifetime >> 8), static_cast<uint8_t>(lifetime)};
  prefix.resize(32, 0);
  prefix[16] = 0x20;
  prefix[17] = 0x01;
  append(m, prefix);
  if (pad) {
    Bytes opt = {253, static_cast<uint8_t>((pad + 7) / 8)};
    opt.resize(8 * opt[1], padByte);
    append(m, opt);
  }
  return icmpv6(router, dst, m);
}
// A UDP datagram in IPv4 (with `optWords` option words), UDP checksum `sum`.
inline Bytes udp4(uint16_t sport, uint16_t dport, const Bytes& payload, uint16_t sum, uint32_t optWords = 0) {
  Bytes b = snap(0x0800);
  const uint32_t ihl = 5 + optWords;
  const uint16_t total = static_cast<uint16_t>(ihl * 4 + 8 + payload.size());
  Bytes ip = {static_cast<uint8_t>(0x40 | ihl), 0, static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total),
              0, 0, 0, 0, 64, 17, 0, 0, 192, 168, 1, 1, 192, 168, 1, 10};
  ip.resize(ihl * 4, 1);
  append(b, ip);
  put16(b, sport);
  put16(b, dport);
  put16(b, static_cast<uint16_t>(8 + payload.size()));
  put16(b, sum);
  append(b, payload);
  return b;
}

// The started firmware with BSS 0 a station BSS whose host sleeps; its data frames
// are routed through the firmware.
struct Offload : Net {
  explicit Offload(sim::Chip& c) : Net(c, {3, 8}) {
    on([&] {
      bss(0).flags |= 1;
      bss(0).bssIdx = 0;
      std::memcpy(bss(0).bssid, kApMac, 6);
      std::memcpy(sta(kAp).bssid, kApMac, 6);
      std::memcpy(sta(kSelf).mac, kMe, 6);
      sta(kAp).bssIdx = 0;
      sta(kSelf).bssIdx = 0;
      rec().dpuRxRouting |= 0x10;
      PwrSave_GtkOffloadInitBss(&bss(0));
      cliLogSetLevel(CLI_LOG_MODULE_OFFLOAD, 4);
    });
    gHalFwConfig.appsAwake = 0;
    tx.take();
    bmu().take_host_frames();
  }
  PwrSaveOffloadBss& off() { return *PwrSave_GetOffloadBss(0); }
  void keys_installed(bool on) { gHalPowerParams.bss[0].keyState[1] = on ? 1 : 0; }
  // Queues a frame of any length on work queue 7 and lets the firmware take it.
  uint32_t receive(const Bytes& frame, sim::RxFields f = {}) {
    if (f.tx_sta == 254) f.tx_sta = kAp;
    f.group = f.group || (frame.size() > 4 && (frame[4] & 1));
    const uint32_t bd = rx.take_free_bd();
    if (!bd) return 0;
    rx.write(bd, frame, f);
    uint8_t* b = bmu().bd_bytes(bd);
    uint32_t head = 0, tail = 0, count = 0;
    for (size_t at = sim::kRxBdFrameBytes; at < frame.size(); at += 124) {
      const uint32_t p = rx.take_free_bd();
      if (!p) break;
      Bytes chunk(frame.begin() + static_cast<long>(at), frame.begin() + static_cast<long>(std::min(at + 124, frame.size())));
      chunk.resize(124, 0);
      const Bytes stored = sim::air_to_bd_order(chunk);
      uint8_t* d = bmu().bd_bytes(p);
      std::memcpy(d, stored.data(), 124);
      std::memset(d + 124, 0, 4);
      if (tail) {
        uint8_t* t = bmu().bd_bytes(tail);
        std::memcpy(t + 124, &p, 4);
      }
      if (!head) head = p;
      tail = p;
      ++count;
    }
    const uint32_t w2 = head << 16 | tail;
    std::memcpy(b + 8, &w2, 4);
    b[12] = static_cast<uint8_t>((b[12] & 0x80) | count);
    bmu().hw_push(SLM_FW_RX_WQ, bd);
    chip.run_until_idle();
    return bd;
  }
  // Frames sent on work queue 6 since the last look.
  std::vector<sim::TxFrame> sent() {
    std::vector<sim::TxFrame> out;
    for (sim::TxFrame& f : tx.take())
      if (f.queue == 6) out.push_back(f);
    return out;
  }
  size_t to_host() { return bmu().take_host_frames().size(); }
};

// tshark's fields of a sent frame, read as an unprotected frame (the simulated air
// does not encrypt), with IPv4 checksums checked.
inline std::string dissect(Bytes frame, const std::string& fields) {
  if (frame.size() > 1) frame[1] &= static_cast<uint8_t>(~0x40);
  return p2p_test::dissect(frame, ("-o ip.check_checksum:TRUE " + fields).c_str());
}

}  // namespace offload_test
