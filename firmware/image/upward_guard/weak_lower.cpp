// A lower layer that reaches the layer above only through a weak reference, which the
// layering allows: it stays null in an image without that layer.
__attribute__((weak)) void upward_guard_above();
void upward_guard_weak_lower() {
  if (upward_guard_above) upward_guard_above();
}
