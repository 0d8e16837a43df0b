// Random contents behind valid TLV headers for every command of the WMI handler
// groups, on a firmware that runs WMI with one AP vdev up: the first byte picks the
// command; for each TLV the command expects, a structure takes the firmware's size and
// an array takes a length byte of the input (elements of the firmware's size, each
// behind its own header), then the next input bytes fill it. With bit 7 of the first
// byte set the command carries only its first TLV (bit 6 set) or none, so the handlers
// meet absent records too. After each input the firmware must still answer a valid
// WMI_REQUEST_STATS.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "wmi_callees.h"
#include "peer_wmi.h"
#include "wlan_fuzz_support.h"
#include "wmi_msg.h"
#include "wmi_tlv.h"

namespace {

constexpr uint32_t kIds[] = {
    0x4001,  0x4002,  0x4003,  0x4004,  0x4005,  0x4006,  0x4007,  0x4008,  0x4009,  0x400a,  0x400b,  0x400c,
    0x7001,  0x7002,  0x7003,  0x7004,  0x7005,  0x7006,  0x7007,  0xb001,  0xb002,  0xb003,  0xb004,  0xb005,
    0xc001,  0xc002,  0xc003,  0x11001, 0x11002, 0x12001, 0x12002, 0xd001,  0xd002,  0xd003,  0xd004,  0x8001,
    0x8002,  0x8003,  0x8004,  0x8005,  0x1c001, 0x1c002, 0x1c006, 0x9001,  0x9002,  0x9003,  0xe001,  0xe002,
    0x1c003, 0x1c004, 0x13001, 0x13002, 0x13003, 0x13004, 0x13005, 0x16001, 0x16002, 0x17001, 0x19001, 0x1c005,
    0x2a001, 0x2a002, 0x28001, 0x1d005};

using wlan_fuzz::Booted;
using sim::wmi::Bytes;

Bytes words(uint32_t tag, std::initializer_list<uint32_t> w, uint32_t len) {
  Bytes b = sim::wmi::tlv(tag, len);
  size_t at = 4;
  for (uint32_t x : w) sim::wmi::put32(b, (at += 4) - 4, x);
  b.resize(4 + len);
  return b;
}

Booted& booted() {
  static Booted b;
  if (b.chip) return b;
  wlan_fuzz::boot_wmi(b);
  const uint32_t lo = 0x00000002, hi = 0x1000;
  wlan_fuzz::send(b, sim::wmi::command(0x5001, {words(86, {0, 1, 0, lo, hi}, 20)}));
  Bytes f = words(88, {0, 0, 100, 1, 0, 2}, 72);
  wlan_fuzz::send(b, sim::wmi::command(0x5003, {f, words(80, {2437, 2437, 0, 1}, 24), sim::wmi::tlv(18, 0)}));
  b.chip->run_until([] { return false; }, 6ull * 19200000);  // the arbiter's grant
  wlan_fuzz::send(b, sim::wmi::command(0x5005, {words(92, {0}, 16)}));
  b.apps->read_wlan_dma();
  return b;
}

// The TLVs of `id` with valid headers, their contents taken from the input.
Bytes build(uint32_t id, uint32_t keep, const uint8_t* data, size_t size) {
  Bytes out;
  size_t at = 0;
  auto take = [&](uint8_t* dst, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = at < size ? data[at++] : 0;
  };
  for (uint32_t order = 0;; ++order) {
    WmiTlvAttr a{};
    if (order >= keep || wmitlv_get_attributes(1, id, order, &a) != 0 || order >= a.num_tlvs) break;
    if (!WmiTlvIsArrayTag(a.tag_id)) {
      Bytes t = sim::wmi::tlv(a.tag_id, a.tag_struct_size - 4);
      t.resize(a.tag_struct_size);
      take(t.data() + 4, a.tag_struct_size - 4);
      out.insert(out.end(), t.begin(), t.end());
      continue;
    }
    uint8_t count = 0;
    take(&count, 1);
    const bool structs = a.tag_id == 18;
    const uint32_t elem = structs ? a.tag_struct_size : a.tag_struct_size ? a.tag_struct_size : 1;
    const uint32_t n = a.tag_array_size != WMITLV_ARR_SIZE_INVALID && a.tag_array_size ? a.tag_array_size : count;
    Bytes t = sim::wmi::tlv(a.tag_id, n * elem);
    t.resize(4 + n * elem);
    for (uint32_t e = 0; e < n; ++e) {
      uint8_t* p = t.data() + 4 + e * elem;
      take(p, elem);
      if (structs && elem >= 4) sim::wmi::put32(t, 4 + e * elem, (elem - 4) & 0xffff);
    }
    out.insert(out.end(), t.begin(), t.end());
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  Booted& b = booted();
  const uint32_t id = kIds[data[0] % (sizeof kIds / sizeof kIds[0])];
  const uint32_t keep = data[0] & 0x80 ? data[0] >> 6 & 1 : UINT32_MAX;
  const Bytes tlvs = build(id, keep, data + 1, size - 1);
  wlan_fuzz::send(b, wlan_fuzz::wmi_command(id, tlvs.data(), tlvs.size()));
  b.apps->read_wlan_dma();
  wlan_fuzz::check_running(b);
  // A valid statistics request for a vdev that is not there still gets its event.
  const Bytes stats = sim::wmi::command(0x16001, {words(143, {1, 3, 0, 0}, 16)});
  b.apps->write_packet(b.wlan, stats.data(), static_cast<uint32_t>(stats.size()));
  b.chip->run_until_idle();
  bool answered = false;
  for (const auto& e : b.apps->read_packets(b.wlan))
    answered |= e.size() >= 4 && (e[0] | e[1] << 8 | e[2] << 16) == 0x1d004;
  wlan_fuzz::check_running(b);
  if (!answered) {
    fprintf(stderr, "no statistics event after command 0x%x\n", id);
    abort();
  }
  return 0;
}
