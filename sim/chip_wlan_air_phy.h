// The WLAN PHY's rates and times as the air sees them (sim/chip_wlan_air_phy.cpp).
// A rate is the transmit engine's hardware rate row (the TPE rate index): rows 0-4
// DSSS/CCK long preamble (1, 2, 5.5, 11, 1 Mb/s), 5-7 short preamble (2, 5.5, 11),
// 8-15 OFDM 6 ... 54 Mb/s, 16-23 HT 20 MHz MCS 0-7, 24-31 the same with the short
// guard interval, 32-39 HT greenfield (sent here as mixed mode), 40-47 HT 40 MHz,
// 48-55 HT 40 MHz short GI, 56-63 HT 40 MHz greenfield. The model carries no other
// row (VHT, duplicates, second copies): such a row goes out at 6 Mb/s OFDM, and so does
// a DSSS row on 5 GHz, where no DSSS PHY exists.
// Times follow 802.11's TXTIME: DSSS 192 us (long) or 96 us (short) of preamble and
// header plus ceil(8 x length / rate); OFDM 20 us of preamble and SIGNAL plus 4 us per
// symbol of 16 service + 8 x length + 6 tail bits, plus the 6 us signal extension of
// ERP-OFDM at 2.4 GHz; HT mixed mode 36 us (legacy preamble, L-SIG, HT-SIG, HT-STF,
// one HT-LTF) plus the symbols (3.6 us each with the short GI, rounded up to 4 us
// steps), plus the extension at 2.4 GHz. The length counts the FCS.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

struct WlanPhyRate {
  enum Kind : uint8_t { kDsss, kOfdm, kHt } kind = kDsss;
  uint16_t tpe = 0;          // the row it was taken from (after the fallbacks above)
  bool short_preamble = false;
  uint16_t rate100k = 10;    // data rate, 100 kb/s units
  uint16_t ndbps = 0;        // data bits per OFDM symbol
  uint8_t mcs = 0;
  bool sgi = false;
  bool ht40 = false;
  uint16_t legacy100k = 0;   // OFDM/HT: the non-HT reference rate
};

constexpr uint16_t kWlanRateRows = 274;
constexpr uint16_t kWlanOfdm6 = 8;
// The band's lowest rate: 1 Mb/s DSSS at 2.4 GHz, 6 Mb/s OFDM at 5 GHz.
inline uint16_t wlan_lowest_rate(uint32_t mhz) { return mhz > 4000 ? kWlanOfdm6 : 0; }
WlanPhyRate wlan_phy_rate(uint16_t tpe, uint32_t mhz);
// The PPDU's time on the air for a PSDU of `bytes` (FCS included), in microseconds.
uint32_t wlan_airtime_us(uint16_t tpe, size_t bytes, uint32_t mhz);
// SIFS (10 us at 2.4 GHz, 16 us at 5 GHz), the short slot (9 us) and DIFS = SIFS + 2 slots.
inline uint32_t wlan_sifs_us(uint32_t mhz) { return mhz > 4000 ? 16 : 10; }
constexpr uint32_t kWlanSlotUs = 9;
inline uint32_t wlan_difs_us(uint32_t mhz) { return wlan_sifs_us(mhz) + 2 * kWlanSlotUs; }
constexpr uint32_t kWlanCwMin = 15;
constexpr size_t kWlanAckBytes = 14;
// The control response rate by the standard's rule for a BSS whose basic rate set is
// 1, 2, 5.5 and 11 Mb/s: a DSSS frame is answered at the highest basic rate not above
// its rate (itself, in its preamble), an OFDM or HT frame at the highest of the
// mandatory OFDM rates 6, 12 and 24 Mb/s not above its (non-HT reference) rate.
uint16_t wlan_standard_response_rate(uint16_t tpe, uint32_t mhz);
// The Duration of a unicast frame that wants an ACK: SIFS + the ACK at `response`.
inline uint16_t wlan_ack_duration_us(uint16_t response, uint32_t mhz) {
  return static_cast<uint16_t>(wlan_sifs_us(mhz) + wlan_airtime_us(response, kWlanAckBytes, mhz));
}

}  // namespace sim
