// The "SystemTimer" device: the KTIMER frame's 56-bit counter, its compare
// register and the unit conversions; and the legacy slow-clock API on top of it.
#include "timetick.h"

#include <cstring>

#include "chip_io.h"
#include "dal_props.h"
#include "dalsys_log.h"
#include "oru.h"
#include "ulog_route.h"

namespace {

// Frame registers (offsets from the frame base) and the access-control register.
constexpr uint32_t kCountLo = 0x00;
constexpr uint32_t kCountHi = 0x04;
constexpr uint32_t kCompareLo = 0x20;
constexpr uint32_t kCompareHi = 0x24;
constexpr uint32_t kControl = 0x2c;
constexpr uint32_t kHighMask = 0x00ffffff;
constexpr uint32_t kAccessAll = 63;

struct TimetickDev {
  DALDevCtxt base;
  DALSYSPropertyHandle props;
  uint32_t mapped;   // the block's base
  uint32_t frame;    // 0 while not mapped
  uint32_t control_frame;
  uint32_t freq;
  uint32_t offset;
  uint32_t match;    // the kept match value
  uint64_t ms_base_ticks;
  uint32_t ms_so_far;
  DALSYSSyncHandle lock;
  DALSYSSyncObj lock_obj;
  DALSYSEventHandle freq_event;
  DALSYSEventObj freq_event_obj;
  void* ulog;
};

struct TimetickDrv {
  DALDrvCtxt base;
  TimetickDev dev;
};
TimetickDrv g_drv = {{nullptr, nullptr, 1, sizeof(TimetickDev), 0, 0}, {}};
DALClientCtxt g_client;

TimetickDev& dev() { return g_drv.dev; }

void log_invalid(const char* fn, timer_unit_type unit) {
  ulog_route_printf(dev().ulog, 1, fn, static_cast<uint32_t>(unit));
}

uint64_t read_count(const TimetickDev& d) {
  uint32_t hi, lo;
  do {
    hi = in_dword(d.frame + kCountHi);
    lo = in_dword(d.frame + kCountLo);
  } while (hi != in_dword(d.frame + kCountHi));
  return (uint64_t{hi & kHighMask} << 32) | lo;
}

void lock() { if (dev().lock) DALSYS_SyncEnter(dev().lock); }
void unlock() { if (dev().lock) DALSYS_SyncLeave(dev().lock); }

DALResult Reserved1(DalDeviceHandle*, uint32_t* out) { if (out) *out = 0; return DAL_SUCCESS; }
DALResult Reserved(DalDeviceHandle*) { return DAL_SUCCESS; }

DALResult CvtToTimetick32(DalDeviceHandle*, uint32_t value, timer_unit_type unit, uint32_t* out) {
  bool ok;
  *out = static_cast<uint32_t>(timetick_to_ticks(value, unit, dev().freq, &ok));
  if (!ok) log_invalid("Timetick_CvtToTimetick32: Invalid timetick conversion %d", unit);
  return DAL_SUCCESS;
}
DALResult CvtFromTimetick32(DalDeviceHandle*, uint32_t ticks, timer_unit_type unit, uint32_t* out) {
  bool ok;
  *out = timetick_from_ticks32(ticks, unit, dev().freq, &ok);
  if (!ok) log_invalid("Timetick_CvtFromTimetick32: Invalid timetick conversion %d", unit);
  return DAL_SUCCESS;
}
DALResult GetTimetick(DalDeviceHandle*, uint32_t* out) {
  if (dev().frame) *out = in_dword(dev().frame + kCountLo);
  return DAL_SUCCESS;
}
DALResult GetElapsed(DalDeviceHandle* h, uint32_t start, timer_unit_type unit, uint32_t* out) {
  if (!dev().frame) return DAL_SUCCESS;
  return CvtFromTimetick32(h, in_dword(dev().frame + kCountLo) - start, unit, out);
}
DALResult Diff(DalDeviceHandle* h, uint32_t start, uint32_t end, timer_unit_type unit, uint32_t* out) {
  return CvtFromTimetick32(h, end - start, unit, out);
}
DALResult GetTimetick64(DalDeviceHandle*, uint64_t* out) {
  if (dev().frame) *out = read_count(dev());
  return DAL_SUCCESS;
}
DALResult GetMs(DalDeviceHandle*, uint32_t* out) {
  TimetickDev& d = dev();
  if (!d.frame) return DAL_SUCCESS;
  lock();
  uint64_t since = read_count(d) - d.ms_base_ticks;
  uint64_t secs = since / d.freq;
  d.ms_base_ticks += secs * d.freq;
  d.ms_so_far += static_cast<uint32_t>(secs * 1000);
  uint64_t rest = since - secs * d.freq;
  *out = d.ms_so_far + static_cast<uint32_t>(rest * 1000 / d.freq);
  unlock();
  return DAL_SUCCESS;
}
DALResult UpdateFreq(DalDeviceHandle*, uint32_t freq) {
  dev().freq = freq;
  if (dev().freq_event) DALSYS_EventCtrl(dev().freq_event, DALSYS_EVENT_CTRL_TRIGGER);
  return DAL_SUCCESS;
}
DALResult SetMatchValue(DalDeviceHandle*, uint32_t value, uint32_t, uint32_t* out) {
  if (!dev().frame) return DAL_SUCCESS;
  out_dword(dev().frame + kCompareLo, value);
  dev().match = in_dword(dev().frame + kCompareLo);
  if (out) *out = dev().match;
  return DAL_SUCCESS;
}
DALResult Enable(DalDeviceHandle*, uint32_t flag) {
  if (!dev().frame) return DAL_SUCCESS;
  uint32_t ctl = in_dword(dev().frame + kControl);
  out_dword(dev().frame + kControl, (ctl & 0x6) | (flag & 1));
  return DAL_SUCCESS;
}
DALResult GetFreq(DalDeviceHandle*, uint32_t* out) { *out = dev().freq; return DAL_SUCCESS; }
DALResult CvtToTimetick64(DalDeviceHandle*, uint64_t value, timer_unit_type unit, uint64_t* out) {
  bool ok;
  *out = timetick_to_ticks(value, unit, dev().freq, &ok);
  if (!ok) log_invalid("Timetick_CvtToTimetick64: Invalid timetick conversion %d", unit);
  return DAL_SUCCESS;
}
DALResult CvtFromTimetick64(DalDeviceHandle*, uint64_t ticks, timer_unit_type unit, uint64_t* out) {
  bool ok;
  *out = timetick_from_ticks64(ticks, unit, dev().freq, &ok);
  if (!ok) log_invalid("Timetick_CvtFromTimetick64: Invalid timetick conversion %d", unit);
  return DAL_SUCCESS;
}
DALResult SetOffset(DalDeviceHandle*, uint32_t offset) { dev().offset = offset; return DAL_SUCCESS; }
DALResult CvtToUsec(DalDeviceHandle*, uint32_t value, timer_unit_type unit, uint64_t* out) {
  uint64_t v = value;
  switch (unit) {
    case T_TICK: *out = v * 1000000 / dev().freq; break;
    case T_USEC: *out = v; break;
    case T_MSEC: *out = v * 1000; break;
    case T_SEC: *out = v * 1000000; break;
    case T_MIN: *out = v * 60000000; break;
    case T_HOUR: *out = v * 3600000000ull; break;
    default:
      *out = v;
      log_invalid("Timetick_CvtToUsec: Invalid timetick conversion %d", unit);
  }
  return DAL_SUCCESS;
}
DALResult CvtFromUsec(DalDeviceHandle*, uint64_t us, timer_unit_type unit, uint32_t* out) {
  uint64_t r;
  switch (unit) {
    case T_TICK: r = uint64_t{dev().freq} * us / 1000000; break;
    case T_USEC: r = us; break;
    case T_MSEC: r = us / 1000; break;
    case T_SEC: r = us / 1000000; break;
    case T_MIN: r = us / 60000000; break;
    case T_HOUR: r = us / 3600000000ull; break;
    default:
      r = 0;
      log_invalid("Timetick_CvtFromUsec: Invalid timetick conversion %d", unit);
  }
  *out = static_cast<uint32_t>(r);
  return DAL_SUCCESS;
}
DALResult GetMatchValue(DalDeviceHandle*, uint32_t* out) { *out = dev().match; return DAL_SUCCESS; }
DALResult TicksToUs(DalDeviceHandle*, uint32_t ticks, uint64_t* out) {
  *out = uint64_t{ticks} * 1000000 / dev().freq;
  return DAL_SUCCESS;
}
DALResult SetMatchValue64(DalDeviceHandle*, uint64_t value, uint64_t* out) {
  if (!dev().frame) return DAL_SUCCESS;
  lock();
  out_dword(dev().frame + kCompareHi, static_cast<uint32_t>(value >> 32));
  out_dword(dev().frame + kCompareLo, static_cast<uint32_t>(value));
  dev().match = static_cast<uint32_t>(value);
  unlock();
  if (out) *out = value;
  return DAL_SUCCESS;
}
DALResult GetMatchValue64(DalDeviceHandle*, uint64_t* out) {
  if (!dev().frame) return DAL_SUCCESS;
  *out = (uint64_t{in_dword(dev().frame + kCompareHi) & kHighMask} << 32) |
         in_dword(dev().frame + kCompareLo);
  return DAL_SUCCESS;
}
DALResult RegFreqChangeEvent(DalDeviceHandle*, DALSYSCallbackFunc cb, void* ctx) {
  TimetickDev& d = dev();
  DALResult r = DALSYS_EventCreate(DALSYS_EVENT_ATTR_CALLBACK_EVENT, &d.freq_event, &d.freq_event_obj);
  if (r != DAL_SUCCESS) {
    d.freq_event = nullptr;
    ulog_route_printf(d.ulog, 0, "Timetick could not create the frequency change event");
    return r;
  }
  r = DALSYS_SetupCallbackEvent(d.freq_event, cb, ctx);
  if (r != DAL_SUCCESS)
    ulog_route_printf(d.ulog, 0, "Timetick could not setup the frequency change event");
  return r;
}

bool read_u32(const char* name, uint32_t* v) {
  DALSYSPropertyVar var;
  if (DALSYS_GetPropertyValue(&dev().props, name, 0, &var) != DAL_SUCCESS) return false;
  *v = var.Val.dwVal;
  return true;
}

// Reads the configuration and maps the frame; any failure leaves the device unusable.
DALResult Drv_Init(DalDeviceHandle*) {
  TimetickDev& d = dev();
  uint32_t base, freq, ac_offset, offset, frame;
  if (DALSYS_GetDALPropertyHandleStr("SystemTimer", &d.props) != DAL_SUCCESS) return DAL_ERROR;
  if (!read_u32("KTIMER_BASE", &base) || !read_u32("DEFAULT_FREQUENCY", &freq) ||
      !read_u32("KTIMER_AC_OFFSET", &ac_offset) || !read_u32("KTIMER_OFFSET", &offset) ||
      !read_u32("KTIMER_FRAME", &frame) || freq == 0)
    return DAL_ERROR;
  // The block is reached at its physical address: register space is mapped flat.
  d.mapped = base;
  d.frame = base + offset;
  d.control_frame = base + ac_offset;
  d.freq = freq;
  out_dword(d.control_frame + 0x40 + 4 * frame, kAccessAll);
  if (DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE_INTERRUPT, &d.lock, &d.lock_obj) != DAL_SUCCESS)
    d.lock = nullptr;
  return DAL_SUCCESS;
}
DALResult Drv_DeInit(DalDeviceHandle*) {
  if (dev().lock) DALSYS_DestroySyncObject(dev().lock);
  dev().lock = nullptr;
  return DAL_SUCCESS;
}
DALResult Drv_Open(DalDeviceHandle*, uint32_t) { return DAL_SUCCESS; }
DALResult Drv_Close(DalDeviceHandle*) { return DAL_SUCCESS; }
DALResult Drv_Info(DalDeviceHandle*, DalDeviceInfo* info, uint32_t) {
  info->Version = 0x10000;
  return DAL_SUCCESS;
}
DALResult Drv_PowerEvent(DalDeviceHandle*, uint32_t, uint32_t) { return DAL_SUCCESS; }
DALResult Drv_SysRequest(DalDeviceHandle*, uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t*) {
  return DAL_ERROR;
}
uint32_t Drv_Detach(DalDeviceHandle* h) {
  return DALFW_Release(static_cast<DALClientCtxt*>(h->pClientCtxt));
}
DALResult Drv_Attach(const char* name, DALDEVICEID id, DalDeviceHandle** ph);

const DalTimetickInterface kInterface = {
    {Drv_Attach, Drv_Detach, Drv_Init, Drv_DeInit, Drv_Open, Drv_Close, Drv_Info, Drv_PowerEvent,
     Drv_SysRequest},
    Reserved1, CvtToTimetick32, CvtFromTimetick32, GetTimetick, GetTimetick, GetElapsed, Diff,
    Reserved, GetTimetick64, GetMs, UpdateFreq, Reserved, Reserved1, SetMatchValue, Enable,
    GetFreq, CvtToTimetick64, CvtFromTimetick64, SetOffset, CvtToUsec, CvtFromUsec,
    GetMatchValue, TicksToUs, SetMatchValue64, GetMatchValue64, RegFreqChangeEvent};

DALResult Drv_Attach(const char* name, DALDEVICEID id, DalDeviceHandle** ph) {
  if (name && std::strcmp(name, "SystemTimer") == 0) id = DALDEVICEID_SYSTEMTIMER;
  if (id != DALDEVICEID_SYSTEMTIMER) return DAL_ERROR;
  if (DALFW_AttachToDevice(id, &g_drv.base, &g_client) != DAL_SUCCESS) return DAL_ERROR;
  DALFW_AddRef(&g_client);
  g_client.DalDevHandle = {DALDEVICE_HANDLE_MAGIC, &kInterface.common, &g_client};
  *ph = &g_client.DalDevHandle;
  return DAL_SUCCESS;
}

const DALDEVICEID kIds[] = {DALDEVICEID_SYSTEMTIMER};

// --- Legacy slow-clock API --------------------------------------------------------------
struct Legacy {
  DalDeviceHandle* h = nullptr;
  uint32_t ms_last = 0;
  uint32_t ms_acc = 0;
  uint32_t sclk_last = 0;
  uint32_t sclk_upper = 0;
} g_legacy;

DalDeviceHandle* legacy_handle() {
  if (!g_legacy.h) {
    DalDeviceHandle* h = nullptr;
    if (DAL_StringDeviceAttach("SystemTimer", &h) != DAL_SUCCESS) return nullptr;
    DalTimetick_Enable(h, 1);
    g_legacy.h = h;
  }
  return g_legacy.h;
}

}  // namespace

const DALREG_DriverInfo DALTimetick_DriverInfo = {Drv_Attach, 1, kIds};

uint64_t timetick_to_ticks(uint64_t v, timer_unit_type unit, uint32_t freq, bool* ok) {
  *ok = true;
  switch (unit) {
    case T_TICK: return v;
    case T_USEC: return v * freq / 1000000;
    case T_MSEC: return v * freq / 1000;
    case T_SEC: return v * freq;
    case T_MIN: return v * 60 * freq;
    case T_HOUR: return v * 3600 * freq;
    default: *ok = false; return v;
  }
}

uint32_t timetick_from_ticks32(uint32_t ticks, timer_unit_type unit, uint32_t freq, bool* ok) {
  *ok = true;
  uint64_t t = ticks;
  switch (unit) {
    case T_TICK: return ticks;
    case T_USEC: return static_cast<uint32_t>(100 * ((10 * t * 1000 + freq / 2) / freq));
    case T_MSEC: return static_cast<uint32_t>((t * 1000 + freq / 2) / freq);
    case T_SEC: return static_cast<uint32_t>(t / freq);
    case T_MIN: return static_cast<uint32_t>(t / (60ull * freq));
    case T_HOUR: return static_cast<uint32_t>(t / (3600ull * freq));
    default: *ok = false; return ticks;
  }
}

uint64_t timetick_from_ticks64(uint64_t t, timer_unit_type unit, uint32_t freq, bool* ok) {
  *ok = true;
  switch (unit) {
    case T_TICK: return t;
    // Split so that large counts do not overflow the product.
    case T_USEC: return (t / freq) * 1000000 + (t % freq) * 1000000 / freq;
    case T_MSEC: return (t / freq) * 1000 + ((t % freq) * 1000 + freq / 2) / freq;
    case T_SEC: return t / freq;
    case T_MIN: return t / (60ull * freq);
    case T_HOUR: return t / (3600ull * freq);
    default: *ok = false; return t;
  }
}

uint32_t timetick_get(void) {
  DalDeviceHandle* h = legacy_handle();
  uint64_t now = 0;
  if (h) DalTimetick_GetTimetick64(h, &now);
  return static_cast<uint32_t>(now / TIMETICK_XO_PER_SCLK);
}
uint32_t timetick_get_safe(void) { return timetick_get(); }

void timetick_get_ms_checked(uint64_t* out) {
  if (!out) return;
  DalDeviceHandle* h = legacy_handle();
  uint64_t now = 0;
  uint32_t freq = 0;
  if (h) {
    DalTimetick_GetTimetick64(h, &now);
    DalTimetick_GetFreq(h, &freq);
  }
  *out = freq >= 1000 ? now / (freq / 1000) : 0;
}

uint32_t timetick_get_ms(void) {
  uint32_t was = oru_int_lock();
  uint32_t now = timetick_get();
  uint32_t delta = now - g_legacy.ms_last;
  if (delta > 32767) {
    uint32_t whole = delta / 32768;
    g_legacy.ms_last += whole * 32768;
    g_legacy.ms_acc += whole * 1000;
    delta -= whole * 32768;
  }
  uint32_t ms = g_legacy.ms_acc + static_cast<uint32_t>(uint64_t{delta} * 1000 / 32768);
  if (!was) oru_int_free();
  return ms;
}

uint32_t timetick_cvt_from_sclk(uint32_t sclk, timer_unit_type unit) {
  bool ok;
  return timetick_from_ticks32(sclk, unit, TIMETICK_SCLK_FREQ, &ok);
}
uint32_t timetick_cvt_to_sclk(uint32_t time, timer_unit_type unit) {
  bool ok;
  return static_cast<uint32_t>(timetick_to_ticks(time, unit, TIMETICK_SCLK_FREQ, &ok));
}
uint64_t timetick_cvt_from_sclk64(uint64_t sclk, timer_unit_type unit) {
  bool ok;
  return timetick_from_ticks64(sclk, unit, TIMETICK_SCLK_FREQ, &ok);
}
uint64_t timetick_cvt_to_sclk64(uint64_t time, timer_unit_type unit) {
  bool ok;
  return timetick_to_ticks(time, unit, TIMETICK_SCLK_FREQ, &ok);
}

uint32_t timetick_get_elapsed(uint32_t start, timer_unit_type unit) {
  return timetick_cvt_from_sclk(timetick_get() - start, unit);
}

uint64_t timetick_get_sclk64(void) {
  for (;;) {
    uint32_t last = __atomic_load_n(&g_legacy.sclk_last, __ATOMIC_ACQUIRE);
    uint32_t now = timetick_get();
    if (__atomic_compare_exchange_n(&g_legacy.sclk_last, &last, now, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE)) {
      if (now < last) g_legacy.sclk_upper++;
      return (uint64_t{g_legacy.sclk_upper} << 32) | now;
    }
  }
}
