// GLib, GIO and libsecret, which talk to the Secret Service, keep state of their own per process
// and per thread (the D-Bus connection and its worker) that they never free; a keyring call still
// under way on a pool thread as the program ends holds its blocks too. Built without frame
// pointers, such a block shows only GLib's allocator in its stack.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libsecret-1.so\n";
}
