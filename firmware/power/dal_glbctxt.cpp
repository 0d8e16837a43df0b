// Shared global context ("DALGlbCtxt"). Another processor writes this area too:
// every block size read from it is checked against the area before it is used.
#include "dal_glbctxt.h"

#include <cstring>

#include "chip_io.h"
#include "dal_hwio.h"
#include "dal_props.h"
#include "dalsys.h"
#include "dalsys_log.h"
#include "err.h"
#include "oru.h"
#include "smem.h"

namespace {

// Bounds each of the two waits in Lock: 501 checks with a 1 ms sleep between them make 500 sleeps,
// so about half a second per wait.
constexpr uint32_t kAttempts = 501;
constexpr char kSpinlockName[] = "dalspinlock";

// g.sync keeps this processor's tasks apart, while the hardware mutex and the lock word keep the
// processors apart. They are taken in that order and released in reverse.
struct State {
  uint32_t mutex_base;
  uint8_t* area;
  DALSYSEventHandle timeout;
  DALSYSSyncHandle sync;
  uint32_t mutex;
  bool initialised;
};
State g;

DALGLB_HEADER* At(uint32_t offset) { return reinterpret_cast<DALGLB_HEADER*>(g.area + offset); }
// The mutex registers start at 0x4000 and lie 0x80 apart: mutex 9 is at mutex_base + 0x4480.
uint32_t MutexReg() { return g.mutex_base + 0x4000 + g.mutex * 0x80; }

// Sleeps by waiting on an event that was just reset, so the wait normally runs into its timeout. A
// failed sleep is only logged, and Lock then simply checks again.
void LockYield(uint32_t ms) {
  DALSYS_LogEvent(0, DALSYS_LOGEVENT_WARNING, "_LockYield: sleeping for %d ms due to contention", ms);
  uint32_t index = 0;
  DALSYS_EventCtrl(g.timeout, DALSYS_EVENT_CTRL_RESET);
  DALResult r = DALSYS_EventMultipleWait(&g.timeout, 1, ms * 1000, &index);
  if (r != DAL_SUCCESS && r != -2) DALSYS_LogEvent(0, DALSYS_LOGEVENT_ERROR, "_LockYield: failed to sleep");
}

// Takes the hardware mutex, then the lock word in the first block. On false neither is held.
// Callers hold g.sync, because the lock value names the processor and cannot tell two of its tasks
// apart.
bool Lock() {
  uint32_t attempt = 0;
  for (;; ++attempt) {
    // The write is only a bid. The read-back decides, and the mutex is ours only when the low byte
    // reads 4.
    out_dword(MutexReg(), DALGLBCTXT_LOCK_HELD);
    if ((in_dword(MutexReg()) & 0xFF) == DALGLBCTXT_LOCK_HELD) break;
    if (attempt + 1 >= kAttempts) return false;
    LockYield(1);
  }
  // Volatile, so that each check reads memory again and sees another processor clear the word.
  volatile uint32_t* word = &At(0)->lock;
  for (uint32_t check = 0; *word != 0; ++check) {
    if (check + 1 >= kAttempts) {
      // The hardware mutex is already ours here. Returning without giving it back would lock every
      // processor out.
      out_dword(MutexReg(), 0);
      return false;
    }
    LockYield(1);
  }
  *word = DALGLBCTXT_LOCK_HELD;
  return true;
}

void Unlock() {
  At(0)->lock = 0;
  // The cleared word and the block changes must be visible before the mutex is freed, or the next
  // owner could still find the word held.
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  out_dword(MutexReg(), 0);
}

// A name in its 12-byte field: NUL-padded, cut at 12 bytes.
void CopyName(char (&field)[DALGLBCTXT_NAME_BYTES], const char* name) {
  std::memset(field, 0, sizeof field);
  // A 12-character name leaves no NUL in the field, so the field cannot be read as a C string.
  std::memcpy(field, name, strnlen(name, sizeof field));
}

// Names match over their whole 12 bytes.
bool SameName(const DALGLB_HEADER* h, const char* name) {
  // Padding the wanted name the same way keeps "ab" from matching "abc", but two long names that
  // share their first 12 characters count as one.
  char want[DALGLBCTXT_NAME_BYTES];
  CopyName(want, name);
  return std::memcmp(h->name, want, DALGLBCTXT_NAME_BYTES) == 0;
}

DALGLB_HEADER* Search(const char* name, uint32_t size) { return DALGLBCTXT_SearchArea(g.area, name, size); }

void Fatal(const char* text) { DALSYS_LogEvent(0, DALSYS_LOGEVENT_FATAL_ERROR, text); }

}  // namespace

// A size that is not a whole number of 16 bytes, is smaller than a header or runs
// past the area ends the walk as the end of the used part would.
DALGLB_HEADER* DALGLBCTXT_SearchArea(uint8_t* area, const char* name, uint32_t size) {
  // offset + remaining stays equal to the area size. An accepted size is at least 32, so the walk
  // ends after at most 128 blocks.
  uint32_t offset = 0, remaining = DALGLBCTXT_AREA_BYTES;
  while (remaining >= sizeof(DALGLB_HEADER)) {
    auto* h = reinterpret_cast<DALGLB_HEADER*>(area + offset);
    uint32_t s = h->size;
    if (s == 0) break;
    if (s % 16 != 0 || s < sizeof(DALGLB_HEADER) || s > remaining) return nullptr;
    if (name && SameName(h, name)) return h;
    offset += s;
    remaining -= s;
  }
  // With 4032 bytes used, 64 remain: a request for 64 gets this position, one for 80 gets null.
  if (name || size > remaining || remaining < sizeof(DALGLB_HEADER)) return nullptr;
  return reinterpret_cast<DALGLB_HEADER*>(area + offset);
}

uint32_t DALGLBCTXT_AreaOffset(uint32_t item_address, uint32_t first_word) {
  // The area must lie whole inside the item, on a word boundary, whatever the first
  // word says.
  if (item_address % 4096 == 0 || first_word > DALGLBCTXT_ITEM_BYTES - DALGLBCTXT_AREA_BYTES ||
      (item_address + first_word) % 4 != 0)
    return item_address % 4096 ? 4096 - item_address % 4096 : 0;
  return first_word;
}

int32_t DALGLBCTXT_Init(void) {
  if (!g.sync) {
    uint32_t x = oru_int_lock();
    // Tested again under the lock, since another task may have created the object after the first
    // test.
    if (!g.sync && DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, &g.sync, nullptr) != DAL_SUCCESS) g.sync = nullptr;
    if (!x) oru_int_free();
    if (!g.sync) {
      DALSYS_LogEvent(0, DALSYS_LOGEVENT_ERROR, "DALGLBCTXT_Init: cannot create hGlbCtxtSync");
      return -1;
    }
  }
  DALSYS_SyncEnter(g.sync);
  int32_t result = 0;
  if (!g.initialised) {
    auto* item = static_cast<uint8_t*>(smem_alloc(DALGLBCTXT_SMEM_ITEM, DALGLBCTXT_ITEM_BYTES));
    uint32_t address = 0;
    if (!item || !host_to_chip(item, &address)) {
      DALSYS_SyncLeave(g.sync);
      return -1;
    }
    // Any task may back off on the event: the one that resets it owns it for the wait.
    if (!g.timeout)
      DALSYS_EventCreate(DALSYS_EVENT_ATTR_TIMEOUT_EVENT | DALSYS_EVENT_ATTR_CLIENT_DEFAULT, &g.timeout, nullptr);
    uint32_t first_word = 0;
    std::memcpy(&first_word, item, 4);
    g.area = item + DALGLBCTXT_AreaOffset(address, first_word);
    DALSYSPropertyHandle props;
    DALSYSPropertyVar var;
    if (DALSYS_GetDALPropertyHandle(0, &props) != DAL_SUCCESS) Fatal("Assertion ret == DAL_SUCCESS failed");
    if (DALSYS_GetPropertyValue(&props, "GlbCtxtHWMutexNumber", 0, &var) != DAL_SUCCESS)
      Fatal("Assertion DAL_SUCCESS == ret failed");
    g.mutex = var.Val.dwVal;
    DalDeviceHandle* hwio = nullptr;
    if (DAL_DeviceAttach(DALDEVICEID_HWIO, &hwio) != DAL_SUCCESS || !hwio)
      Fatal("Assertion ret == DAL_SUCCESS && hHWIO != NULL failed");
    if (DalHWIO_MapRegion(hwio, "CORE_TOP_CSR", &g.mutex_base) != DAL_SUCCESS || !g.mutex_base)
      Fatal("Assertion ret == DAL_SUCCESS && HWMutexBase != NULL failed");
    if (Lock()) {
      if (std::strncmp(At(0)->name, kSpinlockName, 11) != 0) {
        std::memset(g.area, 0, DALGLBCTXT_AREA_BYTES);
        At(0)->size = sizeof(DALGLB_HEADER);
        std::memcpy(At(0)->name, kSpinlockName, sizeof kSpinlockName);
        // The clearing above also wiped the lock word that Lock had set. It is put back so that
        // the area still reads as held until Unlock.
        At(0)->lock = DALGLBCTXT_LOCK_HELD;
      }
      Unlock();
      g.initialised = true;
    } else {
      DALSYS_LogEvent(0, DALSYS_LOGEVENT_ERROR, "DALGLBCTXT_Init: the shared area could not be locked");
      result = -1;
    }
  }
  DALSYS_SyncLeave(g.sync);
  return result;
}

// The size counts the 32-byte header, and the pointer handed out is to that header: asking for 40
// gives a 48-byte block with 16 bytes of data.
int32_t DALGLBCTXT_AllocCtxt(const char* name, uint32_t size, void** ctxt) {
  if (ctxt) *ctxt = nullptr;
  // Bounding the size first also keeps the rounding below from wrapping.
  if (!name || !ctxt || size > DALGLBCTXT_AREA_BYTES) return -1;
  if (!g.initialised && DALGLBCTXT_Init() != 0) return -1;
  size = (size + 15) & ~15u;
  if (size < sizeof(DALGLB_HEADER)) size = sizeof(DALGLB_HEADER);
  DALSYS_SyncEnter(g.sync);
  if (!Lock()) {
    DALSYS_SyncLeave(g.sync);
    DALSYS_LogEvent(0, DALSYS_LOGEVENT_ERROR, "DALGLBCTXT_AllocCtxt: the shared area could not be locked");
    return -1;
  }
  // Search and creation share one lock, so two processors asking for the same name end up with the
  // same block.
  DALGLB_HEADER* h = Search(name, 0);
  if (h && h->size < size) h = nullptr;  // an existing block smaller than asked is no answer
  else if (!h && (h = Search(nullptr, size)) != nullptr) {
    std::memset(h, 0, sizeof *h);
    h->size = size;
    CopyName(h->name, name);
  }
  Unlock();
  DALSYS_SyncLeave(g.sync);
  *ctxt = h;
  return h ? 0 : -1;
}

// The pointer stays good after the unlock because nothing here frees or moves a block, but the
// lock does not cover the caller's later use of the data.
int32_t DALGLBCTXT_FindCtxt(const char* name, void** ctxt) {
  if (ctxt) *ctxt = nullptr;
  if (!name || !ctxt) return -1;
  if (!g.initialised && DALGLBCTXT_Init() != 0) return -1;
  DALSYS_SyncEnter(g.sync);
  if (!Lock()) {
    DALSYS_SyncLeave(g.sync);
    return -1;
  }
  DALGLB_HEADER* h = Search(name, 0);
  Unlock();
  DALSYS_SyncLeave(g.sync);
  *ctxt = h;
  return h ? 0 : -1;
}
