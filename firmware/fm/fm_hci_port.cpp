// The FM HCI transport on "APPS_FM": buffer allocation from the FM pools, the
// command and event queues, the port's notifications and the event writer.
#include "fm_log.h"
#include "pf_platform.h"
#include "pfal_os.h"

FM_PortStatus FM_PortStat;
smdl_handle_type FM_Port;

namespace {

struct FallbackEntry {
  BT_BufPool* pool;
  uint16_t payload;
};
// Consulted when a small pool is empty; nothing fills it.
FallbackEntry g_fallback[4];

const PF_FM_TXP_Interface* g_txp;

// The port reports free space only to a writer it had to turn away: a write of the
// largest packet the FIFO takes cannot fit while less than the headroom is free,
// so nothing is copied and the port notifies once the host has read.
void arm_room_notification(const uint8_t* any) {
  (void)smdl_write(FM_Port, FM_PORT_FIFO - 4 - 20, any, 0);
}

}  // namespace

void HCI_FM_AllocFallback(uint32_t length, uint8_t** out) {
  *out = nullptr;
  if (g_fallback[0].payload == 0) {
    FM_AssertFailed("fm_hci.c", 173);
    return;
  }
  for (const FallbackEntry& e : g_fallback) {
    if (e.payload >= length && e.pool && (*out = BT_BufGet(e.pool))) return;
  }
  FM_AssertFailed("fm_hci.c", 191);
}

void HCI_FM_AllocCommand(uint32_t length, uint8_t** out) {
  *out = nullptr;
  if (length <= FM_SMALL_PAYLOAD) {
    *out = BT_BufGet(&FM_Pools[FM_POOL_CMD_SMALL]);
    if (!*out) HCI_FM_AllocFallback(FM_SMALL_PAYLOAD, out);
  } else if (length <= FM_LARGE_PAYLOAD) {
    *out = BT_BufGet(&FM_Pools[FM_POOL_CMD_LARGE]);
  }
  if (!*out)
    FM_AssertFailed("fm_hci.c", 276);
  else
    PFAL_FM_DBG_Fault(nullptr, 0);
}

void HCI_FM_AllocEvent(int32_t total_length, uint8_t** out) {
  *out = nullptr;
  // Compared unsigned: a negative length also takes the large pool.
  if (static_cast<uint32_t>(total_length + 2) > FM_SMALL_PAYLOAD) {
    *out = BT_BufGet(&FM_Pools[FM_POOL_EVT_LARGE]);
  } else {
    *out = BT_BufGet(&FM_Pools[FM_POOL_EVT_SMALL]);
    if (!*out) HCI_FM_AllocFallback(FM_SMALL_PAYLOAD, out);
  }
  if (!*out)
    FM_AssertFailed("fm_hci.c", 234);
  else
    PFAL_FM_DBG_Fault(nullptr, 0);
}

bool HCI_FM_CheckCommand(uint8_t* buffer, int32_t received) {
  if (received < 3) {
    if (received > 0) FM_MSG("fm_hci", "FM command of %d bytes has no header", received);
    return false;
  }
  if (buffer[2] > received - 3) buffer[2] = static_cast<uint8_t>(received - 3);
  return true;
}

void HCI_FM_SendEvent(uint8_t* buffer) {
  BT_BufQueuePut(buffer, &FM_EventQueue);
  PFAL_OS_TriggerEvent(FM_WL_EV_SEND_EVENTS);
}

void HCI_FM_QueueCommand(uint32_t kind, uint8_t* buffer) {
  if (kind != 1) {
    FM_AssertFailed("fm_hci.c", 315);
    return;
  }
  BT_BufQueuePut(buffer, &FM_CommandQueue);
  PFAL_OS_TriggerEvent(FM_WL_EV_COMMANDS);
}

void HCI_FM_PortNotify(smdl_handle_type, smdl_event_type event, void*) {
  switch (event) {
    case SMDL_EVENT_READ: PFAL_OS_TriggerEvent(FM_WL_EV_PORT_READ); break;
    case SMDL_EVENT_WRITE:
      if (FM_PortStat.waiting_for_room) PFAL_OS_TriggerEvent(FM_WL_EV_SEND_EVENTS);
      break;
    case SMDL_EVENT_CLOSE: FM_MSG("fm_hci", "SMDL test Workloop port closed!!!\n"); break;
    default: break;
  }
}

void HCI_FM_OpenPort(void) {
  (void)BT_BufPoolCreate(&FM_Pools[FM_POOL_PORT], FM_LARGE_PAYLOAD, 1, 1, nullptr);
  FM_PortStat = {};
  FM_Port = smdl_open("APPS_FM", FM_PORT_EDGE, 0, FM_PORT_FIFO, HCI_FM_PortNotify, nullptr);
}

// Events wait in the queue while the port has less than the headroom free; a
// missing port (the open failed) is never called.
void HCI_FM_WriteEvents(void) {
  while (FM_EventQueue.count) {
    FM_PortStat.waiting_for_room = 1;
    if (!FM_Port) return;
    if (smdl_tx_peek(FM_Port) < FM_PORT_HEADROOM) {
      arm_room_notification(FM_EventQueue.head);
      return;
    }
    FM_PortStat.waiting_for_room = 0;
    uint8_t* event = BT_BufQueueGet(&FM_EventQueue);
    if (!event) return;
    uint32_t length = event[1] + 2u;
    (void)smdl_write(FM_Port, length, event, 0);
    PF_LogPacket(event[0], PF_LOG_DIR_EVT_TX, event, length);
    BT_BufFree(event);
  }
}

uint32_t HCI_FM_ReadCommands(uint32_t flag) {
  if (flag || !FM_Port) return 0;
  uint32_t n;
  while (smdl_rx_next(FM_Port, 0, &n) > 0) {
    uint8_t* buffer = BT_BufGet(&FM_Pools[FM_POOL_CMD_SMALL]);
    if (!buffer) return 0;
    // A longer packet is cut to the buffer; an empty one is taken and dropped.
    smdl_read_info info{};
    if (smdl_rx_take(FM_Port, buffer, FM_SMALL_PAYLOAD, &info) <= 0) {
      BT_BufFree(buffer);
      return 0;
    }
    if (!HCI_FM_CheckCommand(buffer, static_cast<int32_t>(info.copied))) {
      BT_BufFree(buffer);
      continue;
    }
    HCI_FM_QueueCommand(1, buffer);
  }
  return 0;
}

namespace {
const PF_FM_TXP_Interface kTransport = {HCI_FM_OpenPort, nullptr, nullptr, HCI_FM_WriteEvents,
                                        HCI_FM_ReadCommands};
}  // namespace

const PF_FM_TXP_Interface* PF_FM_TXP_GetInterface(void) { return &kTransport; }

void PF_FM_TXP_Init(void) {
  g_txp = PF_FM_TXP_GetInterface();
  if (!g_txp) {
    FM_AssertFailed("pf_txp.c", 34);
    return;
  }
  g_txp->open();
}
