#pragma once

// Small helpers the window's views share.

#include "XQUIDivider.h"
#include "XQUIPlainLabel.h"
#include "XQUIStyle.h"

#include <QFrame>
#include <QLabel>

namespace xqshell {

// The picker's index of a tab; a number other than 0 and 1 means the search.
inline int pickerIndex(int tab) {
    return tab == 0 || tab == 1 ? tab : 2;
}

} // namespace xqshell
