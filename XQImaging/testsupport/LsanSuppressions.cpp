// The distribution's x265, which libheif runs to encode HEIF, keeps a few small blocks per
// encoder that nothing frees; they belong to the codec, not to the code under test.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx265.so\n";
}
