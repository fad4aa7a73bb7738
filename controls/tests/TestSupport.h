#pragma once

#include "XQUIStyle.h"

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

// Widgets under test run on the dark appearance with animations settled at once, so a state's
// look can be read right after the event that causes it.
class ControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        XQUIStyle::applyDarkAppearance(*qApp);
        XQUIStyle::setAnimationsEnabled(false);
    }
    void TearDown() override { XQUIStyle::setAnimationsEnabled(true); }
};

inline QImage renderWidget(QWidget& w) {
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

inline bool hasVisiblePixels(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}
