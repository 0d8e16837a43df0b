// Fuzz target: RDS groups and transmitter commands. The firmware boots once with a
// tuned receiver and every RDS decoder on, forwarding every group type. Each input
// is either (first byte even) a run of 12-byte group records with their quality
// bytes, queued as the chip layer queues them, or (first byte 3 modulo 4) a group
// list put on air by the chip model's station (byte 1 its bit error rate, byte 2 the
// seed, byte 3 the block position, then groups of four 16-bit blocks) for half a
// second of reception, or (otherwise) one transmitter command 0x5001-0x5009 with
// the rest of the input as its parameters. Afterwards the firmware must still run
// and answer GetRdsStatistics.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "chip.h"
#include "fm_rx_rds.h"
#include "fm_test_support.h"
#include "peer_audio.h"

namespace {

using fm_test::Bytes;
using fm_test::command;

struct Firmware {
  sim::Chip chip;
  fm_test::Rig* rig = nullptr;
  Firmware() {
    sim::AudioPeer::add_to(chip);
    rig = new fm_test::Rig(chip);
    rig->bounded_ms = 20;
    fm_test::reply_to(*rig, command(0x4C01));
    fm_test::reply_to(*rig, command(0x5401, fm_test::u32(98100)), 200);
    fm_test::reply_to(*rig, command(0x4C13, fm_test::u32(0xFF)));
    Bytes mask = fm_test::u32(0xFFFFFFFF);
    Bytes per = fm_test::u32(4);
    mask.insert(mask.end(), per.begin(), per.end());
    mask.push_back(1);
    fm_test::reply_to(*rig, command(0x4C12, mask));
  }
  bool answers() {
    Bytes r = fm_test::reply_to(*rig, command(0x5801, {0}));
    return r.size() == 42 && fm_test::is_complete(r, 0x5801);
  }
};

Firmware& firmware() {
  static Firmware* fw = new Firmware;
  return *fw;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 400) return 0;
  Firmware& fw = firmware();
  if (data[0] % 2 == 0) {
    for (size_t at = 1; at + FM_RDS_GROUP_BYTES <= size; at += 8 * FM_RDS_GROUP_BYTES) {
      fw.rig->on_core([&] {
        for (size_t g = at; g + FM_RDS_GROUP_BYTES <= size && g < at + 8 * FM_RDS_GROUP_BYTES; g += FM_RDS_GROUP_BYTES)
          FM_RX_RDS_PutGroup(data + g);
      });
      fw.rig->run_ms(20);
    }
  } else if (data[0] % 4 == 3) {
    if (size < 4 + 8) return 0;
    sim::FmStation st = fm_test::rds_station();
    st.rds_bit_error_rate = data[1] / 1275.0;  // up to 0.2
    st.rds_seed = data[2];
    st.rds_position = static_cast<uint8_t>(1 + data[3] % 5);
    for (size_t at = 4; at + 8 <= size; at += 8) {
      std::array<uint16_t, 4> g{};
      for (size_t b = 0; b < 4; ++b) g[b] = static_cast<uint16_t>(data[at + 2 * b] | data[at + 2 * b + 1] << 8);
      st.rds_groups.push_back(g);
    }
    fw.chip.fm().set_stations({st});
    fw.rig->run_ms(500);
    st.pi = 0;  // the station's RDS gone again
    st.rds_groups.clear();
    fw.chip.fm().set_stations({st});
    fw.rig->run_ms(50);
  } else {
    Bytes params(data + 2, data + size);
    fw.rig->post(command(static_cast<uint16_t>(0x5001 + data[1] % 9), params));
    fw.rig->run_ms(50);
  }
  (void)fw.rig->read();
  if (fw.chip.core().halted()) {
    std::fprintf(stderr, "firmware halted: %s\n", fw.chip.halt().message.c_str());
    std::abort();
  }
  if (!fw.answers()) {
    std::fprintf(stderr, "GetRdsStatistics not answered\n");
    std::abort();
  }
  return 0;
}
