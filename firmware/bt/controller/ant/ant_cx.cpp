// ANT activity towards the coexistence manager: the per-channel priority settings
// the host configures, the activity records and the reports.
#include <cstdio>
#include <cstring>

#include "ant.h"
#include "bt_config.h"
#include "bt_dbg.h"
#include "cxm.h"

uint16_t ant_cx_block2_global = 4000;

namespace {

// One activity record per channel and the shared burst record.
struct Activity {
  uint8_t kind, level, channel, report_pending;
  uint32_t period_us;
  uint8_t search_pending;  // a search start waits for its first window's report
};
Activity g_activity[ANT_CHANNELS];
Activity g_burst = {0, 0, 0xFF, 0, 0, 0};
uint8_t g_pending_burst_owner = 0xFF;
uint8_t g_search_or_burst_active;

}  // namespace

uint32_t ant_period_us(uint16_t period) {
  return static_cast<uint32_t>(static_cast<double>(period) * 1000000.0 / 32768.0);
}

// One report: the log line and the manager's ANT event (its codes are 0x4000 + kind).
void ant_cx_report(uint8_t kind, uint8_t ch, uint32_t period_us, uint32_t instant, uint8_t flag, uint8_t level) {
  if (BT_DBG_LogMask() & BT_DBG_MASK_PACKETS) {
    char line[80];
    std::snprintf(line, sizeof line, "ANT2CP_EVENT: [%d %d %ul][%d %d %d %d]", kind, ch, period_us,
                  static_cast<int>(instant), flag, level, ant_channels[ch < ANT_CHANNELS ? ch : 0].rf);
    PFAL_DBG_LogString(0, 1, line);
  }
  CxM_MSG_ANT2CP_Event(0x4000u + kind, ch, period_us, instant, level, ant_channels[ch < ANT_CHANNELS ? ch : 0].rf);
  if (kind == 2 || kind == 4 || kind == 6) g_search_or_burst_active = 1;
  if (kind == 3 || kind == 5 || kind == 7) g_search_or_burst_active = 0;
}

void ant_cx_defaults(uint8_t ch) {
  const uint8_t* item = BT_CFG_Item(ANT_CFG_ITEM);
  static const uint8_t kBuiltIn[8] = {0x0F, 0, 2, 6, 0x00, 0x50, 0x00, 0x50};
  const uint8_t* d = item ? item + ANT_CFG_CX_DEFAULTS : kBuiltIn;
  AntChannel& c = ant_channels[ch];
  std::memset(&c.cx, 0, sizeof c.cx);
  ant_cx_set_priority(ch, d);
  c.cx2 = {1, 0x1999};
  g_activity[ch] = {0, 0, ch, 0, 0, 0};
  if (ch == 0) {
    g_burst = {0, 0, 0xFF, 0, 0, 0};
    g_pending_burst_owner = 0xFF;
    g_search_or_burst_active = 0;
    ant_cx_block2_global = 4000;
  }
}

void ant_cx_set_priority(uint8_t ch, const uint8_t* b) {
  AntCoexSettings& s = ant_channels[ch].cx;
  s.flags = b[0] & 0x0F;
  s.a = b[1] & 0x0F;
  s.b = b[2] & 0x0F;
  s.c = b[3] & 0x0F;
  s.t1 = static_cast<uint16_t>(b[4] | b[5] << 8);
  s.t2 = static_cast<uint16_t>(b[6] | b[7] << 8);
}

void ant_cx_set_block2(uint8_t ch, const uint8_t* b) {
  ant_channels[ch].cx2.mode = b[0] & 3;
  ant_channels[ch].cx2.value = static_cast<uint16_t>(b[1] | b[2] << 8);
  ant_cx_block2_global = static_cast<uint16_t>(b[3] | b[4] << 8);
}

void ant_cx_activity(uint8_t ch, uint8_t kind) {
  if (ch >= ANT_CHANNELS) return;
  Activity& a = g_activity[ch];
  switch (kind) {
    case 0:
    case 5:
      a.period_us = ant_period_us(ant_channels[ch].period);
      a.level = 0;
      if (kind == 0) a.report_pending = 1;
      a.kind = kind;
      break;
    case 3:
    case 4:
      a.kind = kind;
      a.search_pending = 1;
      break;
    case 2:
      if (g_burst.channel == ch) return;
      if (g_burst.channel != 0xFF) g_pending_burst_owner = g_burst.channel;
      [[fallthrough]];
    case 1:
      g_burst.channel = ch;
      g_burst.kind = kind;
      g_burst.report_pending = 1;
      g_burst.period_us = ant_period_us(ant_channels[ch].period);
      break;
    default: break;
  }
}

void ant_cx_activity_end(uint8_t ch, uint8_t reason) {
  if (ch >= ANT_CHANNELS) return;
  Activity& a = g_activity[ch];
  switch (reason) {
    case 0:
      a.kind = 1;
      a.level = 0;
      ant_cx_report(1, ch, a.period_us, 0, 0, 0);
      break;
    case 1:
    case 2:
      if (g_burst.channel == ch) {
        ant_cx_report(5, ch, g_burst.period_us, 0, 0, 0);
        g_burst.channel = g_pending_burst_owner;
        g_pending_burst_owner = 0xFF;
      }
      break;
    case 3: ant_cx_report(3, ch, a.period_us, 0, 0, 0); break;
    case 4:
      a.kind = 3;
      ant_cx_report(7, ch, a.period_us, 0, 0, 0);
      break;
    default: break;
  }
}

uint8_t ant_cx_window(uint8_t ch, bool receive, uint32_t instant_us, uint8_t* mode) {
  if (ch >= ANT_CHANNELS) return 0;
  Activity& a = g_activity[ch];
  const AntChannel& c = ant_channels[ch];
  uint8_t level = c.cx.level > a.level ? c.cx.level : a.level;
  if (ant_transfer.level > level && ant_engine.current == ch && (ant_engine.transfer_state & 3)) level = ant_transfer.level;
  const bool owns_burst = g_burst.channel == ch;
  if (a.report_pending) {
    ant_cx_report(0, ch, a.period_us, instant_us, 0, level);
    a.report_pending = 0;
  }
  if (receive && a.search_pending) {
    ant_cx_report(a.kind == 3 ? 2 : 6, ch, ant_period_us(c.waveform), instant_us, 0, level);
    a.search_pending = 0;
  }
  if (owns_burst) {
    ant_cx_report(g_burst.report_pending ? 4 : 8, ch, g_burst.period_us, instant_us, 1, level);
    g_burst.report_pending = 0;
  }
  if (!receive) *mode = owns_burst ? 2 : 0;
  else if (owns_burst && a.kind != 3) *mode = 2;
  else *mode = ant_engine.search == ch ? 1 : 0;
  return level;
}

uint32_t ant_cx_activity_period(uint8_t ch) { return ch < ANT_CHANNELS ? g_activity[ch].period_us : 0; }

namespace {

uint8_t g_transfer_steps;  // aborted transfer-step windows since the last evaluation

void grow(uint16_t& time, uint16_t by) {
  const uint32_t sum = static_cast<uint32_t>(time) + by;
  time = sum > 0xFFFF ? uint16_t{0xFFFF} : static_cast<uint16_t>(sum);
}

}  // namespace

uint8_t ant_cx_evaluate(uint8_t ch) {
  AntChannel& c = ant_channels[ch];
  AntCoexSettings& s = c.cx;
  const bool master = ant_is_master(c);
  uint8_t level = 0;
  if (ant_state(c) == ANT_STATE_SEARCHING) {
    if (s.flags & 8) {
      if (master) {
        level = 1;
      } else if (s.c && ++s.search_count >= s.c) {
        level = 1;
        s.search_count = 0;
      }
    }
  } else if (ant_state(c) == ANT_STATE_TRACKING) {
    if (s.flags & 1) {
      uint16_t& time = master ? s.master_time : s.slave_time;
      if (time >= (master ? s.t1 : s.t2)) {
        level = 2;
        time = 0;
      }
    }
    // Every A-th window is raised; this takes precedence over the time limit.
    if ((s.flags & 2) && s.a && ++s.window_count >= s.a) {
      level = 1;
      s.window_count = 0;
    }
  }
  s.aborted = 0;
  g_transfer_steps = 0;
  s.level = level;
  return level;
}

void ant_cx_window_aborted(uint8_t ch, uint8_t kind) {
  AntChannel& c = ant_channels[ch];
  AntCoexSettings& s = c.cx;
  switch (kind) {
    case 9:
      if (s.level == 0) grow(s.master_time, c.period);
      else s.master_time = 0xFFFF;
      s.aborted = 1;
      break;
    case 3: s.aborted = 1; break;
    case 4:
      if (!s.aborted) {
        if (s.level == 0) grow(s.master_time, c.period);
        else s.master_time = 0xFFFF;
      }
      break;
    case 5:
    case 12:
      if ((s.flags & 4) && s.b && ++g_transfer_steps >= s.b) {
        g_transfer_steps = 0;
        s.level = 1;
      }
      break;
    default: break;
  }
}

void ant_cx_window_done(uint8_t ch, uint8_t kind, bool received) {
  AntChannel& c = ant_channels[ch];
  AntCoexSettings& s = c.cx;
  if (kind == 9 && ant_is_master(c) && (c.status & ANT_TYPE_RX_ONLY)) s.master_time = 0;
  if (kind == 3 && received) s.slave_time = 0;
  if (kind == 4 && !s.aborted) s.master_time = 0;
}
