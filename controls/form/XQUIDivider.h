#pragma once

#include "XQUIStyle.h"

#include <QWidget>

// The one-pixel line between parts of a screen, in the one colour every divider shares: the
// secondary text colour, faint, so it reads the same in the dark and the light appearance.
class XQUIDivider : public QWidget {
    Q_OBJECT
public:
    explicit XQUIDivider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);
    explicit XQUIDivider(QWidget* parent) : XQUIDivider(Qt::Horizontal, parent) {}

    static QColor color(const QWidget* widget = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
