/*
 * Plays one processor's router on a shared-memory port. Sending calls only append framed packets
 * to out_; quiescent() moves the bytes. It first reads, rebuilding packets from the stream in in_
 * and passing each through check(), which hands well-formed ones to on_packet() to be recorded and
 * to update servers, tokens and HELLO state. It then flushes, so answers queued while reading can
 * leave in the same pass. open() must come first, and it resets the connection state but keeps
 * received and faults.
 */
#include "peer_router.h"

#include <algorithm>
#include <cstdio>

#include "peer_smem.h"

namespace sim {

namespace {

constexpr uint32_t kHeaderBytes = 32;
constexpr uint32_t kControlBytes = 20;
constexpr uint32_t kTokens = 5;
constexpr uint32_t kSmdPacketHeader = 20;
// Router log (shared-memory log area 0): events, write index and wrap count items.
constexpr uint32_t kLogEvents = 79;
constexpr uint32_t kLogIndex = 78;
constexpr uint32_t kLogEntries = 2000;

// The top byte is cast before its shift, because as a promoted int a value of 0x80 or more would
// be shifted into the sign bit.
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void put32(std::vector<uint8_t>& v, uint32_t w) {
  for (int i = 0; i < 4; i++) v.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

// Text beyond 119 characters is cut off by snprintf, which still ends it with a zero.
std::string fault(const char* what, uint32_t got, uint32_t want) {
  char b[120];
  std::snprintf(b, sizeof b, "%s: %u (expected %u)", what, got, want);
  return b;
}

}  // namespace

// A word not wholly inside the payload reads as 0, so callers need no length test. With 20 bytes,
// word(4) needs exactly 20 and is read, while word(5) needs 24 and gives 0.
uint32_t RouterPeer::Packet::word(int i) const {
  return payload.size() >= static_cast<size_t>(4 * i + 4) ? get32(payload.data() + 4 * i) : 0;
}

RouterPeer::RouterPeer(SmemPeer& smem, uint32_t node, uint32_t edge, std::string name)
    : smem_(smem), node_(node), edge_(edge), name_(std::move(name)) {}

// Clearing hello_tx_ lets quiescent() greet again, and dropping in_ keeps half a packet from the
// old connection from being joined to new bytes. Packets queued before this call are lost, so
// queue them afterwards.
void RouterPeer::open() {
  port_ = smem_.open_port("IPCRTR", edge_, 8192);
  hello_rx_ = hello_tx_ = false;
  tokens_.clear();
  servers_.clear();
  out_.clear();
  // This is an offset into the front packet of out_, so it must be reset with the queue, or the
  // next packet would lose its first bytes.
  out_done_ = 0;
  in_.clear();
}

// The server list and token counts stay readable after closing, until open() clears them.
void RouterPeer::close() {
  if (port_ < 0) return;
  smem_.close_port(port_);
  port_ = -1;
  hello_rx_ = hello_tx_ = false;
  out_.clear();
  out_done_ = 0;
}

bool RouterPeer::port_open() const { return port_ >= 0 && smem_.port_open(port_); }

std::vector<uint8_t> RouterPeer::header_v1(uint32_t type, uint32_t src_node, uint32_t src_port, uint32_t confirm,
                                           uint32_t size, uint32_t dst_node, uint32_t dst_port) {
  std::vector<uint8_t> h;
  for (uint32_t w : {1u, type, src_node, src_port, confirm, size, dst_node, dst_port}) put32(h, w);
  return h;
}

// The first word of the 20-byte smd header is the router packet's length without that header, and
// the other 16 bytes stay zero. A 52-byte control packet thus becomes a 72-byte entry.
void RouterPeer::queue(std::vector<uint8_t> bytes) {
  std::vector<uint8_t> smd(kSmdPacketHeader, 0);
  uint32_t n = static_cast<uint32_t>(bytes.size());
  for (int i = 0; i < 4; i++) smd[i] = static_cast<uint8_t>(n >> (8 * i));
  smd.insert(smd.end(), bytes.begin(), bytes.end());
  out_.push_back(std::move(smd));
}

void RouterPeer::send_raw(const std::vector<uint8_t>& bytes) { queue(bytes); }

void RouterPeer::send_control(const uint32_t words[5], uint32_t src_node, uint32_t type) {
  // With type 0 the header takes its type from words[0], so both agree, as check() demands of
  // arriving control messages. A nonzero type lets a caller make them differ.
  std::vector<uint8_t> p = header_v1(type ? type : words[0], src_node == 0xFFFFFFFFu ? node_ : src_node, kControlPort,
                                     0, kControlBytes, kFirmwareNode, kControlPort);
  for (int i = 0; i < 5; i++) put32(p, words[i]);
  queue(std::move(p));
}

void RouterPeer::advertise(uint32_t type, uint32_t instance, uint32_t port) {
  const uint32_t w[5] = {kNewServer, type, instance, node_, port};
  send_control(w);
}
void RouterPeer::withdraw(uint32_t type, uint32_t instance, uint32_t port) {
  const uint32_t w[5] = {kRemoveServer, type, instance, node_, port};
  send_control(w);
}
void RouterPeer::remove_client(uint32_t node, uint32_t port) {
  const uint32_t w[5] = {kRemoveClient, node, port, 0, 0};
  send_control(w);
}
void RouterPeer::bye() {
  const uint32_t w[5] = {kBye, 0, 0, 0, 0};
  send_control(w);
}
void RouterPeer::send_resume(uint32_t port) {
  const uint32_t w[5] = {kResumeTx, node_, port, 0, 0};
  send_control(w);
}

bool RouterPeer::send_data(uint32_t src_port, uint32_t dst_node, uint32_t dst_port,
                           const std::vector<uint8_t>& payload) {
  // Tokens are counted per destination, whichever source port sends, and the first use creates the
  // count at 0.
  uint32_t& used = tokens_[{dst_node, dst_port}];
  if (used >= kTokens) return false;
  // The send that raises the count to 5 asks for confirmation. Further sends are refused until a
  // RESUME_TX for this destination sets the count back to 0.
  uint32_t confirm = ++used == kTokens ? 1 : 0;
  uint32_t size = static_cast<uint32_t>(payload.size());
  std::vector<uint8_t> p = header_v1(kData, node_, src_port, confirm, size, dst_node, dst_port);
  p.insert(p.end(), payload.begin(), payload.end());
  // The header keeps the unpadded size while the body grows to whole words: 5 payload bytes give
  // (5 + 3) & ~3 = 8, so the packet is 40 bytes long.
  p.resize(kHeaderBytes + ((size + 3) & ~3u), 0);
  queue(std::move(p));
  return true;
}

void RouterPeer::send_to_service(uint32_t src_port, uint32_t type, uint32_t instance,
                                 const std::vector<uint8_t>& payload) {
  uint32_t size = static_cast<uint32_t>(payload.size());
  // The service's type and instance travel in the destination node and port fields. No token is
  // taken, so this call has no refusal.
  std::vector<uint8_t> p = header_v1(kDataService, node_, src_port, 0, size, type, instance);
  p.insert(p.end(), payload.begin(), payload.end());
  p.resize(kHeaderBytes + ((size + 3) & ~3u), 0);
  queue(std::move(p));
}

void RouterPeer::hold_resumes(bool on) {
  hold_ = on;
  if (on) return;
  // One answer goes out per held packet, in arrival order, even if a port is listed twice.
  // Emptying the list keeps a second release from repeating them.
  for (uint32_t port : held_) send_resume(port);
  held_.clear();
}

uint32_t RouterPeer::tokens(uint32_t node, uint32_t port) const {
  // A lookup with find() leaves the map unchanged, so asking about an unknown destination adds no
  // entry.
  auto it = tokens_.find({node, port});
  return it == tokens_.end() ? 0 : it->second;
}

std::vector<RouterPeer::Server> RouterPeer::servers() const { return servers_; }

bool RouterPeer::find_server(uint32_t type, uint32_t instance, Server* out) const {
  for (const Server& s : servers_)
    if (s.type == type && s.instance == instance) {
      if (out) *out = s;
      return true;
    }
  return false;
}

std::vector<RouterPeer::Packet> RouterPeer::take_data(uint32_t port) {
  std::vector<Packet> out;
  std::vector<Packet> rest;
  // Splitting into two lists keeps the arrival order in both. Matching packets leave received, so
  // a later call won't return them again, whereas controls() only copies.
  for (Packet& p : received) {
    bool data = p.type == kData || p.type == kDataService;
    if (data && (port == 0xFFFFFFFFu || p.dst_port == port)) out.push_back(std::move(p));
    else rest.push_back(std::move(p));
  }
  received = std::move(rest);
  return out;
}

std::vector<RouterPeer::Packet> RouterPeer::controls(uint32_t type) const {
  std::vector<Packet> out;
  for (const Packet& p : received)
    if (p.type == type) out.push_back(p);
  return out;
}

// Every field of a packet from the connectivity processor, in wire order.
void RouterPeer::check(const std::vector<uint8_t>& b) {
  // The eight header reads below need 32 bytes, so the length is tested before them.
  if (b.size() < kHeaderBytes) {
    faults.push_back(fault("short header", static_cast<uint32_t>(b.size()), kHeaderBytes));
    return;
  }
  Packet p;
  const uint8_t* h = b.data();
  p.version = get32(h);
  p.type = get32(h + 4);
  p.src_node = get32(h + 8);
  p.src_port = get32(h + 12);
  p.confirm = get32(h + 16);
  p.size = get32(h + 20);
  p.dst_node = get32(h + 24);
  p.dst_port = get32(h + 28);
  uint32_t body = static_cast<uint32_t>(b.size()) - kHeaderBytes;
  // Each failed test records a fault and returns, so a bad packet adds a single entry and never
  // reaches on_packet().
  if (p.version != 1) return faults.push_back(fault("version", p.version, 1));
  if (p.type < kData || p.type > kDataService) return faults.push_back(fault("type", p.type, kData));
  if (p.src_node != kFirmwareNode) return faults.push_back(fault("source node", p.src_node, kFirmwareNode));
  if (p.confirm > 1) return faults.push_back(fault("confirm-receive flag", p.confirm, 1));
  // A body of 8 accepts size 5, with 3 padding bytes, but not size 4. The first test guards the
  // unsigned subtraction: over an empty body, size 0xFFFFFFFF would wrap to a difference of 1 and
  // pass.
  if (p.size > body || body - p.size > 3 || (body & 3) != 0)
    return faults.push_back(fault("payload size", p.size, body));
  for (uint32_t i = kHeaderBytes + p.size; i < b.size(); i++)
    if (b[i] != 0) return faults.push_back(fault("padding byte", b[i], 0));
  p.pad = body - p.size;
  p.payload.assign(b.begin() + kHeaderBytes, b.begin() + kHeaderBytes + p.size);
  bool control = p.type >= kHello && p.type <= kResumeTx;
  if (control) {
    // Once the size is known to be 20, words 0 to 4 below come from the packet and are not
    // word()'s 0 for missing data.
    if (p.size != kControlBytes) return faults.push_back(fault("control payload size", p.size, kControlBytes));
    if (p.src_port != kControlPort) return faults.push_back(fault("control source port", p.src_port, kControlPort));
    if (p.word(0) != p.type) return faults.push_back(fault("control word 0", p.word(0), p.type));
    if ((p.type == kHello || p.type == kBye) && (p.word(1) | p.word(2) | p.word(3) | p.word(4)))
      return faults.push_back("hello/bye words not zero");
    if ((p.type == kRemoveClient || p.type == kResumeTx) && (p.word(3) | p.word(4)))
      return faults.push_back("client control words 3-4 not zero");
    // HELLO is exempt from the destination test, and type 8 enters neither branch, so its
    // destination is not compared with this node.
    if (p.type != kHello && p.dst_node != node_) return faults.push_back(fault("destination node", p.dst_node, node_));
  } else if (p.type == kData) {
    if (p.dst_node != node_) return faults.push_back(fault("destination node", p.dst_node, node_));
    if (p.src_port == kControlPort) return faults.push_back("data from the control port");
  }
  on_packet(p);
}

void RouterPeer::on_packet(const Packet& p) {
  // Recording comes before the switch, so a message that changes no state, such as a repeated
  // NEW_SERVER, is still listed.
  received.push_back(p);
  switch (p.type) {
    case kHello:
      hello_rx_ = true;
      // The flag is shared with quiescent(), so only one HELLO is sent per opening, whichever side
      // greets first.
      if (!hello_tx_) {
        const uint32_t w[5] = {kHello, 0, 0, 0, 0};
        send_control(w);
        hello_tx_ = true;
      }
      break;
    case kBye:
      hello_rx_ = false;
      servers_.clear();
      break;
    case kNewServer:
      // The first advertisement wins: {0x42, 1} on port 3 and then on port 9 stays at port 3.
      if (!find_server(p.word(1), p.word(2))) servers_.push_back({p.word(1), p.word(2), p.word(3), p.word(4)});
      break;
    case kRemoveServer:
      servers_.erase(std::remove_if(servers_.begin(), servers_.end(),
                                    [&](const Server& s) {
                                      return s.type == p.word(1) && s.instance == p.word(2) &&
                                             s.node == p.word(3) && s.port == p.word(4);
                                    }),
                     servers_.end());
      break;
    case kRemoveClient:
      // Only node and port are compared, so one message removes every service offered there.
      servers_.erase(std::remove_if(servers_.begin(), servers_.end(),
                                    [&](const Server& s) { return s.node == p.word(1) && s.port == p.word(2); }),
                     servers_.end());
      break;
    case kResumeTx:
      // The whole allowance returns at once, not a single token.
      tokens_[{p.word(1), p.word(2)}] = 0;
      break;
    case kData:
      if (p.confirm) {
        // The answer names the local port that received the data, not the sender's port.
        if (hold_) held_.push_back(p.dst_port);
        else send_resume(p.dst_port);
      }
      break;
    default:
      break;
  }
}

bool RouterPeer::read() {
  std::vector<uint8_t> got = smem_.read_raw(port_);
  if (got.empty()) return false;
  in_.insert(in_.end(), got.begin(), got.end());
  size_t at = 0;
  // One read can complete several packets or none. A partial header or body stays in in_ until
  // later bytes complete it.
  while (in_.size() - at >= kSmdPacketHeader) {
    uint32_t len = get32(in_.data() + at);
    if (in_.size() - at - kSmdPacketHeader < len) break;
    check(std::vector<uint8_t>(in_.begin() + at + kSmdPacketHeader, in_.begin() + at + kSmdPacketHeader + len));
    at += kSmdPacketHeader + len;
  }
  in_.erase(in_.begin(), in_.begin() + at);
  return true;
}

bool RouterPeer::flush() {
  bool any = false;
  while (!out_.empty()) {
    std::vector<uint8_t>& f = out_.front();
    // A write may take only part of the packet; out_done_ marks where the next attempt resumes.
    // The packet leaves the queue only when its last byte is written.
    uint32_t n = smem_.write_raw(port_, f.data() + out_done_, static_cast<uint32_t>(f.size() - out_done_));
    if (n == 0) break;
    any = true;
    out_done_ += n;
    if (out_done_ < f.size()) break;
    out_.pop_front();
    out_done_ = 0;
  }
  return any;
}

bool RouterPeer::quiescent(PeerBus&) {
  if (!port_open()) return false;
  bool acted = false;
  if (!hello_tx_ && greets_first_) {
    // The firmware's HELLO may come first or second; ours goes once the port is open.
    const uint32_t w[5] = {kHello, 0, 0, 0, 0};
    std::vector<uint8_t> p = header_v1(kHello, node_, kControlPort, 0, kControlBytes, kFirmwareNode, kControlPort);
    for (uint32_t x : w) put32(p, x);
    queue(std::move(p));
    // HELLO goes before anything the test queued.
    std::rotate(out_.begin(), out_.end() - 1, out_.end());
    // Setting this before read() keeps a firmware HELLO found in the same pass from drawing a
    // second one.
    hello_tx_ = true;
    acted = true;
  }
  // The call stands left of || so that it runs even when acted is already true.
  acted = read() || acted;
  acted = flush() || acted;
  return acted;
}

std::vector<std::vector<uint32_t>> RouterPeer::log_records() {
  std::vector<std::vector<uint32_t>> out;
  uint32_t size = 0;
  uint8_t* ev = smem_.find_item(kLogEvents, &size);
  uint8_t* idx = smem_.find_item(kLogIndex);
  // Reading needs all 2000 * 20 = 40000 bytes of the events item, so a shorter one gives an empty
  // result.
  if (!ev || !idx || size < kLogEntries * 20) return out;
  // An index of 2001 is cut to 2000, which keeps the loop inside the item.
  uint32_t n = std::min(get32(idx), kLogEntries);
  for (uint32_t i = 0; i < n; i++) {
    std::vector<uint32_t> r(5);
    // Records are five words apart, so record 1 starts at byte 20.
    for (int k = 0; k < 5; k++) r[k] = get32(ev + 20 * i + 4 * k);
    out.push_back(r);
  }
  return out;
}

}  // namespace sim
