// ThreadSanitizer defaults of the programs that run Qt WebEngine in a
// thread-sanitized build. Qt and Chromium are not built with the sanitizer:
// their threads synchronise in ways it cannot see (their own atomics, futexes
// and message pipes), so reports that arise inside those libraries are set
// aside. Reports in the project's own code are still made. TSAN_OPTIONS given
// at run time still apply.
extern "C" {

__attribute__((visibility("default"), used)) const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6WebEngineCore.so\n";
}

} // extern "C"
