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
#include "pwrsave_offload_chain.h"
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

// Queues a frame of any length on work queue 7 and lets the firmware take it.
inline uint32_t receive_on(Net& N, const Bytes& frame, sim::RxFields f = {}) {
  if (f.tx_sta == 254) f.tx_sta = kAp;
  f.group = f.group || (frame.size() > 4 && (frame[4] & 1));
  const uint32_t bd = offload_chain::lay_down(N.bmu(), N.rx, frame, f);
  if (!bd) return 0;
  N.bmu().hw_push(SLM_FW_RX_WQ, bd);
  N.chip.run_until_idle();
  return bd;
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
  uint32_t receive(const Bytes& frame, sim::RxFields f = {}) { return receive_on(*this, frame, f); }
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

// --- EAPOL ---------------------------------------------------------------------------------
struct Rc4 {
  uint8_t s[256];
  uint8_t i = 0, j = 0;
  Rc4(const uint8_t* key, size_t n) {
    for (int k = 0; k < 256; ++k) s[k] = static_cast<uint8_t>(k);
    uint8_t jj = 0;
    for (int k = 0; k < 256; ++k) {
      jj = static_cast<uint8_t>(jj + s[k] + key[k % n]);
      std::swap(s[k], s[jj]);
    }
  }
  uint8_t next() {
    i = static_cast<uint8_t>(i + 1);
    j = static_cast<uint8_t>(j + s[i]);
    std::swap(s[i], s[j]);
    return s[static_cast<uint8_t>(s[i] + s[j])];
  }
};
inline Bytes aes_wrap(const uint8_t* kek, const Bytes& plain) {
  Bytes out(plain.size() + 8);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
  int len = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_128_wrap(), nullptr, kek, nullptr);
  EVP_EncryptUpdate(ctx, out.data(), &len, plain.data(), static_cast<int>(plain.size()));
  EVP_CIPHER_CTX_free(ctx);
  return out;
}
// The key MIC of an EAPOL frame (MIC field zeroed): HMAC-MD5 (version 1) or the first
// 16 bytes of HMAC-SHA1 (version 2), by OpenSSL.
inline Bytes key_mic(const uint8_t* kck, Bytes eapol, uint32_t version) {
  std::fill(eapol.begin() + 81, eapol.begin() + 97, 0);
  uint8_t out[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  HMAC(version == 1 ? EVP_md5() : EVP_sha1(), kck, 16, eapol.data(), eapol.size(), out, &n);
  return Bytes(out, out + 16);
}
struct GtkKeys {
  uint8_t kek[16], kck[16], gtk[16];
};
inline GtkKeys test_keys() {
  GtkKeys k;
  for (int i = 0; i < 16; ++i) {
    k.kek[i] = static_cast<uint8_t>(0x10 + i);
    k.kck[i] = static_cast<uint8_t>(0x40 + i);
    k.gtk[i] = static_cast<uint8_t>(0xa0 + i);
  }
  return k;
}
inline Bytes gtk_kde(uint8_t type, uint8_t keyId, const uint8_t* key, size_t n) {
  Bytes e = {0xdd, static_cast<uint8_t>(6 + n), 0x00, 0x0f, 0xac, type, keyId, 0};
  append(e, key, n);
  return e;
}
// A group-key message 1: descriptor type 2 (RSN, version 2: AES wrap, HMAC-SHA1) or
// 254 (WPA, version 1: RC4, HMAC-MD5). `plain` is the key data before encryption
// (RSN: KDEs; WPA: the key); `info` replaces the key information when non-zero;
// `kdLen` replaces the key-data length field when non-zero. Returns the EAPOL frame.
struct M1 {
  uint8_t type = 2;
  uint64_t counter = 1;
  Bytes plain;
  uint16_t info = 0;
  uint32_t kdLen = 0;
  bool badMic = false;
  bool corruptWrap = false;
  Bytes rawKeyData;  // used as the key data as it stands when not empty
};
inline Bytes eapol_m1(const GtkKeys& k, const M1& m) {
  const uint32_t version = m.type == 2 ? 2 : 1;
  Bytes kd;
  const uint8_t iv[16] = {0x55, 1, 2, 3};
  if (!m.rawKeyData.empty()) {
    kd = m.rawKeyData;
  } else if (version == 2) {
    kd = aes_wrap(k.kek, m.plain);
    if (m.corruptWrap) kd[3] ^= 0x01;
  } else {
    uint8_t key[32];
    std::memcpy(key, iv, 16);
    std::memcpy(key + 16, k.kek, 16);
    Rc4 rc4(key, 32);
    for (int i = 0; i < 256; ++i) rc4.next();
    for (uint8_t b : m.plain) kd.push_back(static_cast<uint8_t>(b ^ rc4.next()));
  }
  const uint16_t info = m.info ? m.info : static_cast<uint16_t>(version | 0x80 | 0x100 | 0x200);
  Bytes d(95, 0);
  d[0] = m.type;
  d[1] = static_cast<uint8_t>(info >> 8);
  d[2] = static_cast<uint8_t>(info);
  d[4] = 16;
  for (int i = 0; i < 8; ++i) d[5 + i] = static_cast<uint8_t>(m.counter >> (56 - 8 * i));
  std::memcpy(&d[45], iv, 16);
  d[61] = 7;  // RSC
  const uint32_t kdLen = m.kdLen ? m.kdLen : static_cast<uint32_t>(kd.size());
  d[93] = static_cast<uint8_t>(kdLen >> 8);
  d[94] = static_cast<uint8_t>(kdLen);
  append(d, kd);
  Bytes e = {2, 3};
  put16(e, static_cast<uint16_t>(d.size()));
  append(e, d);
  const Bytes mic = key_mic(k.kck, e, version);
  std::copy(mic.begin(), mic.end(), e.begin() + 81);
  if (m.badMic) e[81] ^= 0xff;
  return e;
}
inline Bytes eapol_frame(const Bytes& eapol, bool qos = false) {
  Bytes body = snap(0x888e);
  append(body, eapol);
  return data_frame(kMe, kApMac, body, qos);
}
// The 48-byte configuration of the group-key offload.
inline Bytes gtk_config(const GtkKeys& k, uint64_t counter) {
  Bytes c(PWRSAVE_GTK_CFG_LEN, 0);
  c[0] = 1;
  for (int i = 0; i < 8; ++i) c[8 + i] = static_cast<uint8_t>(counter >> (8 * i));
  std::memcpy(&c[16], k.kek, 16);
  std::memcpy(&c[32], k.kck, 16);
  return c;
}

}  // namespace offload_test
