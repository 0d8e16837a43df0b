// Test builds only: the scripted remote link manager of the test links. It stands
// where the ACL-over-air frame handlers and the simulated air's peer device will
// be: `carry()` takes every PDU off the links' transmit queues as the air would,
// answers each from its script (a reply per received opcode over Core-conformant
// defaults, or silence) and puts the answer on the link's receive queue with LLM
// event 6. As the baseband does, a PDU marked for it is reported transmitted
// (message 0x8F with its first bytes) and acknowledged (0x86 with the buffer,
// which the link manager frees). Every PDU carried is written to a pcap file of
// link type 147 per direction, one record per PDU as it travels on air.
#pragma once

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bt_core.h"
#include "chip_io.h"
#include "llm_txp.h"
#include "pfal_lc_regs.h"
#include "slc_notify.h"
#include "llm_lmp_test_support.h"
#include "sys_db.h"

namespace lmp_test {

class ScriptedPeer {
 public:
  // `prefix` + "_tx.pcap" gets what the firmware sent, "_rx.pcap" what it received.
  explicit ScriptedPeer(std::string prefix) : prefix_(std::move(prefix)) {}
  ~ScriptedPeer() { save(); }

  // The reply to a received opcode (extended: 0x7F00 | ext); an empty reply is
  // silence. The reply's tid byte is rewritten to the request's tid.
  void on(uint16_t opcode, Pdu reply) { script_[opcode] = std::move(reply); }
  void silent(uint16_t opcode) { script_[opcode] = Pdu{}; }
  // The raw word of the level register with which each answer arrives (bits 16-17
  // the range code): the receive path measures it and counts the link heard from,
  // as the frame handlers do for every packet.
  void set_level(uint32_t word) { level_ = word; }

  // Carries every queued PDU of the listed links; the count carried.
  size_t carry() {
    size_t n = 0;
    for (LLM_LmRecord* conn : SYS_DB_linkList.acl) {
      if (!conn) continue;
      while (uint8_t* b = BT_BufQueueGet(&conn->queues[LLM_Q_LMP_TX])) {
        carry_pdu(conn, b);
        ++n;
      }
    }
    return n;
  }

  // One PDU buffer taken off the link's transmit queue, as it goes on air: it is
  // reported as the baseband reports it (0x8F transmitted with the first PDU
  // bytes, 0x86 acknowledged with the buffer, which the link manager frees) or
  // freed, and answered from the script onto the receive queue with event 6.
  // Runs in the frame interrupt when the link-controller stand-in serves a link.
  void carry_pdu(LLM_LmRecord* conn, uint8_t* b) {
    const Pdu p(b + 2, b + 2 + (b[1] & 0x1F));
    const uintptr_t link = reinterpret_cast<uintptr_t>(conn->link);
    if (b[1] & LLM_LMP_FLAG_TX_NOTE) {
      uintptr_t first = 0;
      std::memcpy(&first, b + 2, sizeof first);
      SLC_NotifyLinkManagerWords(0x8F, link, first);
    }
    if (b[1] & LLM_LMP_FLAG_ACK) SLC_NotifyLinkManagerWords(0x86, link, reinterpret_cast<uintptr_t>(b));
    else BT_BufFree(b);
    tx_.push_back(p);
    std::optional<Pdu> reply = answer(p);
    if (p.empty() || !reply || reply->empty()) return;
    (*reply)[0] = static_cast<uint8_t>(((*reply)[0] & 0xFE) | (p[0] & 1));
    if (uint8_t* r = rx_buffer(conn, *reply)) {
      if (level_) {
        out_dword(PFAL_BB_BASE + BB_LEVEL0, *level_);
        PF_TXP_UpdateLinkAverages(conn);
        conn->link->last_activity = SYS_DB_GetNativeClock();
      }
      rx_.push_back(*reply);
      BT_BufQueuePut(r, &conn->queues[LLM_Q_LMP_RX]);
      bt_llm_TriggerEvent(6);
    }
  }

  const std::vector<Pdu>& transmitted() const { return tx_; }
  const std::vector<Pdu>& received() const { return rx_; }
  std::string tx_path() const { return prefix_ + "_tx.pcap"; }
  std::string rx_path() const { return prefix_ + "_rx.pcap"; }
  void save() const {
    write_pcap(tx_path(), tx_);
    write_pcap(rx_path(), rx_);
  }

 private:
  // The Core's answers of a link manager that supports what it is asked.
  static std::optional<Pdu> core_default(const Pdu& p) {
    const uint8_t opcode = p[0] >> 1, tid = p[0] & 1;
    const uint8_t ext_opcode = p.size() > 1 ? p[1] : 0;
    static const std::vector<uint8_t> kFeatures = {0xFF, 0xFE, 0x8F, 0xFE, 0xDB, 0xFF, 0x5B, 0x87};
    switch (opcode) {
      case 1: {  // a name of 9 bytes
        static const char kName[] = "Peer Name";
        const uint8_t offset = p.size() > 1 ? p[1] : 0;
        Pdu r = op(2, tid, {offset, 9});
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
  std::optional<Pdu> answer(const Pdu& p) const {
    const uint8_t opcode = p[0] >> 1;
    const uint16_t key = opcode == 127 && p.size() > 1 ? static_cast<uint16_t>(0x7F00 | p[1]) : opcode;
    auto it = script_.find(key);
    if (it != script_.end()) return it->second;
    return core_default(p);
  }

  std::string prefix_;
  std::optional<uint32_t> level_;
  std::map<uint16_t, Pdu> script_;
  std::vector<Pdu> tx_, rx_;
};

}  // namespace lmp_test
