/*
 * Picks the reply to one LMP PDU from three sources in turn: the scripted entry for its opcode, a
 * feature page the test set, then the built-in table in core_default. A PDU is a byte vector whose
 * first byte holds the opcode above the transaction bit, and op and ext build that layout.
 * Answering changes no state, so a PDU gets the same reply until the script is altered.
 */
#include "peer_bt_lmp.h"

namespace sim {

namespace {
using Pdu = BtLmpScript::Pdu;
Pdu op(uint8_t opcode, uint8_t tid, std::vector<uint8_t> params = {}) {
  params.insert(params.begin(), static_cast<uint8_t>(opcode << 1 | tid));
  return params;
}
// The extended opcode goes in first so that it follows the escape byte: ext(4, 1, {0, 2}) gives FF
// 04 00 02.
Pdu ext(uint8_t ext_opcode, uint8_t tid, std::vector<uint8_t> params = {}) {
  params.insert(params.begin(), ext_opcode);
  return op(127, tid, params);
}
}  // namespace

std::optional<Pdu> BtLmpScript::answer(const Pdu& p) const {
  if (p.empty()) return std::nullopt;
  const uint8_t opcode = p[0] >> 1;
  // FE 03 and FF 03 both give key 0x7F03, as the transaction bit is shifted out; an escape byte on
  // its own keeps key 127.
  const uint16_t key = opcode == 127 && p.size() > 1 ? static_cast<uint16_t>(0x7F00 | p[1]) : opcode;
  auto it = script_.find(key);
  // An entry made by silent() comes back as a present but empty Pdu, which is distinct from
  // nullopt.
  if (it != script_.end()) return it->second;
  if (key == 0x7F03 && p.size() > 2) {
    auto page = pages_.find(p[2]);
    if (page != pages_.end()) {
      Pdu r = op(127, p[0] & 1, {4, p[2], 2});
      r.insert(r.end(), page->second.begin(), page->second.end());
      return r;
    }
  }
  return core_default(p);
}

// The Core's answers of a link manager that supports what it is asked.
std::optional<Pdu> BtLmpScript::core_default(const Pdu& p) {
  if (p.empty()) return std::nullopt;
  const uint8_t opcode = p[0] >> 1, tid = p[0] & 1;
  const uint8_t ext_opcode = p.size() > 1 ? p[1] : 0;
  static const std::vector<uint8_t> kFeatures = {0xFF, 0xFE, 0x8F, 0xFE, 0xDB, 0xFF, 0x5B, 0x87};
  switch (opcode) {
    case 1: {  // a name of 9 bytes
      static const char kName[] = "Peer Name";
      const uint8_t offset = p.size() > 1 ? p[1] : 0;
      Pdu r = op(2, tid, {offset, 9});
      // The fragment is 14 bytes whatever the offset, zero-filled past the name: offset 5 gives
      // "Name" and ten zeros. The sum is an int, so a large offset does not wrap back into the
      // name.
      for (uint8_t i = 0; i < 14; ++i) r.push_back(offset + i < 9 ? static_cast<uint8_t>(kName[offset + i]) : 0);
      return r;
    }
    case 5: return op(6, tid, {0x10, 0x00});
    case 37: return op(38, tid, {9, 0xFF, 0xFF, 0x01, 0x00});
    case 39: {
      Pdu r = op(40, tid);
      r.insert(r.end(), kFeatures.begin(), kFeatures.end());
      return r;
    }
    case 42:
    case 46:
    case 61:
    case 62: return op(3, tid, {opcode});
    case 47: return op(48, tid, {20, 10});
    case 127:
      if (ext_opcode == 3) {
        const uint8_t page = p.size() > 2 ? p[2] : 0;
        Pdu r = ext(4, tid, {page, 2});
        if (page == 0) r.insert(r.end(), kFeatures.begin(), kFeatures.end());
        else r.insert(r.end(), {static_cast<uint8_t>(page == 1 ? 0x0B : 0x1F), 0, 0, 0, 0, 0, 0, 0});
        return r;
      }
      if (ext_opcode == 33) return ext(34, tid);
      return std::nullopt;
    default: return std::nullopt;  // answers, and requests that need no reply
  }
}

}  // namespace sim
