// Qt from the distribution is not built with ThreadSanitizer: its futex-based mutexes and event
// queue hand work between threads in ways the sanitizer cannot see, so every closure posted to
// the main thread or started on a QThreadPool looks like a race. Reports that pass through Qt's
// own code are left out; races between our threads outside Qt are still reported.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so\n";
}
