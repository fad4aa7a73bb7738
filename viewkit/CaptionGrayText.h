#pragma once

#include "XQUICaptionText.h"

// A grey caption under a form field: the control library's grey caption under the name the
// screens use. The text is shown as it is, never as markup.
class CaptionGrayText : public XQUICaptionGrayText {
    Q_OBJECT
public:
    using XQUICaptionGrayText::XQUICaptionGrayText;
};
