#pragma once

#include "XQUIStyle.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <vector>

// The value of one displayed line: its identity, its text, and whether it types itself in.
struct RollingText {
    QUuid id;
    QString text;
    bool shouldType = false;

    static RollingText make(const QString& text, bool shouldType) {
        return RollingText{QUuid::createUuid(), text, shouldType};
    }
    bool operator==(const RollingText&) const = default;
};

// How fast the lines roll and type; tests pass shorter times.
struct XQRollingTimings {
    int rollIntervalMs = 4000;
    int typeIntervalMs = 30;
};

// A text that types itself in, one user-perceived character (grapheme) per step, starting when it
// is shown. Its timer belongs to it, so it stops when the text is complete or the view goes away.
class TypingTextView : public QWidget {
    Q_OBJECT
public:
    explicit TypingTextView(const QString& fullText, int intervalMs = XQRollingTimings{}.typeIntervalMs,
                            QWidget* parent = nullptr);

    QString fullText() const { return m_fullText; }
    QString displayedText() const { return m_displayedText; }
    int currentIndex() const { return m_currentIndex; }
    int characterCount() const { return int(m_boundaries.size()) - 1; }
    bool isTyping() const { return m_timer.isActive(); }

    // Starts again from nothing.
    void startTyping();
    // One firing of the typing timer: appends the next character, or stops the timer.
    void typeNext();

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    QString m_fullText;
    // Where each character starts in the text, and the text's end.
    std::vector<int> m_boundaries;
    QString m_displayedText;
    int m_currentIndex = 0;
    bool m_started = false;
    QTimer m_timer;
};

// One displayed line: typing, or the whole text at once.
class RollingLineView : public QWidget {
    Q_OBJECT
public:
    RollingLineView(const RollingText& line, int typeIntervalMs, QWidget* parent = nullptr);
    const RollingText& line() const { return m_line; }
    // The typing text of a line that types, else null.
    TypingTextView* typing() const { return m_typing; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    RollingText m_line;
    TypingTextView* m_typing = nullptr;
};

// Up to three lines of a list of texts, one under the other. With four or more texts it rolls:
// every few seconds the top line leaves upwards and the next text of the list (wrapping round)
// comes in at the bottom and types itself in. Hiding stops the roll; showing starts it afresh.
//
// A roll moves with an ease-in-out of 0.8 s (rollMotion()): the leaving line moves up past the top
// edge as it fades out, the lines that stay move up one place, and the new line moves in from the
// bottom edge as it fades in. The displayed lines change at once; only the drawing follows. With
// animations off (XQUIStyle::animationsEnabled()) a roll shows its end at once.
class XQRollingThreeLinesView : public QWidget {
    Q_OBJECT
public:
    explicit XQRollingThreeLinesView(const QStringList& texts, XQRollingTimings timings = {},
                                     QWidget* parent = nullptr);

    const QStringList& texts() const { return m_texts; }
    const std::vector<RollingText>& displayedLines() const { return m_displayedLines; }
    int nextIndex() const { return m_nextIndex; }
    bool isRolling() const { return m_timer.isActive(); }
    // The views of the displayed lines, top first.
    std::vector<RollingLineView*> lineViews() const;
    // The line that left at the last roll, while it still moves out; none after.
    RollingLineView* leavingLine() const { return m_leaving; }
    // The opacity a line's view is drawn at: 1 but while it comes in or leaves.
    static qreal lineOpacity(const QWidget* line);

    static XQUIStyle::Motion rollMotion();
    // The roll's transition (tests drive its time).
    QVariantAnimation* transition() const;

    // What appearing does: the first lines, and the roll timer when there are four texts or more.
    void startRolling();
    void stopRolling();
    // One roll.
    void advance();

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildLines(bool animate);
    // Puts the lines where the roll has come; at its end the leaving line goes.
    void placeLines();
    // Ends a roll under way where it was going.
    void finishRoll();

    QStringList m_texts;
    XQRollingTimings m_timings;
    std::vector<RollingText> m_displayedLines;
    int m_nextIndex = 0;
    QTimer m_timer;
    std::vector<RollingLineView*> m_views;
    RollingLineView* m_leaving = nullptr;
    // Whether the last roll brought a line in at the bottom and moved the others up.
    bool m_entering = false;
    bool m_shifting = false;
    // How far the roll has come, 0 to 1.
    XQUIAnimatedValue* m_roll = nullptr;
};
