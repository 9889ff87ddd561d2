// ThreadSanitizer defaults of the programs that run Qt WebEngine in a
// thread-sanitized build. Qt, Chromium and the libraries under them are not
// built with the sanitizer: their threads synchronise in ways it cannot see
// (their own atomics and message pipes), so the memory functions they call
// (memcpy, free, ...) are not checked. The project's own code is checked in
// full. TSAN_OPTIONS given at run time still apply.
extern "C" {

__attribute__((visibility("default"), used)) const char* __tsan_default_options() {
  return "ignore_noninstrumented_modules=1";
}

// Chromium's worker pools start threads that may still be finishing when the
// program exits; it never joins them, and the option above does not cover
// leak reports. Only threads whose creation passes through Qt WebEngine are
// set aside: a thread the project starts itself and never joins is still a
// report.
__attribute__((visibility("default"), used)) const char* __tsan_default_suppressions() {
  return "thread:libQt6WebEngineCore.so\n";
}

} // extern "C"
