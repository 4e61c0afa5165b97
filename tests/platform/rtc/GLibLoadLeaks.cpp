// Under the leak checker: GLib keeps a buffer that a library constructor allocates while GStreamer
// loads its plugins, and never frees it. Allocations made during library loading are ignored, and
// nothing else; full stacks on allocation make that match (GLib has no frame pointers).
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_init\n"; }
