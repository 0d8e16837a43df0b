// Test side: the baseband model driven as the firmware drives a BR/EDR link
// (piconet addressing, a packet in a master slot with a receive window after it,
// the receive registers read back), for the air's tests and benchmark.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "chip.h"
#include "chip_bt_air_hop.h"
#include "clock_test_support.h"

namespace bt_air_test {

constexpr uint32_t B = sim::kBtBasebandRegBase;
constexpr uint32_t X = sim::kBtExchangeBase;
constexpr uint64_t kTick = 6000;
constexpr uint64_t kChipAddr = 0x00A1B2C3D4E5F6ull;  // LAP 0xD4E5F6, UAP 0xC3
constexpr uint64_t kPeerAddr = 0x0011223344556677ull;
constexpr uint8_t kNull = 0, kPoll = 1, kDm1 = 3, kDh1 = 4, kDh3 = 11;
constexpr uint32_t kGood = sim::BtBaseband::kRxSync | sim::BtBaseband::kRxHeaderTaken;

struct Air {
  sim::Chip chip;
  sim::AddressSpace& mem = chip.memory();
  sim::BtBaseband& bb = chip.bt_baseband();
  uint32_t rd(uint32_t off) { return mem.read(B + off, 4); }
  void wr(uint32_t off, uint32_t v) { mem.write(B + off, 4, v); }
  void run_to(uint64_t counter) {
    sim_test::run_events_to(chip.clock(), counter);
  }
  uint64_t tick() { return chip.clock().now() / kTick; }

  // The piconet's addressing as the firmware programs it: BB_ADDR (LAP, UAP),
  // the access code in exchange memory and the receiver's sync word.
  void piconet(uint64_t master) {
    const uint64_t sync = sim::btair::sync_word(static_cast<uint32_t>(master & 0xFFFFFF));
    wr(0x060, static_cast<uint32_t>(master & 0xFFFFFFFF));
    wr(0x064, static_cast<uint32_t>(master >> 32));
    mem.write(X + 0x004, 4, static_cast<uint32_t>(sync));
    mem.write(X + 0x008, 4, static_cast<uint32_t>(sync >> 32));
    wr(0x0D0, static_cast<uint32_t>(sync));
    wr(0x0D4, static_cast<uint32_t>(sync >> 32));
    master_ = master;
  }
  // Waits for the next slot of the given phase (0 master, 2 slave), programs a
  // packet there on the hop channel of that clock and a receive window after it
  // (`rx`); the slot's clock.
  uint32_t send(uint8_t type, uint8_t arqn, uint8_t seqn, const std::vector<uint8_t>& payload = {},
                uint8_t llid = 2, uint8_t lt_addr = 1, uint8_t flow = 1) {
    uint64_t t = tick() + 1;
    while ((t + 1) % 4) ++t;
    run_to(t * kTick + 10);
    const uint32_t clock = static_cast<uint32_t>(t + 1);
    mem.write(X + 0x00C, 4, lt_addr | type << 8 | flow << 16 | arqn << 17 | seqn << 18);
    mem.write(X + 0x010, 4, static_cast<uint32_t>(payload.size()) << 16 | llid | 1 << 2);
    for (size_t i = 0; i < payload.size(); ++i) mem.write(X + 0x014 + static_cast<uint32_t>(i), 1, payload[i]);
    mem.write(X + 0x430, 4, 0x00040008);
    mem.write(X + 0x434, 4, 0x000C0004);
    mem.write(X + 0x438, 4, 0x00140000 | static_cast<uint32_t>(payload.size()));
    mem.write(X + 0x43C, 4, 0);
    mem.write(X + 0xEBC, 4, 0x087403FD);
    wr(0x150, X + 0x430);
    wr(0x0E4, X + 0xEBC);
    wr(0x00C, sim::btair::type_info(type).slots - 1);
    fixed_channel(sim::btair::hop_channel(sim::btair::hop_address(master_), clock));
    wr(0x0A4, 0x42);
    wr(0x0A0, 0x41);
    return clock;
  }
  void fixed_channel(uint32_t c) {
    wr(0x068, 0x40);
    wr(0x070, c + 2);
  }
  // Runs until the receive window after the packet of `clock` ends (an answer of
  // up to `slots` slots) and returns the receive status.
  uint32_t answer(uint32_t clock, uint32_t tx_slots = 1, uint32_t slots = 1) {
    wr(0x008, 4);
    wr(0x100, 0);
    // The window's channel: the slave's slot after the packet.
    const uint32_t rx_clock = clock + 2 * tx_slots;
    run_to(uint64_t{rx_clock} * kTick - 1);
    fixed_channel(sim::btair::hop_channel(sim::btair::hop_address(master_), rx_clock));
    run_to(uint64_t{rx_clock + 2 * slots} * kTick + 1);
    return rd(0x100);
  }
  struct Rx {
    uint8_t lt_addr, type, flow, arqn, seqn, llid;
    uint32_t length;
  };
  Rx header() {
    const uint32_t h = rd(0x138), ph = rd(0x13C);
    return {static_cast<uint8_t>(h & 7), static_cast<uint8_t>(h >> 8 & 0xF), static_cast<uint8_t>(h >> 16 & 1),
            static_cast<uint8_t>(h >> 17 & 1), static_cast<uint8_t>(h >> 18 & 1), static_cast<uint8_t>(ph & 3),
            ph >> 16};
  }
  std::vector<uint8_t> payload(uint32_t n) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(mem.read(X + 0x874 + i, 1));
    return v;
  }
  uint64_t master_ = kChipAddr;
};

inline std::vector<uint8_t> l2cap(uint16_t n) {
  std::vector<uint8_t> p = {static_cast<uint8_t>(n - 4), static_cast<uint8_t>((n - 4) >> 8), 0x40, 0};
  while (p.size() < n) p.push_back(static_cast<uint8_t>(p.size()));
  return p;
}

// What a shell command (tshark reading a capture) prints.
inline std::string run(const std::string& cmd) {
  std::string out;
  if (std::FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// The Core's published E0 key streams: Kc', BD_ADDR, CLK26-1, the first 120 bits
// (the first bit as bit 0 of the first byte), and the bytes of a hex string.
struct E0Row {
  const char *kc, *addr;
  uint32_t clock;
  const char* z;
};
constexpr E0Row kE0Rows[] = {
    {"00000000000000000000000000000000", "000000000000", 0x0000000, "62967286c92c3ae18e182949d8edb1"},
    {"00000000000000000000000000000000", "000000000000", 0x3000000, "31c3d89ca06b54326cb15a4b52c26c"},
    {"ffffffffffffffffffffffffffffffff", "ffffffffffff", 0x3ffffff, "d1ffbf95b16b9f9e433da61acae821"},
    {"2187f04aba9031d0780d4c53e0153a63", "2c7f94560f1b", 0x2001a5f, "94996fe0bf0774253339d8a1c0a529"},
};
inline std::vector<uint8_t> hex_bytes(const std::string& s) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
  return out;
}
// Key-stream bits packed as the rows print them.
template <typename BitsT>
std::vector<uint8_t> packed(const BitsT& bits) {
  std::vector<uint8_t> out((bits.size() + 7) / 8);
  for (size_t i = 0; i < bits.size(); ++i) out[i / 8] |= static_cast<uint8_t>(bits[i] << (i % 8));
  return out;
}

}  // namespace bt_air_test
