#pragma once

#include <QTimer>
#include <QWidget>

// The indeterminate progress mark: a faint ring with an arc that turns while the spinner is
// visible. The arc is drawn in the palette's text colour (tint it through the palette). It
// turns only while it is shown and animations are on (XQUIStyle::animationsEnabled()); with
// animations off it stands still, and a hidden spinner runs no timer at all.
class XQUISpinner : public QWidget {
    Q_OBJECT
public:
    explicit XQUISpinner(int diameter, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

    // One step of the turn: what the timer calls (tests call it by hand).
    void advance();
    int angle() const { return m_angle; }
    const QTimer& timer() const { return m_timer; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int m_diameter;
    int m_angle = 0;
    QTimer m_timer;
};
