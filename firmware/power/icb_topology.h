// The interconnect the connectivity subsystem sees: its four buses, the bus
// masters and slaves with their ids and bus clocks, and which of them are the
// bridges between the networks. The route tree is generated from these lists at
// build time (tools/icb_route_gen.cpp); the arbiter reads both.
#pragma once

#include <cstdint>

namespace icb {

enum Bus : uint8_t { kBimc, kConfigNoc, kPeriphNoc, kSystemNoc, kBusCount };

struct BusDef {
  const char* region;  // register region of the mapping driver
  uint32_t size;
  uint8_t kind;       // 0 memory controller, 1 network-on-chip, 2 no programming
  uint8_t no_setup;   // 1: this processor neither maps nor programs the bus
  const char* clock;  // bus-clock resource
};
inline constexpr BusDef kBuses[kBusCount] = {
    {"BIMC", 0x6A000, 0, 1, "/clk/bimc"},
    {"CONFIG_NOC", 0x4000, 1, 1, "/clk/cnoc"},
    {"PERIPH_NOC", 0x4000, 1, 1, "/clk/pnoc"},
    {"SYSTEM_NOC", 0x4000, 1, 0, "/clk/snoc"},
};

struct NodeDef {
  const char* name;  // after "/icb/master/" or "/icb/slave/"
  uint32_t id;
  Bus bus;
  bool remote;  // ours: the node's bandwidth also goes to the resource-power processor
};

inline constexpr NodeDef kMasters[] = {
    {"bam_dma", 38, kPeriphNoc, false},   {"bimc_snoc", 21, kSystemNoc, false}, {"blsp_1", 41, kPeriphNoc, false},
    {"blsp_2", 39, kPeriphNoc, false},    {"cnoc_snoc", 22, kSystemNoc, false}, {"periph_snoc", 29, kSystemNoc, false},
    {"pnoc_cfg", 43, kPeriphNoc, false},  {"sdcc_1", 33, kPeriphNoc, false},    {"sdcc_2", 35, kPeriphNoc, false},
    {"sdcc_3", 34, kPeriphNoc, false},    {"sdcc_4", 36, kPeriphNoc, false},    {"snoc_bimc", 3, kBimc, false},
    {"snoc_cnoc", 52, kConfigNoc, false}, {"snoc_pnoc", 44, kPeriphNoc, false}, {"tsif", 37, kPeriphNoc, false},
    {"usb_hs", 42, kPeriphNoc, false},    {"usb_hsic", 40, kPeriphNoc, false},  {"slvs", 30, kSystemNoc, true},
};
inline constexpr NodeDef kSlaves[] = {
    {"appss_l2", 1, kBimc, false},        {"bam_dma", 36, kPeriphNoc, false},    {"bimc_snoc", 2, kBimc, false},
    {"blsp_1", 39, kPeriphNoc, false},    {"blsp_2", 37, kPeriphNoc, false},     {"cnoc_snoc", 75, kConfigNoc, false},
    {"ebi", 0, kBimc, true},              {"message_ram", 55, kConfigNoc, false}, {"ocimem", 26, kSystemNoc, false},
    {"pdm", 41, kPeriphNoc, false},       {"periph_snoc", 45, kPeriphNoc, false}, {"pmic_arb", 59, kConfigNoc, false},
    {"pnoc_cfg", 69, kConfigNoc, false},  {"prng", 44, kPeriphNoc, false},       {"kdss_stm", 30, kSystemNoc, false},
    {"rpm", 74, kConfigNoc, false},       {"sdcc_1", 31, kPeriphNoc, false},     {"sdcc_2", 33, kPeriphNoc, false},
    {"sdcc_3", 32, kPeriphNoc, false},    {"sdcc_4", 34, kPeriphNoc, false},     {"snoc_bimc", 24, kSystemNoc, false},
    {"snoc_cnoc", 25, kSystemNoc, false}, {"snoc_pnoc", 28, kSystemNoc, false},  {"tlmm", 51, kConfigNoc, false},
    {"tsif", 35, kPeriphNoc, false},      {"usb_hs", 40, kPeriphNoc, false},     {"usb_hsic", 38, kPeriphNoc, false},
};
inline constexpr uint32_t kMasterCount = sizeof kMasters / sizeof kMasters[0];
inline constexpr uint32_t kSlaveCount = sizeof kSlaves / sizeof kSlaves[0];
static_assert(kMasterCount == 18 && kSlaveCount == 27, "the subsystem's interconnect");
inline constexpr uint32_t kNodeWidth = 8;  // bytes, every node

// The bridges: the slave port on one network and the master port that continues
// on the next. The system network reaches the others through them.
struct Bridge {
  uint32_t slave, master;
};
inline constexpr Bridge kToBimc = {24, 3};     // snoc_bimc
inline constexpr Bridge kToPeriph = {28, 44};  // snoc_pnoc
inline constexpr Bridge kToConfig = {25, 52};  // snoc_cnoc
inline constexpr Bridge kPeriphToSystem = {45, 29};  // periph_snoc
inline constexpr uint32_t kSubsystemMaster = 30;  // slvs

// Route tree entries, laid out by the generator as a balanced binary search tree
// by key (master id << 32 | slave id); index -1 is no child.
constexpr uint32_t kMaxHops = 3;
struct Hop {
  uint8_t master, slave;  // indexes into kMasters and kSlaves
};
struct RouteEntry {
  uint64_t key;
  uint32_t hop_count;
  Hop hops[kMaxHops];
  int16_t left, right;
};

}  // namespace icb
