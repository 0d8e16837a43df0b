// The host's security commands: Authentication Requested and Change Connection
// Link Key go to the link's LMP procedure engine through its deferral queue; the
// link key and PIN replies are events of the engine while it waits for them, and
// are refused with 0x02 (and change nothing) when no request of theirs is open.
#include <cstring>

#include "bt_buf.h"
#include "slc_acl_frag.h"
#include "bt_core.h"
#include "llm_activity.h"
#include "llm_conndb.h"
#include "llm_data.h"
#include "llm_hci_cmd.h"
#include "llm_hci_event.h"
#include "llm_lmp.h"
#include "llm_lmp_engine.h"
#include "llm_sec_proc.h"
#include "sys_db.h"

namespace {

constexpr uint8_t kNoConnection = 0x02, kDisallowed = 0x0C, kInvalid = 0x12;

uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Authentication Requested (2) and Change Connection Link Key (3): Command
// Status, then the request on the deferral queue.
bool handle_request(uint16_t opcode, uint8_t* cmd) {
  LLM_LinkRecord* link = nullptr;
  uint8_t status = LLM_getAclLinkByIndex(u16_at(cmd + 3) & 0x0FFF, &link);
  LLM_LmRecord* conn = link ? link->lm : nullptr;
  if (!status && !conn) status = kNoConnection;
  if (!status && opcode == 0x0411 && LLM_lmpBackoffActive()) status = LMP_ERR_REPEATED_ATTEMPTS;
  if (!status && opcode == 0x0415 && ((conn->proc.link_flags & 3) || conn->proc.key_type != 0)) status = kDisallowed;
  LLM_HCI_SendCommandStatus(status, opcode);
  if (status) return false;
  if (opcode == 0x0415) conn->proc.sec_requests |= 0x0100;
  LLM_secDefer(conn, opcode == 0x0411 ? LMP_PROCeSTART_AUTHENTICATION : LMP_PROCeSTART_KEY_CHANGE, cmd);
  return true;
}

// The replies by BD_ADDR: the engine event while the engine waits for it in
// `state`, else Command Complete {0x02 or the lookup's status, BD_ADDR}.
bool handle_reply(uint16_t opcode, uint8_t* cmd) {
  const uint8_t* addr = cmd + 3;
  LLM_LinkRecord* link = LLM_connDbFindByAddr(addr, nullptr);
  LLM_LmRecord* conn = link ? link->lm : nullptr;
  // A PIN is at most 16 bytes (E22 takes 0-16); longer is refused first.
  uint8_t status = link ? (conn ? 0 : kDisallowed) : kNoConnection;
  if (opcode == 0x040D && cmd[2] >= 7 && cmd[3 + 6] > 16) status = kInvalid;
  const bool key_reply = opcode == 0x040B || opcode == 0x040C;
  if (!status && conn->proc.security_state != (key_reply ? 1 : 3)) status = kNoConnection;
  if (status) {
    LLM_HCI_SendCommandCompleteAddr(7, opcode, status, addr);
    return false;
  }
  uint8_t event = 0;
  switch (opcode) {
    case 0x040B:
      std::memcpy(LLM_secCurrentKey(conn), cmd + 3 + 6, 16);
      event = LMP_PROCeHCI_VALID_LINK_KEY;
      break;
    case 0x040C: event = LMP_PROCeHCI_NO_LINK_KEY; break;
    case 0x040D: event = LMP_PROCeHCI_PIN_RESPONSE; break;
    default: event = LMP_PROCeHCI_NO_PIN; break;
  }
  bool kept = false;
  (void)LLM_lmpProcEventKeep(conn, event, cmd, &kept);
  return kept;
}

// Set Connection Encryption (0x25 on, 0x31 off) and Refresh Encryption Key (0xA5).
bool handle_encryption(uint16_t opcode, uint8_t* cmd) {
  LLM_LinkRecord* link = nullptr;
  uint8_t status = LLM_getAclLinkByIndex(u16_at(cmd + 3) & 0x0FFF, &link);
  LLM_LmRecord* conn = link ? link->lm : nullptr;
  if (!status && !conn) status = kNoConnection;
  uint8_t event = 0xA5;
  if (!status && opcode == 0x0413) {
    LLM_LmProcState& s = conn->proc;
    const uint8_t* local = LLM_getLocalFeatures();
    const uint8_t enable = cmd[2] >= 3 ? cmd[3 + 2] : 0xFF;
    if (!(local[0] & 0x04)) status = kDisallowed;
    else if (s.key_type > 1) status = 0x06;
    else if (s.key_type == 0 ? !(s.remote_features[0] & 0x04) : !((local[2] & 0x80) && (s.remote_features[2] & 0x80)))
      status = 0x11;
    else if (enable == 1) event = 0x25;
    else if (enable == 0) event = (s.link_flags & 3) && link->tx_queue.head ? 0 : 0x31;
    else status = 0x11;
    if (!status && !event) status = 0x25;
    if (!status) {
      s.host_requests |= LLM_REQ_ENCRYPTION;
      s.sec_requests |= 0x0800;
      // Nothing of the host's goes out in the clear once it asked for encryption.
      if (event == 0x25) s.conn_flags |= LLM_CONN_ACL_HELD;
    }
  } else if (!status) {
    const LLM_LmProcState& s = conn->proc;
    const bool pause = (LLM_getLocalFeatures()[5] & 0x04) && (s.remote_features[5] & 0x04);
    if (!pause || !(s.link_flags & 1)) status = kDisallowed;
  }
  LLM_HCI_SendCommandStatus(status, opcode);
  if (status) return false;
  LLM_secDefer(conn, event, cmd);
  return true;
}

// The pairing replies by BD_ADDR: Command Complete {status, BD_ADDR} first, then
// the engine event while the pairing waits for the reply.
bool handle_pairing_reply(uint16_t opcode, uint8_t* cmd) {
  const uint8_t* addr = cmd + 3;
  LLM_LinkRecord* link = LLM_connDbFindByAddr(addr, nullptr);
  LLM_LmRecord* conn = link ? link->lm : nullptr;
  uint8_t status = link ? (conn ? 0 : kDisallowed) : kNoConnection;
  if (!status && !LLM_sspWaitsForHost(conn, opcode)) status = opcode == 0x0C60 ? kDisallowed : kNoConnection;
  if (opcode == 0x0C60) {
    // Send Keypress Notification answers with the status of its step.
    if (!status) status = LLM_lmpProcEvent(conn, 0xA3, cmd);
    LLM_HCI_SendCommandCompleteAddr(7, opcode, status, addr);
    return false;
  }
  LLM_HCI_SendCommandCompleteAddr(7, opcode, status, addr);
  if (status) return false;
  uint8_t event = 0;
  switch (opcode) {
    case 0x042B: event = 0x8D; break;
    case 0x0434: event = 0xA6; break;
    case 0x042C: event = 0x97; break;
    case 0x042D: event = 0x98; break;
    case 0x042E: event = 0x9D; break;
    case 0x042F: event = 0x9E; break;
    case 0x0430: event = 0xA0; break;
    case 0x0433: event = 0xA2; break;
    case 0x0445: event = 0xAB; break;
    default: return false;
  }
  (void)LLM_lmpProcEvent(conn, event, cmd);
  return false;
}

// Master Link Key {key flag}: checked against the own piconet, then the command
// buffer becomes the activity controller's master-key job {19, no excepted link,
// -, key flag} with the piconet broadcast link made when missing.
bool handle_master_link_key(uint8_t* cmd) {
  const uint8_t key_flag = cmd[2] >= 1 ? cmd[3] : 0xFF;
  SYS_DB_PiconetRecord* own = SYS_DB_piconets[SYS_DB_PICONETS - 1];
  uint32_t links = 0, in_use = 0, secure = 0;
  for (const LLM_LinkTableEntry& e : LLM_linkTable) {
    const LLM_LinkRecord* l = e.record;
    if (!l || e.kind != LLM_LINK_ACL || !l->lm || !own || l->piconet != own) continue;
    ++links;
    if (l == SYS_DB_broadcastLink || l->state == 0 || l->state == 11 || LLM_isDetaching(l)) continue;
    ++in_use;
    if (LLM_SecureConnectionsBoth(l->lm)) ++secure;
  }
  uint8_t status = 0;
  if (key_flag > 1 || !own || links == 0 || (links == 1 && SYS_DB_broadcastLink)) status = kDisallowed;
  else if (key_flag == 1 && in_use && secure == in_use) status = kDisallowed;  // no temporary key on P-256 keys
  LLM_LinkRecord* broadcast = status ? nullptr : SYS_DB_GetBroadcastLink();
  if (!status && !broadcast) status = 0x07;
  LLM_HCI_SendCommandStatus(status, 0x0417);
  if (status) return false;
  broadcast->lm->proc.key_type = 1;  // the broadcast link always carries the temporary key
  cmd[0] = LLM_LMJOB_MASTER_KEY;
  cmd[1] = 0xFF;
  cmd[3] = key_flag;
  BT_BufQueuePut(cmd, &BT_Queues[BT_Q_LLM_JOBS]);
  bt_llm_TriggerEvent(BT_LLM_EV_HCI_CMD);
  return true;
}

}  // namespace

bool LLM_secHciCommand(uint16_t opcode, uint8_t* cmd) {
  switch (opcode) {
    case 0x0417: return handle_master_link_key(cmd);
    case 0x0411:
    case 0x0415: return handle_request(opcode, cmd);
    case 0x0413:
    case 0x0C53: return handle_encryption(opcode, cmd);
    case 0x042B:
    case 0x042C:
    case 0x042D:
    case 0x042E:
    case 0x042F:
    case 0x0434:
    case 0x0430:
    case 0x0433:
    case 0x0445:
    case 0x0C60: return handle_pairing_reply(opcode, cmd);
    case 0x0C57:
    case 0x0C7D: {
      const bool extended = opcode == 0x0C7D;
      if (uint8_t* r = LLM_HCI_BuildCommandCompleteStatus(extended ? 65 : 33, opcode, 0)) {
        LLM_sspReadLocalOobData(r + 6, extended);
        LLM_HCI_SendEvent(r);
      }
      return false;
    }
    case 0x040B:
    case 0x040C:
    case 0x040D:
    case 0x040E: return handle_reply(opcode, cmd);
    default: return false;
  }
}
