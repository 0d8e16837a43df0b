// Benchmarks hold themselves to one CPU: a caller's one-CPU affinity (as
// taskset -c N gives) is kept, otherwise the first CPU the process may use.
#ifndef FACELIB_TESTING_ONE_CPU_H
#define FACELIB_TESTING_ONE_CPU_H

#include <sched.h>

inline void HoldToOneCpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) == 1) return;
  for (int c = 0; c < CPU_SETSIZE; c++)
    if (CPU_ISSET(c, &set)) {
      CPU_ZERO(&set);
      CPU_SET(c, &set);
      sched_setaffinity(0, sizeof set, &set);
      return;
    }
}

#endif
