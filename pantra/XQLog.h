#pragma once

#include <QLoggingCategory>

namespace xq {

// Informational lines of the libraries (what they are doing, not what went wrong): off unless
// turned on, for example with QT_LOGGING_RULES="xq.info=true". Failures keep their own lines.
inline const QLoggingCategory& infoLog() {
    static const QLoggingCategory category("xq.info", QtWarningMsg);
    return category;
}

} // namespace xq
