// The layer above that defines what the lower one reaches for.
void upward_guard_above() {}
