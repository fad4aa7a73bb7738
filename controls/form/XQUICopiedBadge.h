#pragma once

#include <QTimer>
#include <QWidget>
#include <chrono>

class QLabel;

// How a copy badge looks where it shows.
enum class XQUICopiedBadgeLook {
    caption, // the symbol and the text in the bold caption style, nothing behind them
    capsule, // 14 points semibold on a capsule of the colour at 0.1 opacity, 10 by 5 points around
};

// The confirmation of a copy: a "checkmark.circle.fill" and a short text ("Copied!") in the
// style's success colour, in one of the looks above. It starts hidden and keeps its place in a layout while
// hidden, so nothing moves when it shows. flash() shows it and starts its hiding; a flash while it shows does
// not postpone that hiding, so the first copy's time ends the badge.
class XQUICopiedBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultDuration{2000};

    explicit XQUICopiedBadge(QWidget* parent = nullptr);
    explicit XQUICopiedBadge(const QString& text, QWidget* parent = nullptr);
    XQUICopiedBadge(const QString& text, XQUICopiedBadgeLook look, QWidget* parent = nullptr);

    void flash();
    // Hides the badge now: the end of the time flash() started.
    void hideNow();
    void setDuration(std::chrono::milliseconds duration) { m_hiding.setInterval(duration); }
    std::chrono::milliseconds duration() const { return m_hiding.intervalAsDuration(); }
    // The timer that ends a flash (tests fire its end by hand through hideNow()).
    const QTimer& hidingTimer() const { return m_hiding; }

    QString text() const;
    QLabel* textLabel() const { return m_text; }
    QLabel* iconLabel() const { return m_icon; }
    XQUICopiedBadgeLook look() const { return m_look; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColor();

    XQUICopiedBadgeLook m_look;
    QLabel* m_icon;
    QLabel* m_text;
    QTimer m_hiding;
};
