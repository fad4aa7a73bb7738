/*
 * Checks that a config returns the file name and debug flag it was built with, and that a caption
 * shows markup literally, paler and smaller than its parent's text.
 */
#include "CaptionGrayText.h"
#include "XQConfig.h"

#include <gtest/gtest.h>

TEST(XQConfig, KeepsItsValues) {
    XQConfig config(XQConfig::defaultFileName, true);
    EXPECT_FALSE(XQConfig::defaultFileName.isEmpty());
    EXPECT_EQ(config.configFileName(), XQConfig::defaultFileName);
    EXPECT_TRUE(config.debug());
}

TEST(CaptionGrayText, ShowsMarkupAsTextInAPaleColour) {
    // Declared before the caption so it is destroyed after it; a parent destroyed first would
    // delete its stack-held child.
    QWidget form;
    CaptionGrayText caption(QStringLiteral("<b>not bold</b> & more"), &form);
    EXPECT_EQ(caption.textFormat(), Qt::PlainText);
    EXPECT_EQ(caption.text(), QStringLiteral("<b>not bold</b> & more"));
    EXPECT_LT(caption.palette().color(QPalette::WindowText).alphaF(), 1.0);
    EXPECT_LT(caption.font().pointSizeF(), form.font().pointSizeF());
}
