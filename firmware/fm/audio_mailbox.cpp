#include "audio_mailbox.h"

#include <cstring>

#include "bt_exchange_alloc.h"
#include "chip_io.h"
#include "dal_interrupt.h"
#include "dal_timer.h"
#include "dalsys.h"
#include "diaglog.h"

namespace {

struct Node {
  Node* next;
  uint32_t command;
  uint8_t payload[AUDIO_MBOX_PAYLOAD];
};

struct State {
  AudioMbox* mbox;
  uint32_t mbox_chip;  // the mailbox's chip address, for the processor
  Node* head;
  Node* tail;
  Node* free_list;
  DalDeviceHandle* intc;
  uint8_t busy;
  AudioMboxCallback callback;
  DalDeviceHandle* timer;
  DALSYSEventHandle timeout;
  DALSYSSyncHandle mutex;
  bool nodes_ready;
};
State g;
// The queue nodes: the pool is fixed, so their allocation cannot fail.
Node g_nodes[AUDIO_MBOX_QUEUE];

struct Client {
  AudioMboxClient handler;
  uint32_t mask;
};
Client g_clients[2];
uint8_t g_fm_active;
uint8_t g_voice_active;

const DalTimerInterface* timer() {
  return g.timer ? reinterpret_cast<const DalTimerInterface*>(g.timer->pVtbl) : nullptr;
}

void doorbell(bool read_back) {
  out_dword(AUDIO_MBOX_ADDR_REG, g.mbox_chip);
  out_dword(AUDIO_MBOX_DOORBELL_REG, AUDIO_MBOX_DOORBELL);
  if (read_back) (void)in_dword(AUDIO_MBOX_ADDR_REG);
}

bool start_timeout() {
  const DalTimerInterface* t = timer();
  if (!t || !g.timeout) return false;
  (void)t->UnRegister(g.timer, g.timeout);
  return t->Register(g.timer, g.timeout, AUDIO_MBOX_TIMEOUT_US) == DAL_SUCCESS;
}

void stop_timeout() {
  if (const DalTimerInterface* t = timer(); t && g.timeout) (void)t->UnRegister(g.timer, g.timeout);
}

void lock() { DALSYS_SyncEnter(g.mutex); }
void unlock() { DALSYS_SyncLeave(g.mutex); }

// The processor did not answer in time: ring again; the command stays in flight.
void on_timeout(void*) {
  if (g.busy) doorbell(false);
}

void on_interrupt(void*) {
  AudioMbox* m = g.mbox;
  if (!m) return;
  if (m->message & AUDIO_MBOX_PENDING) {
    if (g.callback) g.callback(1, m->message & ~AUDIO_MBOX_PENDING, m->message_payload, AUDIO_MBOX_PAYLOAD);
    m->message &= ~AUDIO_MBOX_PENDING;
    doorbell(true);
  }
  lock();
  bool done = g.busy && !(m->command & AUDIO_MBOX_PENDING);
  if (done) g.busy = 0;
  unlock();
  if (done) {
    stop_timeout();
    if (g.callback) g.callback(0, m->command, m->payload, AUDIO_MBOX_PAYLOAD);
  }
  bool took = false;
  lock();
  if (!g.busy && g.head) {
    Node* n = g.head;
    g.head = n->next;
    if (!g.head) g.tail = nullptr;
    g.busy = 1;
    std::memcpy(m->payload, n->payload, AUDIO_MBOX_PAYLOAD);
    m->command = n->command;
    n->next = g.free_list;
    g.free_list = n;
    took = true;
  }
  unlock();
  if (took) {
    (void)start_timeout();
    doorbell(true);
  }
}

// Completions go to the clients whose mask covers the kind.
void builtin_callback(uint32_t kind, uint32_t value, const uint8_t*, uint32_t) {
  if (kind != 0) return;
  for (const Client& c : g_clients)
    if (c.handler && (c.mask & value)) c.handler(value);
  uint32_t k = value & ~AUDIO_MBOX_PENDING;
  if (k == 0x100 || k == 0x300) g_fm_active = 1;
  else if (k == 0x200 || k == 0x400) g_fm_active = 0;
  else if (k == 1 || k == 5) g_voice_active = 1;
  else if (k == 2 || k == 6) g_voice_active = 0;
}

uint32_t send_words(uint32_t kind, const uint32_t* words, uint32_t count) {
  static uint32_t block[AUDIO_MBOX_PAYLOAD / 4];
  if (count) std::memcpy(block, words, 4 * count);
  return BT_AudioMbox_Send(kind, block, 4 * count) == AUDIO_MBOX_OK ? AUDIO_MBOX_OK : AUDIO_MBOX_REFUSED;
}

uint32_t fm_start(uint32_t kind, const void* buffer, uint32_t size, uint32_t half_length) {
  uint32_t address = 0;
  (void)host_to_chip(buffer, &address);
  const uint32_t words[5] = {address, size, 0xFB1A0014, 0xFB1A0018, half_length};
  return send_words(kind, words, 5);
}

}  // namespace

uint32_t BT_AudioMbox_Register(AudioMboxCallback callback) {
  if (!g.mbox) {
    g.mbox = static_cast<AudioMbox*>(BT_ExchangeAlloc(sizeof(AudioMbox)));
    if (!g.mbox || !host_to_chip(g.mbox, &g.mbox_chip)) {
      g.mbox = nullptr;
      return AUDIO_MBOX_NO_MEMORY;
    }
  }
  g.callback = callback;
  if (!g.timer && DAL_DeviceAttachEx(nullptr, DALDEVICEID_TIMER, 0x10001, &g.timer) != DAL_SUCCESS) {
    g.timer = nullptr;
    return AUDIO_MBOX_DEVICE_FAILED;
  }
  if (!g.timeout) {
    if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_TIMER_EVENT | DALSYS_EVENT_ATTR_CALLBACK_EVENT, &g.timeout, nullptr) !=
            DAL_SUCCESS ||
        DALSYS_SetupCallbackEvent(g.timeout, on_timeout, nullptr) != DAL_SUCCESS) {
      g.timeout = nullptr;
      return AUDIO_MBOX_DEVICE_FAILED;
    }
  }
  if (!g.intc) {
    if (!g.nodes_ready) {
      g.head = g.tail = g.free_list = nullptr;
      for (Node& n : g_nodes) {
        n.next = g.free_list;
        g.free_list = &n;
      }
      (void)DALSYS_SyncCreate(DALSYS_SYNC_ATTR_NO_PREEMPTION, &g.mutex, nullptr);
      std::memset(g.mbox, 0, sizeof *g.mbox);
      g.nodes_ready = true;
    }
    if (DAL_DeviceAttach(DALDEVICEID_INTERRUPTCONTROLLER, &g.intc) != DAL_SUCCESS || !g.intc) {
      g.intc = nullptr;
      return AUDIO_MBOX_DEVICE_FAILED;
    }
    if (DalInterruptController_RegisterISR(g.intc, AUDIO_MBOX_LINE, on_interrupt, nullptr,
                                           DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER) != DAL_SUCCESS) {
      (void)DAL_DeviceDetach(g.intc);
      g.intc = nullptr;
      return AUDIO_MBOX_DEVICE_FAILED;
    }
  }
  return AUDIO_MBOX_OK;
}

uint32_t BT_AudioMbox_Send(uint32_t kind, const void* payload, uint32_t length) {
  if (length > AUDIO_MBOX_PAYLOAD) return AUDIO_MBOX_TOO_LONG;
  if (!g.mbox || !g.mutex) return AUDIO_MBOX_REFUSED;
  lock();
  uint32_t word = kind | AUDIO_MBOX_PENDING;
  if (g.busy) {
    Node* n = g.free_list;
    if (!n) {
      unlock();
      return AUDIO_MBOX_REFUSED;
    }
    g.free_list = n->next;
    n->next = nullptr;
    n->command = word;
    std::memset(n->payload, 0, AUDIO_MBOX_PAYLOAD);
    if (length) std::memcpy(n->payload, payload, length);
    if (g.tail) g.tail->next = n;
    else g.head = n;
    g.tail = n;
    unlock();
    return AUDIO_MBOX_OK;
  }
  g.busy = 1;
  unlock();
  if (length) std::memcpy(g.mbox->payload, payload, length);
  g.mbox->command = word;
  if (!start_timeout()) return AUDIO_MBOX_DEVICE_FAILED;
  doorbell(true);
  return AUDIO_MBOX_OK;
}

uint32_t AudioMailbox_RegisterClient(AudioMboxClient handler, uint32_t mask) {
  Client* slot = nullptr;
  for (Client& c : g_clients)
    if (c.handler == handler) slot = &c;
  for (Client& c : g_clients)
    if (!slot && !c.handler) slot = &c;
  if (!slot) return AUDIO_MBOX_REFUSED;
  *slot = {handler, mask};
  return AUDIO_MBOX_OK;
}

uint32_t BT_AudioMbox_RemoveClient(AudioMboxClient handler) {
  for (Client& c : g_clients)
    if (c.handler == handler) {
      c = {};
      return AUDIO_MBOX_OK;
    }
  return AUDIO_MBOX_REFUSED;
}

AudioMbox* BT_AudioMbox_Get(void) { return g.mbox; }
uint8_t BT_AudioMbox_FmActive(void) { return g_fm_active; }
uint8_t BT_AudioMbox_VoiceActive(void) { return g_voice_active; }

uint32_t AudioMailbox_Start(void) {
  return BT_AudioMbox_Register(builtin_callback) == AUDIO_MBOX_OK ? AUDIO_MBOX_OK : AUDIO_MBOX_REFUSED;
}

void* AudioMailbox_AllocShared(uint32_t size) { return BT_ExchangeAlloc(size); }

uint32_t AudioMailbox_FmRxStart(const void* buffer, uint32_t size, uint32_t half_length) {
  return fm_start(0x100, buffer, size, half_length);
}
uint32_t AudioMailbox_FmTxStart(const void* buffer, uint32_t size, uint32_t half_length) {
  return fm_start(0x300, buffer, size, half_length);
}
uint32_t AudioMailbox_FmRxStop(void) { return send_words(0x200, nullptr, 0); }
uint32_t AudioMailbox_FmTxStop(void) { return send_words(0x400, nullptr, 0); }

uint8_t AudioLog_IsEnabled(void) { return diaglog_status(AUDIO_LOG_CODE) ? 1 : 0; }

void AudioLog_Submit(const uint8_t header[20], const void* samples, uint32_t length) {
  if (!header) return;
  auto* record = static_cast<uint8_t*>(diaglog_alloc(AUDIO_LOG_CODE, length + 40));
  if (!record) return;
  const uint32_t one = 1;
  std::memcpy(record + 12, &one, 4);
  std::memcpy(record + 16, header, 20);
  std::memcpy(record + 36, &length, 4);
  if (length && samples) std::memcpy(record + 40, samples, length);
  diaglog_commit(record);
}
