// Air packets in a pcap file of link type 255 (Bluetooth BR/EDR baseband): one
// record per packet as it went on air, with its channel, the LAP of its access
// code, the piconet's LAP and UAP, the header with its HEC and the dewhitened
// payload (payload header, data, CRC; a DV's voice field before them, on the SCO
// transport), for tshark's baseband dissector.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "chip_bt_air_code.h"

namespace sim::btair {

// Pcap pieces shared by the air captures: little-endian fields, the file header
// of a link type, and one record of virtual time `us`.
void pcap_put(std::vector<uint8_t>& b, uint64_t v, int n);
void pcap_header(std::FILE* f, uint32_t link_type);
void pcap_record(std::FILE* f, uint64_t us, const std::vector<uint8_t>& r);

class AirPcap {
 public:
  explicit AirPcap(const std::string& path);
  ~AirPcap();
  AirPcap(const AirPcap&) = delete;
  AirPcap& operator=(const AirPcap&) = delete;

  bool ok() const { return f_ != nullptr; }
  // A packet at virtual time `us` on `channel`; `hec_ok` and `crc_ok` as the
  // receiver judged them; `edr`: its payload in the EDR coding (the record gives
  // its rate, 2 or 3 Mb/s).
  void write(const Packet& p, uint8_t channel, uint32_t lap, uint8_t uap, uint64_t us, bool hec_ok = true,
             bool crc_ok = true, bool edr = false);
  size_t records() const { return records_; }

 private:
  std::FILE* f_;
  size_t records_ = 0;
};

}  // namespace sim::btair
