// The bus abstraction layer: callbacks of the HAL, the resource manager and the
// link manager, the host-to-HAL and HAL-to-host paths with flow control on
// "WLAN_CTRL", the block/signal event of power save and the WLAN interrupts.
#include "wlan_bal.h"

#include <cstring>

#include "dalsys.h"
#include "wconn_util.h"
#include "wlan_log.h"
#include "wlan_mtp.h"

namespace {

constexpr const char* kLogSource = "wlan_bal";

// State shared by the entry points below, kept in one static record. WLANBAL_Init overwrites it
// whole, so the callbacks and the event must be set up after that call, or they are lost.
struct BalRecord {
  WLANBAL_RMCbacks rm;
  WLANBAL_HalCbacks hal;
  WLANBAL_SlmCbacks slm;
  void* intr_context;
  WLANBAL_IntrCback intr;
  uint8_t intr_registered;
  uint8_t slm_ready;
  uint8_t initialised;
  // Created by WLANBAL_MTPInit and used by the block and signal directions of WLANBAL_SendMsg,
  // which wait on it or trigger it.
  DALSYSEventHandle event;
  DALSYSEventObj event_obj;
};
BalRecord g_bal;
// Kept outside BalRecord, so WLANBAL_Init does not reset these counts.
WLANBAL_FlowCounters g_flow;
DALSYSSyncHandle g_event_log_lock;
DALSYSSyncHandle g_channel_state_lock;
DALSYSSyncObj g_event_log_lock_obj;
DALSYSSyncObj g_channel_state_lock_obj;

DALSYSWorkLoopHandle mtp(void) { return gWlanMtpCtx.workloop; }

// A null message counts as 0, so log_port_event can be given one.
uint8_t first_byte(const void* data) { return data ? *static_cast<const uint8_t*>(data) : 0; }
// Joins the first two bytes with the low byte first: 0x34, 0x12 gives 0x1234. There is no null
// test as in first_byte, so data must point to at least two bytes.
uint16_t type_of(const void* data) {
  const auto* p = static_cast<const uint8_t*>(data);
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Records the message's first byte with the kind of transfer. The lock comes from WLANBAL_Init, so
// callers test the initialised flag before they get here.
void log_port_event(const void* data, uint8_t kind) {
  DALSYS_SyncEnter(g_event_log_lock);
  WLANMTP_LogPortEvent(first_byte(data), kind);
  DALSYS_SyncLeave(g_event_log_lock);
}

// Puts a message the priority-2 handler took back first in line; with no
// descriptor left it cannot wait and is dropped.
void requeue(void* data, uint32_t length) {
  if (!WCONN_Util_PostMsgAtHead(mtp(), WLANMTP_PRI_HAL2HOST, data, length)) WCONN_Util_CommandBufferFree(data);
}

// After a write that found no room the state is 4 and priority 2 suspended; a
// writable event the port reported meanwhile saw neither, so run it now.
void catch_writable_event(uint32_t events_before) {
  // The caller takes events_before ahead of its write. With 5 before the write and 6 now, an event
  // arrived in between and is handled here; with 5 and 5 there is nothing to make up for. Testing
  // for a difference, not for a larger value, also holds when the counter wraps.
  if (gWlanMtpWritableEvents != events_before) WLANMTP_PortWritable();
}

// Takes the directions WLANBAL_SendMsg does not handle itself: MTP_BLOCK makes the calling task
// wait on the event, the remaining value triggers it. WLANBAL_MTPInit must have created the event
// first. Gives 0 on success and 2 when an event call fails.
int block_or_signal(uint32_t direction) {
  if (direction == WLANBAL_DIR_MTP_BLOCK) {
    WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_SendMsg: MTP block on evt");
    if (DALSYS_EventWait(g_bal.event) != DAL_SUCCESS) {
      WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_SendMsg: DALSYS_EventWait failed");
      return 2;
    }
    // Without this reset the event would stay signalled and the next block could pass on the
    // signal just used.
    if (DALSYS_EventCtrl(g_bal.event, DALSYS_EVENT_CTRL_RESET) != DAL_SUCCESS) {
      WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_SendMsg: DALSYS_EventCtrl Reset failed");
      return 2;
    }
    return 0;
  }
  WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_SendMsg: SLM signal evt");
  if (DALSYS_EventCtrl(g_bal.event, DALSYS_EVENT_CTRL_TRIGGER) != DAL_SUCCESS) {
    WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_SendMsg: DALSYS_EventCtrl Trigger failed");
    return 2;
  }
  return 0;
}

// 0 stored, 2 before the BAL's init, 1 for a NULL record.
template <typename Cbacks>
int register_cbacks(Cbacks* slot, const Cbacks* cbacks, const char* not_initialised, const char* null_record) {
  // This test comes first, so a NULL record before the init gives 2, not 1. On success the record
  // is copied by value, so the caller's structure need not outlive the call, though the contexts
  // it points to must.
  if (!g_bal.initialised) {
    WLAN_LOG(WLAN_MODULE_BAL, 2, "%s", not_initialised);
    return 2;
  }
  if (!cbacks) {
    WLAN_LOG(WLAN_MODULE_BAL, 2, "%s", null_record);
    return 1;
  }
  *slot = *cbacks;
  return 0;
}

}  // namespace

int WLANBAL_Init(void) {
  g_bal = BalRecord{};
  g_bal.initialised = 1;
  if (DALSYS_SyncCreate(0x40, &g_event_log_lock, &g_event_log_lock_obj) != DAL_SUCCESS) {
    WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_Init: DALSYS_SyncCreate failure(smd_event_log_lock)!!!!! ");
    return 2;
  }
  if (DALSYS_SyncCreate(0x40, &g_channel_state_lock, &g_channel_state_lock_obj) != DAL_SUCCESS) {
    WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_Init: DALSYS_SyncCreate failure(smd_channel_state_lock)!!!!! ");
    return 2;
  }
  WLAN_LOG(WLAN_MODULE_BAL, 4, "WLANBAL_Init: BAL Init Successful !!!");
  return 0;
}

// The flag is cleared before the locks are destroyed, so the message paths that test it turn back
// before they reach log_port_event. Registered callbacks stay in the record until the next
// WLANBAL_Init, and the event is left to WLANBAL_MTPDeinit.
int WLANBAL_Deinit(void) {
  g_bal.initialised = 0;
  DALSYS_DestroySyncObject(g_event_log_lock);
  DALSYS_DestroySyncObject(g_channel_state_lock);
  WLAN_LOG(WLAN_MODULE_BAL, 4, "WLANBAL_Deinit: BAL DeInit Successful !!!");
  return 0;
}

int WLANBAL_MTPInit(void) {
  DALResult r = DALSYS_EventCreate(DALSYS_EVENT_ATTR_NORMAL, &g_bal.event, &g_bal.event_obj);
  if (r != DAL_SUCCESS) {
    WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_MTPInit: DALSYS_EventCreate Failed !!!");
    return r;
  }
  // Starts the event unsignalled, so that a block waits for a trigger. The caller gets the result
  // of this step, or that of the failed creation.
  return DALSYS_EventCtrl(g_bal.event, DALSYS_EVENT_CTRL_RESET);
}

int WLANBAL_MTPDeinit(void) {
  DALResult r = DALSYS_DestroyObject(g_bal.event);
  if (r != DAL_SUCCESS) WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_MTPDeinit: Failed to Delete BAL handle event object");
  // The handle is dropped even when the destroy failed; the result still tells the caller.
  g_bal.event = nullptr;
  return r;
}

int WLANBAL_RegisterHalCbacks(const WLANBAL_HalCbacks* cbacks) {
  return register_cbacks(&g_bal.hal, cbacks, "WLANBAL_RegisterHalCbacks: BAL not initialised ",
                         "WLANBAL_RegisterHalCbacks: Callbacks Pointer NULL");
}

int WLANBAL_RegisterRMCbacks(const WLANBAL_RMCbacks* cbacks) {
  return register_cbacks(&g_bal.rm, cbacks, "WLANBAL_RegisterRMCbacks: BAL not initialised ",
                         "WLANBAL_RegisterRMCbacks: Callbacks Pointer NULL");
}

int WLANBAL_RegisterSlmCbacks(const WLANBAL_SlmCbacks* cbacks) {
  return register_cbacks(&g_bal.slm, cbacks, "WLANBAL_RegisterSlmCbacks: BAL not initialised ",
                         "WLANBAL_RegisterSlmCbacks: Callbacks Pointer NULL");
}

int WLANBAL_SendMsg(uint32_t direction, void* data, uint32_t length) {
  // The range is tested before the init flag: direction 7 gives 1 at any time, while a valid
  // direction before the init gives 2.
  if (direction >= 7) {
    WLAN_LOG(WLAN_MODULE_BAL, 3, "WLANBAL_SendMsg: Invalid Message Received ");
    return 1;
  }
  if (!g_bal.initialised) return 2;
  switch (direction) {
    case WLANBAL_DIR_HOST2HAL:
      // The callback's result is discarded, so 0 says only that the direction was accepted, not
      // that the message was handled.
      if (g_bal.rm.msg) (void)g_bal.rm.msg(g_bal.rm.context, 0, data, length);
      return 0;
    // Uses the same callback as the host-to-HAL direction, told apart by the second argument, 2
    // instead of 0. Written and deferred both become 0 here, so the sender cannot tell them apart.
    case WLANBAL_DIR_HAL2HOST: {
      // A message neither written nor queued stays the sender's, who frees it.
      int r = g_bal.rm.msg ? g_bal.rm.msg(g_bal.rm.context, 2, data, length) : WLANBAL_NOT_DELIVERED;
      return r == WLANBAL_NOT_DELIVERED ? 2 : 0;
    }
    case WLANBAL_DIR_SLM2HAL:
      WLAN_LOG(WLAN_MODULE_BAL, 2, "CONVG: ***!*** %s:%d: recvd Deprecated SLM2HAL msg ***!***", "WLANBAL_SendMsg",
               __LINE__);
      return 0;
    case WLANBAL_DIR_HAL2SLM:
      WLAN_LOG(WLAN_MODULE_BAL, 2, "CONVG: ***!*** %s:%d: recvd Deprecated HAL2SLM msg ***!***", "WLANBAL_SendMsg",
               __LINE__);
      return 0;
    case WLANBAL_DIR_HAL2HAL:
      WLAN_LOG(WLAN_MODULE_BAL, 2, "CONVG: ***!*** %s:%d: recvd Deprecated HAL2HAL msg ***!***", "WLANBAL_SendMsg",
               __LINE__);
      return 0;
    default: return block_or_signal(direction);
  }
}

// The result settles who owns the buffer: after WLANBAL_WRITTEN it has been freed, and after
// WLANBAL_DEFERRED it belongs to the priority-2 queue.
int WLANBAL_WriteHal2HostMsg(void* data, uint32_t length) {
  WLAN_LOG(WLAN_MODULE_BAL, 2, "H2h");
  if (!g_bal.initialised) {
    WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_SendMsg: BAL not initialised ");
    return WLANBAL_NOT_DELIVERED;
  }
  uint8_t state = gWlanMtpChannel.smdChannelState;
  // A direct write is allowed only with nothing waiting; otherwise a new message would overtake
  // the older ones in the queue.
  if (state == WLANMTP_STATE_ACTIVE && WCONN_Util_IsQueueEmpty(mtp(), WLANMTP_PRI_HAL2HOST)) {
    log_port_event(data, WLANMTP_EVENT_TO_HOST_DIRECT);
    // Must be read before the write, so that an event raised during or just after it shows up as a
    // difference.
    uint32_t events_before = gWlanMtpWritableEvents;
    int32_t w = smdl_write(gWlanMtpChannel.port, length, data, 0);
    if (w < 0) {
      WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_SendMsg: Failed to Write on SMDL Channel");
      return WLANBAL_NOT_DELIVERED;
    }
    if (w > 0) {
      if (!WCONN_Util_CommandBufferFree(data)) {
        WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_SendMsg: Message cannot be free'd");
        return WLANBAL_NOT_DELIVERED;
      }
      // A direct write clears the two since-write counts and leaves the totals. One full port
      // followed by two more messages gives full 1 and deferred 3, with the same values since the
      // write; the next direct write sets the latter two to 0 and adds 1 to direct.
      g_flow.full_since_write = 0;
      g_flow.deferred_since_write = 0;
      ++g_flow.direct;
      return WLANBAL_WRITTEN;
    }
    // A result of 0 means the port had no room. The queue is suspended before the post, so its
    // handler cannot take the message while the state still reads active.
    if (!WCONN_Util_DisableQueue(mtp(), WLANMTP_PRI_HAL2HOST)) {
      WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_SendMsg: Disabling the HAL2Host Message Queue Failed");
      return WLANBAL_NOT_DELIVERED;
    }
    if (!WCONN_Util_PostMsg(mtp(), WLANMTP_PRI_HAL2HOST, data, length)) {
      WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_SendMsg: Failed to post Message to HAL2Host Message Queue");
      return WLANBAL_NOT_DELIVERED;
    }
    gWlanMtpChannel.smdChannelState = WLANMTP_STATE_WRITE_BLOCKED;
    ++g_flow.full;
    ++g_flow.full_since_write;
    ++g_flow.deferred;
    ++g_flow.deferred_since_write;
    // Comes after the post and the state change, because the writable handling needs to find the
    // message queued and the port marked as blocked.
    catch_writable_event(events_before);
    return WLANBAL_DEFERRED;
  }
  // Active here means that older messages are still queued, so this one joins behind them. In the
  // blocked state it waits in the suspended queue.
  if (state == WLANMTP_STATE_ACTIVE || state == WLANMTP_STATE_WRITE_BLOCKED) {
    if (!WCONN_Util_PostMsg(mtp(), WLANMTP_PRI_HAL2HOST, data, length)) {
      WLAN_LOG(WLAN_MODULE_BAL, 2,
               state == WLANMTP_STATE_ACTIVE ? "WLANBAL_SendMsg: Failed to post Message to HAL2Host Message Queue"
                                             : "WLANBAL_SendMsg: Failed to post Message to HAL2Host Deferred Message Queue");
      return WLANBAL_NOT_DELIVERED;
    }
    ++g_flow.deferred;
    ++g_flow.deferred_since_write;
    return WLANBAL_DEFERRED;
  }
  WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_SendMsg: Message cannot be delivered in SMDL Channel State(%d)", state);
  return WLANBAL_NOT_DELIVERED;
}

// Gets messages already taken off the priority-2 queue, so each path must either free the buffer
// or put it back. The flow counters are not touched here.
void WLANBAL_Hal2hostMsgHandler(void* data, uint32_t length) {
  WLAN_LOG(WLAN_MODULE_BAL, 2, "H2h: %d", type_of(data));
  if (!g_bal.initialised) {
    WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_Hal2hostMsgHandler: BAL not initialised ");
    // Suspended before the message goes back; with the queue still running, the same message would
    // be handed to this handler again.
    if (!WCONN_Util_DisableQueue(mtp(), WLANMTP_PRI_HAL2HOST))
      WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_Hal2hostMsgHandler: Disabling the HAL2Host Message Queue Failed");
    requeue(data, length);
    return;
  }
  uint8_t state = gWlanMtpChannel.smdChannelState;
  if (state == WLANMTP_STATE_ACTIVE) {
    log_port_event(data, WLANMTP_EVENT_TO_HOST_DEFERRED);
    uint32_t events_before = gWlanMtpWritableEvents;
    int32_t w = smdl_write(gWlanMtpChannel.port, length, data, 0);
    if (w < 0) {
      // A write error loses only this message.
      WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_Hal2hostMsgHandler: Failed to Write on SMDL Channel");
      WCONN_Util_CommandBufferFree(data);
    } else if (w > 0) {
      if (!WCONN_Util_CommandBufferFree(data)) WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_SendMsg: Message cannot be free'd");
    } else {
      WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_Hal2hostMsgHandler: SMDL Channel busy(need to be empty first) Strange!!!!");
      gWlanMtpChannel.smdChannelState = WLANMTP_STATE_WRITE_BLOCKED;
      // With A, B and C waiting and A refused, A returns to the head and the order is still A, B,
      // C. Posting it at the tail would send B first.
      WCONN_Util_DisableQueue(mtp(), WLANMTP_PRI_HAL2HOST);
      // It stays first in line for the next writable event.
      requeue(data, length);
      catch_writable_event(events_before);
    }
    return;
  }
  // A message can still be dispatched after the port filled up; it goes back without another write
  // attempt.
  if (state == WLANMTP_STATE_WRITE_BLOCKED) {
    WCONN_Util_DisableQueue(mtp(), WLANMTP_PRI_HAL2HOST);
    requeue(data, length);
    return;
  }
  // The port closed while messages waited: they keep their place until it opens again.
  WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_Hal2hostMsgHandler: Message cannot be delivered in SMDL Channel State(%d)",
           state);
  WCONN_Util_DisableQueue(mtp(), WLANMTP_PRI_HAL2HOST);
  requeue(data, length);
}

// Returns 1 only when the callback accepted the message. Unlike the host-bound handler, it frees a
// message that arrives before the init instead of keeping it. Once the callback has been called,
// the buffer is no longer touched here, whatever the result.
int WLANBAL_Host2halMsgHandler(void* data, uint32_t length) {
  if (!g_bal.initialised) {
    WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_Host2halMsgHandler: BAL not initialised ");
    if (!WCONN_Util_DisableQueue(mtp(), WLANMTP_PRI_HOST2HAL))
      WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_Host2halMsgHandler: Disabling the Host2HAL Message Queue Failed");
    WCONN_Util_CommandBufferFree(data);
    return 0;
  }
  if (!g_bal.rm.msg) {
    WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_Host2halMsgHandler: RM RX Msg Callback NULL!!!");
    WCONN_Util_CommandBufferFree(data);
    return 0;
  }
  if (g_bal.rm.msg(g_bal.rm.context, 0, data, length) < 0) {
    WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_Host2halMsgHandler: RM RX Msg Callback Returned Error!!!");
    return 0;
  }
  return 1;
}

// Does not test the initialised flag: an unregistered callback is null in the zeroed record, and
// the message is then freed. As in WLANBAL_Host2halMsgHandler, the buffer is left alone after the
// callback has run.
int WLANBAL_Host2halMsgDeliver(void* data, uint32_t length) {
  if (!g_bal.hal.rx) {
    WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_Host2halMsgHandler: RX Msg Callback NULL!!!");
    WCONN_Util_CommandBufferFree(data);
    return 0;
  }
  if (g_bal.hal.rx(g_bal.hal.rx_context, 0, data, length) < 0) {
    WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_Host2halMsgHandler: RX Msg Callback Returned Error!!!");
    return 0;
  }
  return 1;
}

void WLANBAL_SLMReadyNotifier(uint32_t status) {
  if (status != 1) {
    WLAN_LOG(WLAN_MODULE_BAL, 1, "WLANBAL_SLMReadyNotifier: SLM Failed to initialised ");
    return;
  }
  g_bal.slm_ready = 1;
  // Triggered only for status 1, after slm_ready is set, so a task woken by it finds the flag in
  // place.
  DALSYS_EventCtrl(gWlanMtpCtx.hWLStartEvent, DALSYS_EVENT_CTRL_TRIGGER);
}

// Both arguments are ignored; the callback gets the context stored in the BAL record. The failure
// value is 0xffffffff as an unsigned number.
uint32_t WLANBAL_HALIntrEventHandler(void*, void*) {
  if (!g_bal.intr_registered) {
    WLAN_LOG(WLAN_MODULE_BAL, 4, "WLANBAL_HALIntrEventHandler: HAL intr callback not registered !!!");
    return static_cast<uint32_t>(-1);
  }
  if (!g_bal.intr) {
    WLAN_LOG(WLAN_MODULE_BAL, 4, "WLANBAL_HALIntrEventHandler: HAL intr Handler NULL!!!");
    return static_cast<uint32_t>(-1);
  }
  g_bal.intr(g_bal.intr_context);
  return 0;
}

DalDeviceHandle* WLANBAL_RegisterInterrupts(WLANBAL_IntrRegistration* reg) {
  if (!reg) return nullptr;
  // The handle is kept in the caller's record, so a later call with the same record skips the
  // attach and only registers the routines again.
  if (!reg->intc) {
    if (DAL_DeviceAttachEx(nullptr, 0x2000004, 0x10002, &reg->intc) != DAL_SUCCESS) {
      WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_SLMReadyNotifier: Failed to Attach to DAL Interrupt Controller ");
      return nullptr;
    }
    // Guards against an attach that reports success but leaves the handle null.
    if (!reg->intc) {
      WLAN_LOG(WLAN_MODULE_BAL, 2, "Invalid device handle returned by DAL_InterruptControllerDeviceAttach");
      return nullptr;
    }
  }
  // A failed registration is logged and the remaining ones are still tried. A non-null return
  // therefore proves the attach, not that all three routines are in place.
  if (DalInterruptController_RegisterISR(reg->intc, 123, reg->routine_a, nullptr, reg->trigger) != DAL_SUCCESS)
    WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_SLMReadyNotifier: Failed to Register with DAL Interrupt Controller ");
  if (DalInterruptController_RegisterISR(reg->intc, 122, reg->routine_b, nullptr, reg->trigger) != DAL_SUCCESS)
    WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_SLMReadyNotifier: Failed to Register with DAL Interrupt Controller ");
  // This line alone adds bits to the caller's trigger value; the other two pass it unchanged.
  if (DalInterruptController_RegisterISR(reg->intc, 94, reg->routine_c, nullptr, reg->trigger | 0x36000000u) !=
      DAL_SUCCESS)
    WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANBAL_SLMReadyNotifier: Failed to Register with CMEM DAL Interrupt Controller ");
  return reg->intc;
}

// Gives a reference to the live counters, so values read through it change as messages flow; copy
// them for a snapshot.
const WLANBAL_FlowCounters& WLANBAL_GetFlowCounters(void) { return g_flow; }
// Null until WLANBAL_Init has created the lock, as is the channel state lock below.
void* WLANBAL_EventLogLock(void) { return g_event_log_lock; }
void* WLANBAL_ChannelStateLock(void) { return g_channel_state_lock; }
