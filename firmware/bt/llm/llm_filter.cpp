/*
 * Decides which inquiry results and connection requests get through, using two linked lists of
 * 7-byte conditions kept in small pool buffers. LLM_filterSetEventFilter edits the lists, and the
 * checks walk them without changing them. An empty list lets everything through; a list with
 * entries passes a device when one entry matches. The second half keeps a flat array of addresses
 * for one inquiry, where LLM_inqRespListFind must run first because it also takes the buffer that
 * LLM_inqRespListAdd fills.
 */
#include "llm_filter.h"

#include <cstring>

#include "bt_dbg.h"
#include "llm_conndb.h"
#include "llm_hci_event.h"

BT_BufQueue LLM_filterLists[2];
// 1 means no auto-accept, 2 accepts every connection, and 3 accepts and also allows the role
// switch. It differs from 1 only while the connection list is empty, since the command that sets
// it flushes that list and storing an entry puts it back to 1.
uint8_t LLM_filterAllDevicesAutoAccept = 1;
LLM_InquiryResponseList LLM_inquiryResponses;

namespace {
constexpr const char* kFile = "llm_filter";
constexpr uint8_t kFilterClearAll = 0, kFilterInquiry = 1, kFilterConnection = 2;
constexpr uint8_t kConditionAll = 0, kConditionClass = 1, kConditionAddr = 2, kConditionNone = 8;
constexpr uint32_t kEntryBytes = 7;

LLM_FilterEntry* entry_of(uint8_t* buf) { return reinterpret_cast<LLM_FilterEntry*>(buf); }

bool entry_matches(const LLM_FilterEntry* e, const uint8_t* cod, const uint8_t* addr) {
  if (e->condition_type == kConditionClass) {
    // Bytes 0-2 are the class and 3-5 the mask. Both sides are masked, so bits outside the mask
    // never count: with mask FF 00 00 only the first class byte is compared, and a zero mask
    // matches every device.
    for (uint32_t i = 0; i < 3; ++i)
      if ((e->condition[i] & e->condition[3 + i]) != (cod[i] & e->condition[3 + i])) return false;
    return true;
  }
  return e->condition_type == kConditionAddr && std::memcmp(e->condition, addr, 6) == 0;
}

// The auto-accept flag of an entry: after the class and mask, or after the address.
uint8_t auto_accept_of(const LLM_FilterEntry* e) { return e->condition[6]; }
}  // namespace

uint32_t LLM_filterConditionLength(uint8_t filter_type, uint8_t condition_type) {
  if (filter_type != kFilterInquiry && filter_type != kFilterConnection) return 0;
  uint32_t flag = filter_type == kFilterConnection ? 1 : 0;  // auto-accept flag
  switch (condition_type) {
    case kConditionAll: return flag;
    case kConditionClass: return 6 + flag;
    case kConditionAddr: return 6 + flag;
    default: return 0;
  }
}

void LLM_filterClearAll(void) {
  LLM_filterAllDevicesAutoAccept = 1;
  for (BT_BufQueue& q : LLM_filterLists) BT_BufQueueFlush(&q);
}

uint8_t LLM_filterSetEventFilter(uint8_t filter_type, uint8_t condition_type, const uint8_t* condition) {
  if (filter_type > kFilterConnection) {
    PFAL_DBG_Fault(kFile, 122);
    return 0x12;
  }
  if (filter_type == kFilterClearAll) {
    LLM_filterClearAll();
    return 0;
  }
  BT_BufQueue& list = LLM_filterLists[filter_type - 1];
  if (condition_type == kConditionAll) {
    BT_BufQueueFlush(&list);
    if (filter_type == kFilterConnection) LLM_filterAllDevicesAutoAccept = condition ? condition[0] : 1;
    return 0;
  }
  if (condition_type >= kConditionNone) {
    PFAL_DBG_Fault(kFile, 148);
    return 0x12;
  }
  LLM_FilterEntry wanted{condition_type, {}};
  // The entry starts zeroed, so a null condition still compares and stores defined bytes.
  if (condition) std::memcpy(wanted.condition, condition, sizeof wanted.condition);
  // All 8 bytes must agree, so the same address with another auto-accept flag is a separate entry.
  // A repeat succeeds here without a buffer, even when the pool is empty.
  for (uint8_t* b = list.head; b; b = BT_BufHeader(b)->next)
    if (std::memcmp(b, &wanted, sizeof wanted) == 0) return 0;
  uint8_t* buf = BT_BufGet(&BT_StaticPools[BT_POOL_RECORD_SMALL]);
  if (!buf) return 0x07;
  // This waits until the buffer is in hand, so a failed command leaves the auto-accept value as it
  // was.
  if (filter_type == kFilterConnection) LLM_filterAllDevicesAutoAccept = 1;
  std::memcpy(buf, &wanted, sizeof wanted);
  BT_BufQueuePutFront(buf, &list);
  return 0;
}

uint8_t LLM_filterCheck(uint8_t filter_type, const uint8_t* class_of_device, const uint8_t* bd_addr) {
  // With both lists empty this passes any filter type, even one the next line would refuse.
  if (!LLM_filterLists[0].head && !LLM_filterLists[1].head) return 1;
  if (filter_type != kFilterInquiry && filter_type != kFilterConnection) return 0;
  const BT_BufQueue& list = LLM_filterLists[filter_type - 1];
  if (!list.head) return 1;
  for (uint8_t* b = list.head; b; b = BT_BufHeader(b)->next)
    if (entry_matches(entry_of(b), class_of_device, bd_addr)) return 1;
  return 0;
}

uint8_t LLM_filterConnectionSetup(const LLM_LinkRecord* link, uint8_t* accept, uint8_t* role_switch) {
  *accept = 0;
  *role_switch = 0;
  if (LLM_filterAllDevicesAutoAccept == 2 || LLM_filterAllDevicesAutoAccept == 3) {
    *accept = 1;
    *role_switch = LLM_filterAllDevicesAutoAccept == 3;
    return 1;
  }
  if (!LLM_filterCheck(kFilterConnection, link->peer_class, link->peer_addr)) return 0;
  for (uint8_t* b = LLM_filterLists[1].head; b; b = BT_BufHeader(b)->next) {
    const LLM_FilterEntry* e = entry_of(b);
    uint8_t flag = auto_accept_of(e);
    // A newer match without auto-accept does not end the search; an older matching entry with flag
    // 2 or 3 still accepts.
    if ((flag == 2 || flag == 3) && entry_matches(e, link->peer_class, link->peer_addr)) {
      *accept = 1;
      *role_switch = flag == 3;
      break;
    }
  }
  return 1;
}

uint8_t LLM_filterConnectionRequest(const LLM_LinkRecord* link, uint8_t* accept, uint8_t* role_switch) {
  uint8_t pass = LLM_filterConnectionSetup(link, accept, role_switch);
  // Without auto-accept the host has to answer, and it cannot if event 0x04 is disabled, so the
  // request is refused.
  if (pass && !*accept && !LLM_HCI_EventEnabled(0x04)) return 0;
  return pass;
}

void LLM_inqRespListReset(LLM_InquiryResponseList* list) {
  LLM_connDbFreeIfPresent(list->buffer);
  *list = {};
}

uint8_t LLM_inqRespListFind(LLM_InquiryResponseList* list, const uint8_t* bd_addr) {
  if (!list->buffer) {
    uint32_t size = 0;
    list->buffer = LLM_connDbAllocDataBuffer(&size);
    uint32_t capacity = size / kEntryBytes;
    // Capping at 255 keeps the highest index at 254, so LLM_INQ_NOT_FOUND (255) can never name an
    // entry.
    list->capacity = static_cast<uint8_t>(capacity > 255 ? 255 : capacity);
    list->count = 0;
    if (!list->buffer) return LLM_INQ_NOT_FOUND;
  }
  for (uint8_t i = 0; i < list->count; ++i)
    if (std::memcmp(list->buffer + i * kEntryBytes, bd_addr, 6) == 0) return i;
  return LLM_INQ_NOT_FOUND;
}

uint8_t LLM_inqRespListAdd(LLM_InquiryResponseList* list, const uint8_t* bd_addr, uint8_t result_type) {
  // Duplicates are not looked for here; the caller runs the find first.
  if (!list->buffer || list->count >= list->capacity) return 0;
  uint8_t* e = list->buffer + list->count * kEntryBytes;
  std::memcpy(e, bd_addr, 6);
  e[6] = result_type;
  ++list->count;
  return 1;
}

uint8_t LLM_inqRespListGetType(const LLM_InquiryResponseList* list, uint8_t index) {
  // A result of 0 can be a stored type or an index outside the list, LLM_INQ_NOT_FOUND included.
  return list->buffer && index < list->count ? list->buffer[index * kEntryBytes + 6] : 0;
}

void LLM_inqRespListSetType(LLM_InquiryResponseList* list, uint8_t index, uint8_t result_type) {
  if (list->buffer && index < list->count) list->buffer[index * kEntryBytes + 6] = result_type;
}
