// Fuzzes the messages another processor sends to a message-protocol service: the
// application processor's router peer sends each record as the body of a router
// DATA packet to the ping service, on one booted firmware kept across inputs (in
// the chip server's child).
//
// Input: records of a tag byte, a 16-bit length and the bytes (hostcomm_fuzz::records).
// The tag picks the sending port (tag % 4); with bit 2 set the first 7 bytes become
// a request header that agrees with the body's length (message id 0x20 + tag >> 4),
// so the body reaches the decoder; bit 3 lets the firmware run a few milliseconds.
//
// What must hold: nothing halts the firmware or crashes the host, and afterwards the
// ping service answers a ping with "pong" (once any indication stream a fuzzed
// request asked for has gone out).
#include <functional>

#include "hostcomm_fuzz_support.h"
#include "peer_hxp.h"
#include "peer_router.h"

namespace {

sim::RouterPeer* g_router;
uint32_t g_ping_port;
constexpr uint32_t kProbe = 0x7000;

// Lets the firmware and the peers act until `done` (the peers act while the core is idle).
bool settle(sim::Chip& chip, const std::function<bool()>& done, int rounds = 200) {
  for (int i = 0; i < rounds; i++) {
    if (done()) return true;
    if (chip.run_until_idle() == sim::Core::Stop::Halted) return false;
    hostcomm_fuzz::scene()->drain();
  }
  return done();
}

std::string boot(sim::Chip& chip) {
  std::string why = hostcomm_fuzz::boot_scene(chip, {}, false);
  if (!why.empty()) return why;
  hostcomm_fuzz::Scene& s = *hostcomm_fuzz::scene();
  auto r = std::make_unique<sim::RouterPeer>(s.apps, 1, 6, "apps-router");
  g_router = r.get();
  chip.add_peer(std::move(r));
  g_router->open();
  sim::RouterPeer::Server ping{};
  if (!settle(chip, [&] { return g_router->find_server(0x0F, 0x0001, &ping); }))
    return "the ping service was not advertised";
  g_ping_port = ping.port;
  return "";
}

bool pong(sim::Chip& chip) {
  const uint32_t from = kProbe;
  sim::hxp::Client c(*g_router, from);
  const uint16_t txn = 1;
  std::vector<uint8_t> ping = sim::hxp::encode({0, txn, 0x20, {{0x01, {'p', 'i', 'n', 'g'}}}});
  // The write tokens towards the service may still be in use by the input's requests.
  if (!settle(chip, [&] { return g_router->send_data(from, 7, g_ping_port, ping); }, 100000)) return false;
  sim::hxp::Message m;
  // A fuzzed stream request may ask for up to 65535 indications, which go out first.
  bool answered = settle(
             chip,
             [&] {
               for (uint32_t p = 0x50; p < 0x54; p++) g_router->take_data(p);
               c.collect();
               return c.response(txn, &m);
             },
             100000) &&
         m.find(0x10) && m.find(0x10)->value == std::vector<uint8_t>({'p', 'o', 'n', 'g'});
  // The probe's clients go, as a closing client's do, so the inputs do not pile up records.
  g_router->remove_client(1, from);
  for (uint32_t p = 0x50; p < 0x54; p++) g_router->remove_client(1, p);
  settle(chip, [] { return false; }, 3);
  return answered;
}

sim::fuzzing::Result run(sim::Chip& chip, const uint8_t* data, size_t size) {
  hostcomm_fuzz::Scene& s = *hostcomm_fuzz::scene();
  for (const hostcomm_fuzz::Record& r : hostcomm_fuzz::records(data, size, 32)) {
    std::vector<uint8_t> msg(r.data, r.data + std::min<uint32_t>(r.size, 9000));
    if ((r.tag & 4) && msg.size() >= 7) {
      uint32_t body = static_cast<uint32_t>(msg.size() - 7);
      msg[0] = 0;
      msg[3] = static_cast<uint8_t>(0x20 + (r.tag >> 4));
      msg[4] = 0;
      msg[5] = static_cast<uint8_t>(body);
      msg[6] = static_cast<uint8_t>(body >> 8);
    }
    uint32_t src = 0x50 + r.tag % 4;
    if (!settle(chip, [&] { return g_router->send_data(src, 7, g_ping_port, msg); }))
      return chip.core().halted() ? hostcomm_fuzz::halted(chip, false)
                                  : sim::fuzzing::Result{sim::fuzzing::Verdict::Failed, "no write tokens back"};
    if (r.tag & 8) s.run(1 + (r.tag >> 4) % 4);
    if (chip.core().halted()) return hostcomm_fuzz::halted(chip, false);
  }
  settle(chip, [] { return false; }, 3);
  for (uint32_t p = 0x50; p < 0x54; p++) g_router->take_data(p);
  if (chip.core().halted()) return hostcomm_fuzz::halted(chip, false);
  if (!pong(chip)) return {sim::fuzzing::Verdict::Failed, "the ping service does not answer"};
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sim::fuzzing::ChipServer server(boot, run);
  server.test_one(data, size);
  return 0;
}
