// Test side: the script of a remote link manager, answering each LMP PDU it
// receives with the reply scripted for its opcode (an empty reply is silence)
// or else as a Core-conformant link manager that supports what it is asked.
// The remote device on the simulated air and the link manager's scripted peer
// share it, so a scenario's script runs unchanged on either.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace sim {

class BtLmpScript {
 public:
  using Pdu = std::vector<uint8_t>;  // {opcode << 1 | tid, parameters...}
  // The reply to a received opcode (extended: 0x7F00 | ext).
  void on(uint16_t opcode, Pdu reply) { script_[opcode] = std::move(reply); }
  void silent(uint16_t opcode) { script_[opcode] = Pdu{}; }
  // The 8 feature bytes LMP_features_res_ext gives for `page` in place of the
  // default's (a scripted reply to the request itself takes precedence).
  void features_page(uint8_t page, std::vector<uint8_t> bytes) { pages_[page] = std::move(bytes); }
  // The scripted or default reply (tid as scripted; the caller gives it the
  // request's); nothing for a PDU that needs none.
  std::optional<Pdu> answer(const Pdu& p) const;
  static std::optional<Pdu> core_default(const Pdu& p);

 private:
  std::map<uint16_t, Pdu> script_;
  std::map<uint8_t, std::vector<uint8_t>> pages_;
};

}  // namespace sim
