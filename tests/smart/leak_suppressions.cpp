// The recognition tests draw their text with libvips, whose font lookup keeps fontconfig's
// caches for the life of the process; those are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
