// An access point on the chip's air: see sim/chip_wlan_air_ap_peer.h.
#include "chip_wlan_air_ap_peer.h"

#include <cmath>
#include <cstring>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_air_phy.h"
#include "chip_wlan_medium.h"
#include "chip_wlan_rxp.h"

namespace sim {

namespace {
constexpr uint8_t kRates[] = {0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24};  // 1, 2, 5.5, 11 basic; 6-18
constexpr uint8_t kExtRates[] = {0x30, 0x48, 0x60, 0x6c};                       // 24-54
// HT Capabilities: 20 MHz, short GI 20, SM power save disabled, MCS 0-7.
constexpr uint8_t kHtCap[26] = {0x2c, 0x01, 0x1b, 0xff};
uint64_t us_ticks(uint64_t us) { return us * Clock::kTicksPerSecond / 1'000'000; }
bool group(const uint8_t* a) { return (a[0] & 1) != 0; }
// The length goes into one byte, so n must not exceed 255.
void element(std::vector<uint8_t>& f, uint8_t id, const uint8_t* body, size_t n) {
  f.push_back(id);
  f.push_back(static_cast<uint8_t>(n));
  f.insert(f.end(), body, body + n);
}
// The SSID element of a probe request's body, or nullptr.
const uint8_t* find_element(const std::vector<uint8_t>& f, size_t from, uint8_t id, uint8_t* length) {
  // The first test makes the length byte readable before the second uses it; an element that runs
  // past the end of the frame stops the walk.
  for (size_t at = from; at + 2 <= f.size() && at + 2 + f[at + 1] <= f.size(); at += 2 + f[at + 1])
    if (f[at] == id) {
      *length = f[at + 1];
      return &f[at + 2];
    }
  // *length is left untouched here, so callers must test the pointer first. An empty element is
  // different: it is found, with length 0.
  return nullptr;
}
}  // namespace

double AccessPointPeer::frame_error_rate(uint16_t rate, size_t bytes, double snr_db, uint32_t mhz) {
  static constexpr double kSensitivity[24] = {-80, -80, -76, -76, -80, -80, -76, -76, -82, -81, -79, -77,
                                              -74, -70, -66, -65, -82, -79, -77, -74, -70, -66, -65, -64};
  const WlanPhyRate phy = wlan_phy_rate(rate, mhz);
  // Rows below 24 index the table directly; anything else takes its HT row from the MCS. MCS 3
  // lands on row 19, -74 dBm, which requires an SNR of 17 dB.
  const uint16_t row = phy.tpe < 24 ? phy.tpe : static_cast<uint16_t>(16 + phy.mcs);
  const double required = kSensitivity[row] - (-91.0);
  const double p1000 = 1.0 / (1.0 + 9.0 * std::pow(10.0, snr_db - required));
  // Scales the 1000-byte error rate to the length: with p1000 at 0.1, a 100-byte frame fails with
  // 1 - 0.9^0.1, about 0.0105.
  return 1.0 - std::pow(1.0 - p1000, static_cast<double>(bytes) / 1000.0);
}

AccessPointPeer::AccessPointPeer(Chip& chip, RxInjector& rx, const Config& config)
    : chip_(chip), rx_(rx), c_(config) {
  // Losses are drawn from this generator alone, so the same seed and the same frames lose the same
  // ones again.
  link_rng_.seed(config.seed);
  listener_ = chip_.wlan().medium().listen([this](const std::vector<uint8_t>& mpdu, uint32_t mhz) { hear(mpdu, mhz); });
}

AccessPointPeer::~AccessPointPeer() {
  chip_.wlan().medium().unlisten(listener_);
  // Each pending send captures `this`, as the listener does, so both must be gone before the
  // members are destroyed.
  for (const auto& [serial, e] : pending_) chip_.clock().cancel(e);
}

uint32_t AccessPointPeer::channel_number() const {
  // 2437 gives channel 6 and 5180 gives 36; 2484 is off the 5 MHz grid and needs its own case.
  return c_.mhz > 4000 ? (c_.mhz - 5000) / 5 : c_.mhz == 2484 ? 14 : (c_.mhz - 2407) / 5;
}

std::vector<AccessPointPeer::Heard> AccessPointPeer::heard_of(uint8_t type, uint8_t subtype) const {
  std::vector<Heard> out;
  for (const Heard& h : heard_)
    if ((h.frame[0] >> 2 & 3) == type && (h.frame[0] >> 4) == subtype) out.push_back(h);
  return out;
}

// The order matters: a lost frame leaves no trace at all, a PS-Poll is finished early, and a
// trigger is judged before the frame's own PM bit updates the doze state.
void AccessPointPeer::hear(const std::vector<uint8_t>& mpdu, uint32_t mhz) {
  // Ten bytes of header plus the FCS is the size of an ACK, the shortest frame accepted, and makes
  // the first address readable below.
  if (mhz != c_.mhz || !WlanMedium::fcs_ok(mpdu) || mpdu.size() < 10 + 4) return;
  // The link may lose a frame to it: nothing heard, nothing answered.
  if (c_.signal_dbm != 0 && std::memcmp(&mpdu[4], c_.bssid.data(), 6) == 0) {
    // The size still includes the FCS, as frame_error_rate expects. Group frames never reach this
    // draw, since it needs the BSSID as receiver.
    const double fer = frame_error_rate(chip_.wlan().medium().on_air_rate(), mpdu.size(),
                                        c_.signal_dbm - c_.noise_dbm, c_.mhz);
    if (std::uniform_real_distribution<double>(0.0, 1.0)(link_rng_) < fer) {
      ++lost_;
      return;
    }
  }
  std::vector<uint8_t> f(mpdu.begin(), mpdu.end() - 4);
  heard_.push_back({f, chip_.clock().now()});
  const uint32_t type = f[0] >> 2 & 3;
  const bool to_us = std::memcmp(&f[4], c_.bssid.data(), 6) == 0;
  std::array<uint8_t, 6> ta{};
  if (f.size() >= 16) std::memcpy(ta.data(), &f[10], 6);
  // A PS-Poll (AID with its two top bits set, BSSID, TA): one buffered frame, when the
  // AID is the one the station was given.
  if (type == 1 && (f[0] >> 4) == 10 && f.size() >= 16 && to_us) {
    // Acknowledged before the AID is checked, so a poll with a wrong AID gets its ACK but no data.
    // For AID 5 the field must read 0xc005.
    acknowledge(f);
    const uint16_t id = static_cast<uint16_t>(f[2] | f[3] << 8);
    const auto given = aids_.find(ta);
    if ((id & 0xc000) == 0xc000 && given != aids_.end() && (id & 0x3fff) == given->second) {
      ++ps_polls_;
      ps_poll(ta);
    }
    return;
  }
  // Other control frames are only recorded; past this point a full 24-byte header is certain.
  if (type == 1 || f.size() < 24) return;
  // A trigger: a QoS frame with PM 1 of a U-APSD access category from a dozing station.
  static constexpr uint8_t kAcBitOfTid[8] = {8, 4, 4, 8, 2, 2, 1, 1};
  // dozing() still describes the state before this frame, so the frame that first announces PM 1
  // is not a trigger itself. The TID is in the low bits of byte 24: TID 6 maps to bit 1, voice.
  if (to_us && type == 2 && (f[0] & 0x80) && (f[1] & 0x10) && f.size() >= 26 && dozing(ta) &&
      (uapsd_acs(ta) & kAcBitOfTid[f[24] & 7])) {
    service_period(ta, f[24] & 7);
  }
  // Frames released here are only scheduled, kResponseUs later, so the ACK below still goes out
  // ahead of them.
  if (to_us) power_state(ta, (f[1] & 0x10) != 0);
  if (to_us) acknowledge(f);
  // Group frames are answered without an ACK, which lets a broadcast probe request get its
  // response.
  if (to_us || group(&f[4])) answer(f);
}

void AccessPointPeer::acknowledge(const std::vector<uint8_t>& f) {
  if (!acknowledging_) return;
  // SIFS after the frame (the medium places it), at the highest basic rate not above
  // the frame's.
  std::vector<uint8_t> ack = {0xd4, 0, 0, 0};
  // The ACK's receiver is the transmitter address of f, so f needs at least 16 bytes; both calls
  // in hear() come after such a check.
  ack.insert(ack.end(), f.begin() + 10, f.begin() + 16);
  ++acks_;
  WlanMedium& air = chip_.wlan().medium();
  // Goes straight to the medium instead of through send(): an ACK has no sequence number and must
  // not wait for a clock event. The rate is derived from the medium's current on-air rate, so call
  // this only while handling the heard frame.
  air.heard(WlanMedium::with_fcs(ack), true, wlan_standard_response_rate(air.on_air_rate(), c_.mhz));
}

std::vector<uint8_t> AccessPointPeer::mgmt(uint8_t subtype, const uint8_t* to) const {
  std::vector<uint8_t> f(24, 0);
  f[0] = static_cast<uint8_t>(subtype << 4);
  // No ACK follows a group frame, so its duration is 0. The sequence control in bytes 22-23 stays
  // zero until send() fills it.
  const uint16_t d = group(to) ? 0 : WlanMedium::ack_duration_us(c_.mhz);
  f[2] = static_cast<uint8_t>(d);
  f[3] = static_cast<uint8_t>(d >> 8);
  std::memcpy(&f[4], to, 6);
  std::memcpy(&f[10], c_.bssid.data(), 6);
  std::memcpy(&f[16], c_.bssid.data(), 6);
  return f;
}

// Kept apart from the rate and HT elements because beacon() places the TIM between the two groups.
void AccessPointPeer::add_bss_elements(std::vector<uint8_t>& f) const {
  element(f, 0, reinterpret_cast<const uint8_t*>(c_.ssid.data()), c_.ssid.size());
  element(f, 1, kRates, sizeof kRates);
  const uint8_t ch = static_cast<uint8_t>(channel_number());
  element(f, 3, &ch, 1);
}

void AccessPointPeer::add_rate_and_ht_elements(std::vector<uint8_t>& f) const {
  element(f, 50, kExtRates, sizeof kExtRates);
  element(f, 45, kHtCap, sizeof kHtCap);
  uint8_t ht_op[22] = {};
  ht_op[0] = static_cast<uint8_t>(channel_number());
  element(f, 61, ht_op, sizeof ht_op);
}

std::vector<uint8_t> AccessPointPeer::beacon(uint8_t dtim_count, uint8_t dtim_period,
                                             const std::vector<uint16_t>& tim_aids) const {
  const uint8_t all[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  std::vector<uint8_t> f = mgmt(8, all);
  f.insert(f.end(), 8, 0);  // timestamp: the beaconing peer stamps it
  f.push_back(static_cast<uint8_t>(c_.interval_tu));
  f.push_back(static_cast<uint8_t>(c_.interval_tu >> 8));
  f.push_back(0x01);  // ESS
  f.push_back(0x04);  // short slot time
  add_bss_elements(f);
  // TIM: the partial virtual bitmap from octet 0 (bitmap offset 0).
  uint8_t bitmap[32] = {};
  // AID 9 sets bit 1 of byte 1 and makes the TIM carry two bitmap bytes. With no AIDs one zero
  // byte is still sent; AID 0 and those from 256 up are skipped, as they have no place in the 32
  // bytes.
  size_t last = 0;
  for (uint16_t aid : tim_aids)
    if (aid > 0 && aid < 256) {
      bitmap[aid / 8] |= static_cast<uint8_t>(1u << (aid % 8));
      last = std::max<size_t>(last, aid / 8);
    }
  std::vector<uint8_t> tim = {dtim_count, dtim_period, 0};
  tim.insert(tim.end(), bitmap, bitmap + last + 1);
  element(f, 5, tim.data(), tim.size());
  add_rate_and_ht_elements(f);
  return f;
}

void AccessPointPeer::answer(const std::vector<uint8_t>& f) {
  const uint32_t type = f[0] >> 2 & 3, subtype = f[0] >> 4;
  // Points into f, which hear() has already checked to hold a full header.
  const uint8_t* sta = &f[10];
  if (type == 2) {
    if (std::memcmp(&f[4], c_.bssid.data(), 6) != 0) return;
    data_.push_back(f);
    // A QoS header has two more bytes. A frame with nothing after its header, such as a QoS NULL,
    // is kept but not echoed.
    const size_t hdr = (f[0] & 0x80) ? 26 : 24;
    if (c_.echo && f.size() > hdr) {
      std::array<uint8_t, 6> from;
      std::memcpy(from.data(), sta, 6);
      send_data(from, std::vector<uint8_t>(f.begin() + hdr, f.end()));
    }
    return;
  }
  if (subtype == 4) {  // probe request
    uint8_t n = 0;
    const uint8_t* ssid = find_element(f, 24, 0, &n);
    // Length 0 is the wildcard and matches; a request with no SSID element gets no response.
    if (!ssid || (n != 0 && (n != c_.ssid.size() || std::memcmp(ssid, c_.ssid.data(), n) != 0))) return;
    std::vector<uint8_t> r = mgmt(5, sta);
    r.insert(r.end(), 8, 0);
    const uint64_t tsf = chip_.clock().now() * 1'000'000 / Clock::kTicksPerSecond;
    for (int i = 0; i < 8; ++i) r[24 + i] = static_cast<uint8_t>(tsf >> (8 * i));
    r.push_back(static_cast<uint8_t>(c_.interval_tu));
    r.push_back(static_cast<uint8_t>(c_.interval_tu >> 8));
    r.push_back(0x01);
    r.push_back(0x04);
    add_bss_elements(r);
    add_rate_and_ht_elements(r);
    ++probe_responses_;
    send(r, c_.mgmt_queue, kResponseUs);
  } else if (subtype == 11 && f.size() >= 30 && f[24] == 0 && f[25] == 0 && f[26] == 1 && f[27] == 0) {  // open auth 1
    std::vector<uint8_t> r = mgmt(11, sta);
    // Algorithm 0 (open system), sequence 2, status 0, each two bytes, low byte first.
    const uint8_t body[6] = {0, 0, 2, 0, 0, 0};
    r.insert(r.end(), body, body + 6);
    send(r, c_.mgmt_queue, kResponseUs);
  } else if (subtype == 0 && f.size() >= 28) {  // association request
    std::vector<uint8_t> r = mgmt(1, sta);
    // Each request takes a new AID, even from a station already known; its map entry is
    // overwritten, so PS-Polls with the old AID are no longer served.
    ++aid_;
    std::array<uint8_t, 6> who;
    std::memcpy(who.data(), sta, 6);
    aids_[who] = aid_;
    // The WMM element's QoS Info: the station's U-APSD access categories.
    uapsd_[who] = 0;
    // Elements start after the header, the capabilities and the listen interval (24 + 2 + 2). The
    // length test of at least 7 keeps the QoS Info at offset 8 inside the element.
    for (size_t at = 28; at + 2 <= f.size() && at + 2 + f[at + 1] <= f.size(); at += 2u + f[at + 1])
      if (f[at] == 221 && f[at + 1] >= 7 && f[at + 2] == 0x00 && f[at + 3] == 0x50 && f[at + 4] == 0xf2 &&
          f[at + 5] == 2 && f[at + 6] == 0)
        uapsd_[who] = f[at + 8] & 0x0f;
    // The AID travels with its two top bits set: AID 1 goes out as 0xc001, bytes 01 c0. aids_
    // holds it without them.
    const uint16_t aid = static_cast<uint16_t>(aid_ | 0xc000);
    const uint8_t fixed[6] = {0x01, 0x04, 0, 0, static_cast<uint8_t>(aid), static_cast<uint8_t>(aid >> 8)};
    r.insert(r.end(), fixed, fixed + 6);
    element(r, 1, kRates, sizeof kRates);
    element(r, 50, kExtRates, sizeof kExtRates);
    send(r, c_.mgmt_queue, kResponseUs);
  }
}

void AccessPointPeer::send_data(const std::array<uint8_t, 6>& sta, const std::vector<uint8_t>& body) {
  // The management header fits data From DS too: receiver the station, transmitter and source the
  // BSSID. Only the first two bytes change.
  std::vector<uint8_t> f = mgmt(0, sta.data());
  f[0] = 0x08;
  f[1] = 0x02;  // From DS
  f.insert(f.end(), body.begin(), body.end());
  if (dozing(sta)) {
    // Stored without a sequence number; send() assigns it on release, so numbers follow the order
    // of sending.
    buffered_[sta].push_back(f);
    refresh_beacon();
    return;
  }
  send(f, c_.data_queue, 0);
}

size_t AccessPointPeer::buffered(const std::array<uint8_t, 6>& sta) const {
  const auto it = buffered_.find(sta);
  return it == buffered_.end() ? 0 : it->second.size();
}

void AccessPointPeer::power_state(const std::array<uint8_t, 6>& sta, bool pm) {
  if (pm) {
    dozing_.insert(sta);
    return;
  }
  // Only the change from dozing to awake releases frames; a station that was awake already ends
  // here.
  if (!dozing_.erase(sta)) return;
  // Awake: everything it missed, in order.
  auto it = buffered_.find(sta);
  if (it == buffered_.end()) return;
  for (const auto& f : it->second) send(f, c_.data_queue, kResponseUs);
  buffered_.erase(it);
  // After the erase, so that the rebuilt TIM no longer shows the station's bit.
  refresh_beacon();
}

void AccessPointPeer::ps_poll(const std::array<uint8_t, 6>& sta) {
  auto it = buffered_.find(sta);
  // A poll with nothing waiting gets only the ACK already sent by hear().
  if (it == buffered_.end() || it->second.empty()) return;
  std::vector<uint8_t> f = it->second.front();
  it->second.pop_front();
  // With two frames waiting, the first goes out with the bit and the second without it, and the
  // second also removes the station's entry.
  if (!it->second.empty()) f[1] |= 0x20;  // More Data
  else buffered_.erase(it);
  send(f, c_.data_queue, kResponseUs);
  refresh_beacon();
}

uint8_t AccessPointPeer::uapsd_acs(const std::array<uint8_t, 6>& sta) const {
  const auto it = uapsd_.find(sta);
  // 0 for an unknown station matches no access category, so its frames never start a service
  // period.
  return it == uapsd_.end() ? 0 : it->second;
}

void AccessPointPeer::service_period(const std::array<uint8_t, 6>& sta, uint8_t tid) {
  ++service_periods_;
  std::deque<std::vector<uint8_t>> frames;
  if (auto it = buffered_.find(sta); it != buffered_.end()) {
    // Takes the whole queue at once, so everything waiting goes out in this one period and the TIM
    // bit is cleared at the end.
    frames.swap(it->second);
    buffered_.erase(it);
  }
  if (frames.empty()) frames.push_back(mgmt(0, sta.data()));  // becomes the QoS NULL below
  for (size_t i = 0; i < frames.size(); ++i) {
    const std::vector<uint8_t>& b = frames[i];
    // A bare 24-byte header has no body: either the placeholder above or a buffered frame with an
    // empty body.
    const bool null_frame = b.size() <= 24;
    std::vector<uint8_t> q(b.begin(), b.begin() + 24);
    q[0] = null_frame ? 0xc8 : 0x88;  // QoS NULL or QoS data
    q[1] = 0x02;                      // From DS
    const bool last = i + 1 == frames.size();
    // For TID 5 with two frames the bytes are 0x05 and then 0x15. The QoS control goes between the
    // header and the body, hence the rebuilt frame.
    q.push_back(static_cast<uint8_t>(tid | (last ? 0x10 : 0)));  // EOSP on the last
    q.push_back(0);
    q.insert(q.end(), b.begin() + 24, b.end());
    send(q, c_.data_queue, kResponseUs);
  }
  refresh_beacon();
}

void AccessPointPeer::start_beacons(uint8_t dtim_period) {
  dtim_ = dtim_period ? dtim_period : 1;
  // A time unit is 1024 us, so an interval of 100 gives 102400. Assigning over an earlier beaconer
  // destroys it, and its destructor cancels its event. Queue 0 sends the beacons to the RXP only.
  beacons_ = std::make_unique<BeaconingAp>(chip_, rx_, 0, uint32_t{c_.interval_tu} * 1024, dtim_, c_.fields, 0);
  beacons_->set_channel(c_.mhz);
  // Must follow the creation and precede start(): a beaconer without a frame skips its TBTTs.
  refresh_beacon();
  beacons_->start();
}

void AccessPointPeer::stop_beacons() {
  if (beacons_) beacons_->stop();
}

void AccessPointPeer::refresh_beacon() {
  // Null until start_beacons(); buffering works without beacons, so callers need not check.
  if (!beacons_) return;
  std::vector<uint16_t> aids;
  // A station can have frames buffered without having associated; it has no AID and is left out.
  // The DTIM count of 0 passed below is only a placeholder that the beaconer overwrites at each
  // TBTT.
  for (const auto& [sta, frames] : buffered_)
    if (!frames.empty() && aids_.count(sta)) aids.push_back(aids_.at(sta));
  beacons_->set_beacon(beacon(0, dtim_, aids));
}

void AccessPointPeer::deauthenticate(const std::array<uint8_t, 6>& sta, uint16_t reason) {
  std::vector<uint8_t> f = mgmt(12, sta.data());
  f.push_back(static_cast<uint8_t>(reason));
  f.push_back(static_cast<uint8_t>(reason >> 8));
  // Sent at once even to a dozing station; only send_data() buffers.
  send(f, c_.mgmt_queue, 0);
}

// The BD's station fields as the receive processor's address search fills them: the
// receiver and the transmitter by their slots in the search table (254 when not
// there), the receiver's class 252 for a group address. Fields the test named stay.
RxFields AccessPointPeer::station_fields(const std::vector<uint8_t>& f) const {
  RxFields r = c_.fields;
  if (f.size() < 16) return r;
  const RxpModel& rxp = chip_.wlan().rxp();
  auto station = [&](const uint8_t* mac) -> uint8_t {
    // The lists are searched in order and the first match wins.
    for (uint32_t list = 1; list <= 3; ++list)
      if (const int slot = rxp.lookup(list, mac); slot >= 0) return rxp.slot(static_cast<uint32_t>(slot)).staid();
    return 254;
  };
  const bool group = (f[4] & 1) != 0;
  // 254 and 252 double as "not named by the test"; any other value in the configured fields is
  // kept.
  if (r.rx_sta == 254 && !group) r.rx_sta = station(&f[4]);
  if (r.tx_sta == 254) r.tx_sta = station(&f[10]);
  if (r.a1_class == 252 && !group) r.a1_class = 0;
  r.group = r.group || group;
  return r;
}

void AccessPointPeer::send(const std::vector<uint8_t>& frame, uint32_t queue, uint64_t delay_us) {
  std::vector<uint8_t> f = frame;
  // The sequence number fills the upper 12 bits above fragment 0: number 5 is written as 0x0050,
  // and 4095 is followed by 0. The frame must have its 24-byte header.
  const uint16_t sc = static_cast<uint16_t>(seq_ << 4);
  seq_ = static_cast<uint16_t>((seq_ + 1) & 0xfff);
  f[22] = static_cast<uint8_t>(sc);
  f[23] = static_cast<uint8_t>(sc >> 8);
  const uint64_t serial = ++sent_;
  // The event's id is known only once it is scheduled, so the callback finds its own entry by
  // serial. Even a delay of 0 goes through the clock.
  pending_[serial] = chip_.clock().schedule_in(us_ticks(delay_us), [this, f, queue, serial] {
    pending_.erase(serial);
    // Sent on its channel: the chip hears it only while it is tuned there.
    if (chip_.wlan().medium().channel_mhz() != c_.mhz) return;
    // Management frames at its lowest basic rate, data at its data rate (unless the
    // test named the rate index the receiver reports).
    const bool data = (f[0] >> 2 & 3) == 2;
    // A data_rate outside the rate table falls back to the lowest rate.
    const uint16_t rate = data && c_.data_rate < kWlanRateRows ? c_.data_rate : wlan_lowest_rate(c_.mhz);
    // The host's receive queue stands for the receive path: the address filter, then
    // where the receive processor routes it (the firmware's queue while it sits in the
    // data path).
    RxFields fields = queue == kHostRxQueue ? station_fields(f) : c_.fields;
    // A rate of 0 counts as not named, so the frame's own rate is filled in.
    if (!fields.rate) fields.rate = rate;
    if (queue == kHostRxQueue)
      rx_.receive(f, fields);
    else
      rx_.inject(queue, f, fields);
  });
}

}  // namespace sim
