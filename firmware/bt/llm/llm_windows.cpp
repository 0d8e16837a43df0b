#include "llm_windows.h"

#include "llm_data.h"

uint32_t LLM_phaseInInterval(uint32_t clock, uint32_t interval) {
  if (interval == 0) return 0;  // no period: every clock is at its start
  return ((clock & ~(1u << 27)) % (2 * interval)) / 2;
}

uint8_t LLM_windowsCollide(uint32_t t1, uint32_t d1, uint32_t w1, uint32_t t2, uint32_t d2, uint32_t w2) {
  // Incompatible intervals (neither equal nor a multiple) drift past each other and
  // are not judged here; an interval of 0 is incompatible with every other.
  if (!LLM_intervalsCompatible(t1, t2) || t1 == 0 || t2 == 0) return 0;
  if (t1 == t2 && w1 + w2 > t1) return 1;
  uint32_t a = d1 % t1, b = d2 % t2;
  if (t1 < t2) b %= t1;
  if (t2 < t1) a %= t2;
  if (a == b) return 1;
  return a + w1 > b && b + w2 > a ? 1 : 0;
}
