// A layer above that the lower one does not use.
int upward_guard_other(int x) { return x + 1; }
