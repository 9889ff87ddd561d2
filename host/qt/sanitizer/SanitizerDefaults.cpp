// Sanitizer defaults of the programs that run Qt WebEngine in a sanitized
// build. Chromium's browser side runs inside the program: it frees some
// objects through a base pointer of another size and keeps others for the
// life of the process. Both are in Qt's own libraries, not in ours, so the
// type-mismatch check is off and leaks allocated under those libraries are
// not reported. ASAN_OPTIONS and LSAN_OPTIONS given at run time still apply.
extern "C" {

__attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "new_delete_type_mismatch=0";
}

__attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libQt6WebEngineCore.so\n"
         "leak:libfontconfig.so\n";
}

} // extern "C"
