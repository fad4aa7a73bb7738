#pragma once

namespace xq {

// The display backing scale k: pixels per point of a new offscreen image. Under a
// QGuiApplication it is the largest devicePixelRatio of the screens, never below 1; without one
// (a command-line caller, the tests) it is 1. Read afresh at each use.
struct DisplayScale {
    static double k();

    // While one lives, k() gives its value instead (tests run the k = 2 cases without a screen).
    class ScopedOverride {
    public:
        explicit ScopedOverride(double k);
        ~ScopedOverride();
        ScopedOverride(const ScopedOverride&) = delete;
        ScopedOverride& operator=(const ScopedOverride&) = delete;

    private:
        double m_previous;
    };
};

} // namespace xq
