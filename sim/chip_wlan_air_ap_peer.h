// An access point on the chip's air (sim/chip_wlan_air_ap_peer.cpp), for road tests
// that drive the firmware from the host's messages only and judge it by what the
// access point saw. It sits on one channel and hears, through the WLAN medium, the
// frames the chip sends while the chip's radio is tuned there (a frame with a bad FCS
// is not heard). It answers as a 2.4 GHz (or 5 GHz) access point does:
// - a probe request for its SSID or the wildcard: a probe response (timestamp, beacon
//   interval, capabilities, SSID, Supported and Extended Supported Rates, DS Parameter
//   Set, HT Capabilities, HT Operation), `kResponseUs` later;
// - an open-system authentication (sequence 1): authentication sequence 2, status 0;
// - an association request: an association response, status 0, with the next AID;
// - every unicast frame to its BSSID that is not a control frame: an ACK SIFS after
//   it, at the highest basic rate (1, 2, 5.5, 11 Mb/s; the mandatory 6, 12, 24 Mb/s for
//   OFDM and HT) not above the frame's rate;
// - data frames to it are kept (`data()`); `send_data` sends one to a station,
//   `deauthenticate` a deauthentication; with `echo` it sends each data frame's body
//   back to the station that sent it.
// What it sends reaches the chip through the receive injector to the work queue of
// its kind (management or data), only while the chip sits on its channel, and the
// medium records it as heard. The host's receive queue (3) means the receive path:
// the receive processor's address filter (a unicast frame to an address its search
// table does not hold is heard, not acknowledged and not taken in), then where its
// routing sends it, the firmware's queue 16 while the firmware sits in the data path. `beacon()` builds the beacon a BeaconingAp sends for it
// (DS Parameter Set, TIM, rates, HT); `start_beacons` beacons by itself. It buffers
// for a dozing station (PM bit of its frames) and serves PS-Polls that carry the
// station's AID.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "chip_clock.h"
#include "chip_wlan_air.h"
#include "chip_wlan_air_ap.h"
#include "chip_wlan_medium.h"

namespace sim {

class Chip;

class AccessPointPeer {
 public:
  struct Config {
    std::array<uint8_t, 6> bssid{};
    std::string ssid;
    uint32_t mhz = 2437;
    uint16_t interval_tu = 100;
    uint32_t mgmt_queue = 7;   // work queue its management frames are injected to
    uint32_t data_queue = 7;   // and its data frames
    RxFields fields;           // BD fields of what it sends
    bool echo = false;         // each data frame to it goes back to its sender
    uint16_t data_rate = kBandLowestRate;  // the rate row of its data frames
    // The link: the chip's signal at the access point against its noise floor. With
    // `signal_dbm` 0 every frame is heard; otherwise each unicast frame to it is lost
    // (not heard, not acknowledged) with the frame error rate of `frame_error_rate`,
    // drawn from a generator seeded with `seed`.
    double signal_dbm = 0;
    double noise_dbm = -91;
    uint32_t seed = 1;
  };
  // The frame error rate of `bytes` (FCS included) at rate row `rate` and an SNR of
  // `snr_db`: the rate's required SNR is its minimum sensitivity in 802.11's receiver
  // tables (10 % PER for 1000 bytes; DSSS -80 dBm at 1 and 2 Mb/s, -76 at 5.5 and 11;
  // OFDM -82 ... -65 dBm; HT MCS 0-7 -82 ... -64 dBm) over the -91 dBm those tables
  // assume (thermal noise in 20 MHz and a 10 dB noise figure). A 1000-byte frame fails
  // with p = 1 / (1 + 9 x 10^(SNR - required)), a tenth at the required SNR and a decade
  // less per dB above it; a frame of L bytes with 1 - (1 - p)^(L / 1000).
  static double frame_error_rate(uint16_t rate, size_t bytes, double snr_db, uint32_t mhz);
  void set_signal_dbm(double dbm) { c_.signal_dbm = dbm; }
  uint32_t frames_lost() const { return lost_; }
  static constexpr uint64_t kResponseUs = 200;
  static constexpr uint32_t kHostRxQueue = 3;

  AccessPointPeer(Chip& chip, RxInjector& rx, const Config& config);
  ~AccessPointPeer();
  AccessPointPeer(const AccessPointPeer&) = delete;
  AccessPointPeer& operator=(const AccessPointPeer&) = delete;

  struct Heard {
    std::vector<uint8_t> frame;  // without the FCS
    uint64_t at;
  };
  // Every frame it heard from the chip (ACKs included), in order.
  const std::vector<Heard>& heard() const { return heard_; }
  std::vector<Heard> heard_of(uint8_t type, uint8_t subtype) const;
  const std::vector<std::vector<uint8_t>>& data() const { return data_; }
  uint32_t acks_sent() const { return acks_; }
  // Off: it hears the chip's frames but acknowledges none (a receiver that has gone
  // deaf to the station, for the engine's retries).
  void set_acknowledging(bool on) { acknowledging_ = on; }
  uint32_t probe_responses() const { return probe_responses_; }
  // The station it associated last (its AID; 0 before).
  uint16_t last_aid() const { return aid_; }
  // A data frame (From DS) carrying `body` (LLC/SNAP and payload) to `sta`.
  void send_data(const std::array<uint8_t, 6>& sta, const std::vector<uint8_t>& body);
  // A deauthentication (reason code `reason`) to `sta`.
  void deauthenticate(const std::array<uint8_t, 6>& sta, uint16_t reason);
  // The beacon at TBTT: `tim_aids` are the stations it buffers for.
  std::vector<uint8_t> beacon(uint8_t dtim_count, uint8_t dtim_period,
                              const std::vector<uint16_t>& tim_aids = {}) const;
  uint32_t channel_number() const;
  // Beacons at its own TBTTs (interval_tu), TIM with the AIDs it buffers for, heard
  // while the chip sits on its channel.
  void start_beacons(uint8_t dtim_period);
  // Stops beaconing (an access point gone silent or out of range); start_beacons
  // resumes on the next TBTT.
  void stop_beacons();
  // Power save: a station whose last frame to it had the PM bit set dozes; data for it
  // waits here until it is awake again (a frame with PM 0 sends everything) or asks
  // with a PS-Poll (one frame each, More Data while more wait).
  size_t buffered(const std::array<uint8_t, 6>& sta) const;
  bool dozing(const std::array<uint8_t, 6>& sta) const { return dozing_.count(sta) != 0; }
  // U-APSD: the access categories a station named in the QoS Info of its association
  // request's WMM element (bit 0 voice, 1 video, 2 background, 3 best effort). A QoS
  // frame with PM 1 from a dozing station on one of them is a trigger: everything
  // buffered for it goes out as QoS data of that TID, the last with EOSP (a QoS NULL
  // with EOSP when nothing waits).
  uint8_t uapsd_acs(const std::array<uint8_t, 6>& sta) const;
  uint32_t service_periods() const { return service_periods_; }
  // PS-Polls served (their AID was the station's).
  uint32_t ps_polls() const { return ps_polls_; }

 private:
  void hear(const std::vector<uint8_t>& mpdu, uint32_t mhz);
  void answer(const std::vector<uint8_t>& f);
  void acknowledge(const std::vector<uint8_t>& f);
  bool acknowledging_ = true;
  uint32_t lost_ = 0;
  std::mt19937 link_rng_;
  void send(const std::vector<uint8_t>& frame, uint32_t queue, uint64_t delay_us);
  RxFields station_fields(const std::vector<uint8_t>& frame) const;
  std::vector<uint8_t> mgmt(uint8_t subtype, const uint8_t* to) const;
  void add_bss_elements(std::vector<uint8_t>& f) const;          // SSID, rates, DS Parameter Set
  void add_rate_and_ht_elements(std::vector<uint8_t>& f) const;  // Extended Rates, HT
  Chip& chip_;
  RxInjector& rx_;
  Config c_;
  int listener_ = 0;
  std::vector<Heard> heard_;
  std::vector<std::vector<uint8_t>> data_;
  uint32_t acks_ = 0, probe_responses_ = 0;
  uint16_t aid_ = 0, seq_ = 0;
  uint64_t sent_ = 0;
  std::map<uint64_t, Clock::EventId> pending_;  // what it has yet to send
  void power_state(const std::array<uint8_t, 6>& sta, bool pm);
  void ps_poll(const std::array<uint8_t, 6>& sta);
  void refresh_beacon();
  void service_period(const std::array<uint8_t, 6>& sta, uint8_t tid);
  std::map<std::array<uint8_t, 6>, uint8_t> uapsd_;
  uint32_t service_periods_ = 0, ps_polls_ = 0;
  std::set<std::array<uint8_t, 6>> dozing_;
  std::map<std::array<uint8_t, 6>, std::deque<std::vector<uint8_t>>> buffered_;
  std::map<std::array<uint8_t, 6>, uint16_t> aids_;
  std::unique_ptr<BeaconingAp> beacons_;
  uint8_t dtim_ = 1;
};

}  // namespace sim
