// Test builds only: the scripted remote link manager of the test links (its
// script, `sim::BtLmpScript`, is the one the simulated air's remote device uses). It stands
// where the ACL-over-air frame handlers and the simulated air's peer device will
// be: `carry()` takes every PDU off the links' transmit queues as the air would,
// answers each from its script (a reply per received opcode over Core-conformant
// defaults, or silence; a role, where one is set, answers first) and puts the answer
// on the link's receive queue with LLM event 6. As the baseband does, a PDU marked for it is reported transmitted
// (message 0x8F with its first bytes) and acknowledged (0x86 with the buffer,
// which the link manager frees). Every PDU carried is written to a pcap file of
// link type 147 per direction, one record per PDU as it travels on air.
#pragma once

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bt_core.h"
#include "chip_io.h"
#include "llm_txp.h"
#include "peer_bt_lmp.h"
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
  void on(uint16_t opcode, Pdu reply) { script_.on(opcode, std::move(reply)); }
  void silent(uint16_t opcode) { script_.silent(opcode); }
  void features_page(uint8_t page, std::vector<uint8_t> bytes) { script_.features_page(page, std::move(bytes)); }
  // A role that computes what a script cannot (the security tests' remote): the
  // answers it gives to a received PDU, with their own tids (an empty list is
  // silence); none, and the script answers.
  using Role = std::function<std::optional<std::vector<Pdu>>(const Pdu&)>;
  void set_role(Role role) { role_ = std::move(role); }
  // The script itself, which the simulated air's remote device answers with too.
  const sim::BtLmpScript& script() const { return script_; }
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
  // The packet is programmed for transmission as the frame handlers do (slot 0).
  void carry_pdu(LLM_LmRecord* conn, uint8_t* b) {
    PF_TXP_SubmitPacket(conn, 0);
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
    if (p.empty()) return;
    if (role_) {
      if (std::optional<std::vector<Pdu>> answers = role_(p)) {
        for (const Pdu& a : *answers) deliver(conn, a);
        return;
      }
    }
    std::optional<Pdu> reply = script_.answer(p);
    if (!reply || reply->empty()) return;
    (*reply)[0] = static_cast<uint8_t>(((*reply)[0] & 0xFE) | (p[0] & 1));
    deliver(conn, *reply);
  }

  // An answer on the link's receive queue with event 6, as the air delivers it.
  void deliver(LLM_LmRecord* conn, const Pdu& reply) {
    if (reply.empty()) return;
    if (uint8_t* r = rx_buffer(conn, reply)) {
      if (level_) {
        out_dword(PFAL_BB_BASE + BB_LEVEL0, *level_);
        PF_TXP_UpdateLinkAverages(conn);
        conn->link->last_activity = SYS_DB_GetNativeClock();
      }
      rx_.push_back(reply);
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
  std::string prefix_;
  std::optional<uint32_t> level_;
  sim::BtLmpScript script_;
  Role role_;
  std::vector<Pdu> tx_, rx_;
};

}  // namespace lmp_test
