// What ThreadSanitizer leaves out in the test programs.
//
// Qt, GLib, libsecret and cpp-httplib from the distribution are not built with the sanitizer. Our
// own hand-offs through Qt (the pool of xq::Queue, the main-thread queue of xq::XMain) tell the
// sanitizer about themselves (pantra/XQHandOff.h), so a race between two of our closures is
// reported even when Qt runs both. Qt is never suppressed as a whole library: a suppression
// matches any frame of either stack, and every closure Qt runs has Qt's frames below it.
//
// The outside libraries' own memory work (Qt's arrays growing, the locks and wait conditions of
// its pool threads) reaches the sanitizer only through the C library calls they make: calls made
// from a library not built with the sanitizer record no memory access
// (ignore_noninstrumented_modules), while their locks still order threads. A race needs an access
// of code built with the sanitizer, ours or a Qt template compiled into it, on both sides.
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}

// Whole libraries only where their threads run none of our closures: the distribution's x265,
// which libheif runs to encode HEIF, and GLib with libsecret, which hand work between threads of
// their own.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libglib-2.0.so\n"
           "race:libgio-2.0.so\n"
           "race:libsecret-1.so\n"
           "race:libcpp-httplib.so\n"
           "race:libx265.so\n";
}
