/*
 * Turns the controller's trace calls into diagnostic output, as formatted messages or as log
 * records holding packet bytes. All of it depends on the level bits of the log mask, which is read
 * from configuration item 38 on each call, so a change to the item takes effect at once.
 * PFAL_DBG_LogPacket first drops what PFAL_DBG_CarriesKey recognises and then picks a layout by
 * packet kind. Faults are also counted in a record that is allocated once at start-up.
 */
#include "bt_dbg.h"

#include <cstring>

#include "bt_config.h"
#include "bt_llm.h"
#include "dalsys.h"
#include "diaglog.h"
#include "msg_const.h"

namespace {

// Null until PFAL_DBG_InitFaultRecord succeeds, and it stays null when logging was off at that
// moment.
PFAL_DBG_FaultRecord* g_fault;

const uint8_t* debug_item() { return BT_CFG_Item(BT_CFG_ITEM_DEBUG); }

bool logging_on() { return (BT_DBG_LogMask() & BT_DBG_MASK_LEVELS) != 0; }

// Low byte first: the bytes 0x55, 0xFD give 0xFD55.
uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Commands, events and PDUs that carry link keys, PINs, passkeys, long-term keys or
// their parts: the packet log never writes them.
constexpr uint16_t kKeyCommands[] = {0x040B, 0x040D, 0x042E, 0x0445, 0x0C11, 0x0430, 0x0460, 0x2017, 0x2019,
                                     0x201A, 0x2027};
constexpr uint8_t kKeyEvents[] = {0x15, 0x18, 0x3B};
// Compared with the opcode inside a 0x0E event, not with commands: here the key travels in the
// reply. A new key-bearing packet belongs in the table for its own direction.
constexpr uint16_t kKeyCompletes[] = {0x0C57, 0x0C7D};
constexpr uint8_t kKeyLmp[] = {8, 9, 10, 11, 13, 14, 17, 61, 62, 63, 64, 65, 66};

template <typename T, size_t N>
bool listed(const T (&table)[N], uint32_t v) {
  for (T x : table)
    if (x == v) return true;
  return false;
}

void log_record(uint16_t code, const uint8_t* data, uint32_t length) {
  uint8_t* rec = static_cast<uint8_t*>(diaglog_alloc(code, LOG_RECORD_HEADER + length));
  // Without a record the packet is dropped; a record obtained here must be committed once filled.
  if (!rec) return;
  std::memcpy(rec + LOG_RECORD_HEADER, data, length);
  diaglog_commit(rec);
}

// Turns {link index, length, PDU} into {length, 0, link index, PDU}, one byte longer than the
// input. For example 02 03 AA BB CC becomes 03 00 02 AA BB CC.
void log_lmp(uint16_t code, const uint8_t* pdu, uint32_t length) {
  // Below 2 the unsigned length - 2 further down would wrap to a huge copy.
  if (length < 2) return;
  uint8_t* rec = static_cast<uint8_t*>(diaglog_alloc(code, LOG_RECORD_HEADER + length + 1));
  if (!rec) return;
  uint8_t* out = rec + LOG_RECORD_HEADER;
  out[0] = pdu[1];
  out[1] = 0;
  out[2] = pdu[0];
  std::memcpy(out + 3, pdu + 2, length - 2);
  diaglog_commit(rec);
}

// Prints only the opcode in byte 4, with its name, and the length in byte 3; no later byte of the
// PDU is written.
void log_cpdu(bool received, const uint8_t* pdu, uint32_t length) {
  if (length < 5) return;
  static const msg_const_record kRx = {0, 0, MSG_LEGACY_LOW, "LE CPDU RX: %s, c: 0x%2X, len:%d",
                                       "PFAL_DBG"};
  static const msg_const_record kTx = {0, 0, MSG_LEGACY_LOW, "LE CPDU TX: %s, c: 0x%2X, len:%d",
                                       "PFAL_DBG"};
  msg_send_sprintf(received ? &kRx : &kTx, LLM_nameOf(LLM_NAMES_LE_CPDU, pdu[4]), pdu[4],
                   pdu[3]);
}

// A link manager machine's step: handle byte 2, state byte 0, event byte 1.
void log_machine(const msg_const_record* desc, LLM_NameTable states, const uint8_t* rec,
                 uint32_t length) {
  if (length < 3) return;
  // states + 1 selects the event names, so in LLM_NameTable each machine's event table must
  // directly follow its state table.
  msg_send_sprintf(desc, rec[2], LLM_nameOf(states, rec[0]),
                   LLM_nameOf(static_cast<LLM_NameTable>(states + 1), rec[1]));
}

}  // namespace

uint16_t BT_DBG_LogMask(void) {
  const uint8_t* item = debug_item();
  // An uncatalogued item reads as mask 0, which turns logging off.
  return item ? u16_at(item) : 0;
}
uint8_t BT_DBG_TraceRingOption(void) {
  const uint8_t* item = debug_item();
  return item ? item[6] : 0;
}
uint8_t BT_DBG_CommandLogOptions(void) {
  const uint8_t* item = debug_item();
  return item ? item[7] : 0;
}

void BT_DBG_LogText(uint32_t level, const char* text) {
  // The level also indexes kDesc, so values above 2 must stop here. The text is passed as an
  // argument to "%s", so percent signs in it are not taken as formats.
  if (!logging_on() || level > 2 || !text || !*text) return;
  static const msg_const_record kDesc[3] = {{0, 0, MSG_LEGACY_ERROR, "%s", "PFAL_DBG"},
                                            {0, 0, MSG_LEGACY_HIGH, "%s", "PFAL_DBG"},
                                            {0, 0, MSG_LEGACY_LOW, "%s", "PFAL_DBG"}};
  msg_send_sprintf(&kDesc[level], text);
}

void PFAL_DBG_LogString(uint32_t, uint32_t level, const char* text) { BT_DBG_LogText(level, text); }

void PFAL_DBG_LogValue(uint32_t, uint32_t level, const char* text, uint32_t value) {
  if (!logging_on() || level > 2 || !text || !*text) return;
  static const msg_const_record kDesc[3] = {{0, 0, MSG_LEGACY_ERROR, "%s  0x%x", "PFAL_DBG"},
                                            {0, 0, MSG_LEGACY_HIGH, "%s  0x%x", "PFAL_DBG"},
                                            {0, 0, MSG_LEGACY_LOW, "%s  0x%x", "PFAL_DBG"}};
  msg_send_sprintf(&kDesc[level], text, value);
}

void PFAL_DBG_Trace(uint32_t, uint32_t, uint32_t) {}

// Reads data without a null test, so the caller must make one. A packet too short for the fields
// examined counts as carrying no key.
bool PFAL_DBG_CarriesKey(uint32_t kind, const uint8_t* data, uint32_t length) {
  switch (kind) {
    case BT_DBG_PKT_HCI_CMD: {
      if (length < 3) return false;
      uint16_t opcode = u16_at(data);
      if (listed(kKeyCommands, opcode)) return true;
      // Byte 3 of this command is its sub-command; only sub-command 2 is withheld and the others
      // are logged.
      return opcode == 0xFD55 && length >= 4 && data[3] == 2;
    }
    case BT_DBG_PKT_HCI_EVT: {
      if (length < 2) return false;
      if (listed(kKeyEvents, data[0])) return true;
      if (data[0] == 0x3E && length >= 3 && data[2] == 0x09) return true;  // LE subevent 9
      // The opcode sits in bytes 3 and 4, after the event code, the length and the credits.
      if (data[0] == 0x0E && length >= 5) {
        uint16_t opcode = u16_at(data + 3);
        if (listed(kKeyCompletes, opcode)) return true;
        // {0x0E, length, credits, opcode, status, sub-command}: sub 5 returns a key.
        return opcode == 0xFD55 && length >= 7 && data[6] == 5;
      }
      return false;
    }
    // A first PDU byte of 0x10 or 0x11 both give opcode 8, which is listed, because the shift
    // drops bit 0.
    case BT_DBG_PKT_LMP_TX:
    case BT_DBG_PKT_LMP_RX:
      // The record is {link index, length, PDU}: the LMP opcode is in bits 7..1 of
      // the PDU's first byte.
      return length >= 3 && listed(kKeyLmp, data[2] >> 1);
    default: return false;
  }
}

void PFAL_DBG_LogPacket(uint32_t, uint32_t kind, const uint8_t* data, uint32_t length) {
  // The null test must stand before PFAL_DBG_CarriesKey, which reads the bytes. The key check
  // comes ahead of the switch, so no kind can be written without passing it.
  if (!logging_on() || !data || PFAL_DBG_CarriesKey(kind, data, length)) return;
  switch (kind) {
    case BT_DBG_PKT_HCI_CMD: log_record(BT_DBG_LOG_HCI_CMD, data, length); break;
    case BT_DBG_PKT_HCI_EVT: log_record(BT_DBG_LOG_HCI_EVT, data, length); break;
    case BT_DBG_PKT_LMP_TX: log_lmp(BT_DBG_LOG_LMP_TX, data, length); break;
    case BT_DBG_PKT_LMP_RX: log_lmp(BT_DBG_LOG_LMP_RX, data, length); break;
    case BT_DBG_PKT_ACL_TO_HOST: log_record(BT_DBG_LOG_ACL_TO_HOST, data, length); break;
    case BT_DBG_PKT_ACL_FROM_HOST: log_record(BT_DBG_LOG_ACL_FROM_HOST, data, length); break;
    case BT_DBG_PKT_LE_CPDU_RX: log_cpdu(true, data, length); break;
    case BT_DBG_PKT_LE_CPDU_TX: log_cpdu(false, data, length); break;
    case BT_DBG_PKT_LLM_LM: {
      static const msg_const_record d = {0, 0, MSG_LEGACY_LOW, "LLM LM  h:%d, st: %s, ev:%s", "PFAL_DBG"};
      log_machine(&d, LLM_NAMES_LM_STATE, data, length);
      break;
    }
    case BT_DBG_PKT_LLM_CM: {
      static const msg_const_record d = {0, 0, MSG_LEGACY_LOW, "LLM CM  h:%d, st: %s, ev:%s", "PFAL_DBG"};
      log_machine(&d, LLM_NAMES_CM_STATE, data, length);
      break;
    }
    case BT_DBG_PKT_LLM_SEQ: {
      static const msg_const_record d = {0, 0, MSG_LEGACY_LOW, "LLM SEQ h:%d, st: %s, ev:%s", "PFAL_DBG"};
      log_machine(&d, LLM_NAMES_SEQ_STATE, data, length);
      break;
    }
    case BT_DBG_PKT_LLM_LE_ENC: {
      static const msg_const_record d = {0, 0, MSG_LEGACY_LOW, "LLM-LE ENCR h:%d, st: %s, ev:%s",
                                         "PFAL_DBG"};
      log_machine(&d, LLM_NAMES_ENC_STATE, data, length);
      break;
    }
    default: break;
  }
}

// With logging on, each fault is sent as a message, but the record keeps the name and line of the
// first one only; later faults just raise the count.
void PFAL_DBG_Fault(const char* file, uint32_t line) {
  if (logging_on()) {
    static const msg_const_record kDesc = {0, 0, MSG_LEGACY_ERROR, "FAULT: %s: Line: %d",
                                           "PFAL_DBG"};
    msg_send_sprintf(&kDesc, file ? file : "", line);
  }
  if (!g_fault) return;
  if (++g_fault->count != 1) return;
  const char* name = file ? file : "";
  size_t n = std::strlen(name);
  // A name of more than 15 characters is cut to its last 14, so one of 20 loses its first 6.
  if (n > 15) name += n - 14;
  std::strncpy(g_fault->first_file, name, sizeof g_fault->first_file - 1);
  // strncpy adds no terminator when the name fills the space it is given.
  g_fault->first_file[sizeof g_fault->first_file - 1] = 0;
  g_fault->first_line = static_cast<uint16_t>(line);
}

void PFAL_DBG_InitFaultRecord(void) {
  // With logging off no record is made and faults go uncounted. A second call keeps the existing
  // record and its count.
  if (!logging_on() || g_fault) return;
  void* block = nullptr;
  if (DALSYS_Malloc(sizeof(PFAL_DBG_FaultRecord), &block) != DAL_SUCCESS || !block) {
    // g_fault is still null here, so this failure is logged but not counted.
    PFAL_DBG_Fault("PFAL_DBG", __LINE__);
    return;
  }
  // The count must start at 0, since PFAL_DBG_Fault knows the first fault by the count reaching 1.
  std::memset(block, 0, sizeof(PFAL_DBG_FaultRecord));
  g_fault = static_cast<PFAL_DBG_FaultRecord*>(block);
}

// Callers must allow for null, and what they get is the live record, not a copy.
PFAL_DBG_FaultRecord* PFAL_DBG_GetFaultRecord(void) { return g_fault; }
