// Qt, GLib, libsecret and cpp-httplib from the distribution are not built with ThreadSanitizer: their
// futex-based mutexes and event queues hand work between threads in ways the sanitizer cannot
// see, so every closure posted to the main thread or started on a QThreadPool looks like a race.
// The distribution's x265, which libheif runs to encode HEIF, hands frames between its own
// worker threads the same way. Reports that pass through those libraries are left out; races
// between our threads outside them are still reported.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so\n"
           "race:libQt6Gui.so\n"
           "race:libQt6Widgets.so\n"
           "race:libglib-2.0.so\n"
           "race:libgio-2.0.so\n"
           "race:libsecret-1.so\n"
           "race:libcpp-httplib.so\n"
           "race:libx265.so\n";
}
