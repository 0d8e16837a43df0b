// The framework's process-wide print and timer hooks.
#include <stdarg.h>
#include <stdio.h>

#include "vff_api.h"

namespace {
VffPrintFn g_print = nullptr;
VffPrintExFn g_printEx = nullptr;
// Handed back unchanged as the second argument of g_printEx.
void* g_printExParam = nullptr;
VffTimerFn g_timer = nullptr;
}  // namespace

extern "C" {

void VFF_SetPrintf(VffPrintFn fn) { g_print = fn; }

void VFF_SetPrintfEx(VffPrintExFn fn, void* param) {
  g_printEx = fn;
  g_printExParam = param;
}

void VFF_SetTimer(VffTimerFn fn) { g_timer = fn; }

void vffJPrintf(const char* format, ...) {
  // Testing and calling the same local copies keeps the pointer that was checked.
  VffPrintFn plain = g_print;
  VffPrintExFn ex = g_printEx;
  if (!plain && !ex) return;
  char text[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);  // longer messages are cut at 1023 characters
  va_end(ap);
  // The plain hook wins when both are set, so a message is delivered once.
  if (plain) {
    plain(text);
  } else {
    ex(text, g_printExParam);
  }
}

// Without a timer hook, time differences come out as 0.
uint32_t vffJGetCurrentTime(void) { return g_timer ? g_timer() : 0; }

}  // extern "C"
