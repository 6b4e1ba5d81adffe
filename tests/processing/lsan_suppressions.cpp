// fontconfig keeps a few bytes of its parsed configuration unreachable (in libfontconfig's XML
// parser), once per process; the sanitizer build of these tests must not report that as ours.
extern "C" const char* __lsan_default_suppressions();  // NOLINT: called by LeakSanitizer

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
