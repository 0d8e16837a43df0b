/*
 * Plays the modem's end of a packet port in two independent ways. On the receiving side quiescent
 * drains the port, checks each header, records the request and answers id 32 on the spot. On the
 * sending side start aligns a first tick, and each tick sends its indications and schedules the
 * next. All output passes through send, so open must come first; without a port a message only
 * leaves an entry in faults_.
 */
#include "peer_lte_link.h"

#include "peer_smem.h"

namespace sim {

namespace {
void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xffff);
  put16(v, x >> 16);
}
void tlv(std::vector<uint8_t>& body, uint8_t type, const std::vector<uint8_t>& value) {
  body.push_back(type);
  put16(body, static_cast<uint32_t>(value.size()));
  body.insert(body.end(), value.begin(), value.end());
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
}  // namespace

void LteLinkPeer::open() {
  port_ = modem_.open_port("CXM_HXP_PORT", 7, 4096);
  modem_.smsm_set(1, 0x1000);
}

void LteLinkPeer::start() {
  if (!bus_ || running_) return;
  running_ = true;
  // Each scheduled tick carries the number of the run it belongs to. After a stop and a quick
  // restart, the tick still pending from the earlier run finds another number and does nothing, so
  // two timelines never run side by side.
  const uint64_t gen = ++generation_;
  // The first tick on the next subframe boundary of the modem's timeline.
  const uint32_t into = lte_time() % kSubframe;
  // At 19100 ticks into a subframe the wait is 100; exactly on a boundary it is a whole subframe,
  // not zero.
  bus_->schedule_in(into ? kSubframe - into : kSubframe, [this, gen] {
    if (gen == generation_) tick();
  });
}

uint32_t LteLinkPeer::lte_time() const {
  return bus_ ? static_cast<uint32_t>(bus_->now() + timeline_.offset) & kTimeMask : 0;
}

void LteLinkPeer::send(uint8_t kind, uint16_t id, const std::vector<uint8_t>& body) {
  // The transaction field stays 0, in the answer to a request too.
  std::vector<uint8_t> p = {kind, 0, 0};
  put16(p, id);
  put16(p, static_cast<uint32_t>(body.size()));
  p.insert(p.end(), body.begin(), body.end());
  if (port_ < 0 || !modem_.write_packet(port_, p.data(), static_cast<uint32_t>(p.size())))
    faults_.push_back("packet " + std::to_string(id) + " not written");
}

void LteLinkPeer::send_state_info(uint8_t connected, uint16_t dl_earfcn, uint16_t ul_earfcn) {
  // The value adds up to 44 bytes: 12 before the EARFCNs, 4 for them, 8 of bandwidth and 20 of
  // zeros.
  std::vector<uint8_t> r = {connected, 0};
  put16(r, 0);
  put32(r, 0);
  put32(r, 0);
  put16(r, dl_earfcn);
  put16(r, ul_earfcn);
  put32(r, 20);  // DL bandwidth
  put32(r, 5);   // UL bandwidth index
  for (int i = 0; i < 5; i++) put32(r, 0);
  std::vector<uint8_t> body;
  tlv(body, 0x01, r);
  send(2, 34, body);
}

void LteLinkPeer::tick() {
  if (!running_) return;
  const uint32_t t = lte_time();
  const uint8_t sf = static_cast<uint8_t>((t / kSubframe) % 10);
  const Timeline& tl = timeline_;
  // The notice of this subframe, and the SINR measured while it ran.
  std::vector<uint8_t> notice = {sf, tl.victim[sf]};
  put32(notice, 0);
  for (uint8_t v : {uint8_t{0}, tl.level1, tl.start1, tl.end1, tl.level2, tl.start2, tl.end2, uint8_t{0},
                    uint8_t{0}, uint8_t{0}})
    notice.push_back(v);
  // Read afresh at every tick, so a change of the permission shows in the next report.
  const bool wlan_on = (bus_->read(kBlockControl) & 0x2) != 0;
  std::vector<uint8_t> sinr = {1, sf};
  put32(sinr, static_cast<uint32_t>(wlan_on ? tl.sinr_wlan_on : tl.sinr_wlan_off));
  std::vector<uint8_t> body;
  tlv(body, 0x10, notice);
  tlv(body, 0x11, sinr);
  send(2, 35, body);
  ++notices_;
  // Frame timing at a frame start: DL and UL subframe 0 of this frame.
  if (tl.timing_every_ms && sf == 0 && ms_ % tl.timing_every_ms < 10) {
    const uint32_t frame = t - t % kFrame;
    std::vector<uint8_t> entries = {1};
    put32(entries, 1);
    entries.push_back(0);
    put32(entries, frame & kTimeMask);
    entries.push_back(0);
    put32(entries, frame & kTimeMask);
    std::vector<uint8_t> b;
    tlv(b, 0x01, entries);
    send(2, 36, b);
  }
  // Counted after use, so the first tick is 0, and start does not reset it. With a period of 20
  // and subframe 0 at counts 9, 19 and 29, timing goes out at 9 and 29 but not at 19.
  ++ms_;
  const uint64_t gen = generation_;
  bus_->schedule_in(kSubframe, [this, gen] {
    if (gen == generation_) tick();
  });
}

bool LteLinkPeer::quiescent(PeerBus&) {
  if (port_ < 0) return false;
  bool acted = false;
  for (const std::vector<uint8_t>& p : modem_.read_packets(port_)) {
    acted = true;
    // Must precede the header reads, which reach up to p[6].
    if (p.size() < 7) {
      faults_.push_back("short packet");
      continue;
    }
    const uint8_t kind = p[0];
    const uint16_t id = get16(&p[3]), len = get16(&p[5]);
    if (kind != 0 || len != p.size() - 7) {
      faults_.push_back("bad header for " + std::to_string(id));
      continue;
    }
    requests_.push_back({id, std::vector<uint8_t>(p.begin() + 7, p.end())});
    if (id == 32) {
      // Activation: the modem answers with a read response.
      std::vector<uint8_t> body;
      tlv(body, 0x02, {0, 0, 0, 0});
      send(1, 37, body);
    }
  }
  return acted;
}

}  // namespace sim
