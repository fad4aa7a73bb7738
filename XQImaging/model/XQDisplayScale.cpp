/*
 * Yields the largest pixel ratio among the screens, unless a shared atomic override above zero
 * takes precedence.
 */
#include "XQDisplayScale.h"

#include <QGuiApplication>
#include <QScreen>
#include <atomic>

namespace xq {

namespace {
std::atomic<double> g_override{0.0};
}

double DisplayScale::k() {
    if (const double forced = g_override.load(); forced > 0)
        return forced;
    double scale = 1.0;
    // Screens exist only under a QGuiApplication; a QCoreApplication or none has no screen.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        for (const QScreen* screen : QGuiApplication::screens())
            if (scale <= screen->devicePixelRatio())
                scale = screen->devicePixelRatio();
    }
    return scale;
}

// exchange() hands back the value being replaced, so nested overrides restore properly only when
// destroyed in reverse order of creation.
DisplayScale::ScopedOverride::ScopedOverride(double k) : m_previous(g_override.exchange(k)) {}
DisplayScale::ScopedOverride::~ScopedOverride() {
    g_override.store(m_previous);
}

} // namespace xq
