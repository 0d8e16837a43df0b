// A lower layer with one planted reference upwards, for the guard's own test.
void upward_guard_above();
void upward_guard_lower() { upward_guard_above(); }
