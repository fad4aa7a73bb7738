#pragma once

#include <QWidget>
#include <chrono>

class QLabel;

// The green "checkmark.circle.fill" + text that confirms a copy. show() reveals it and schedules
// its own hiding; a later copy does not cancel an earlier hiding, so the first one ends the badge.
class XQCopyBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDuration{2000};

    explicit XQCopyBadge(const QString& text, QWidget* parent = nullptr);
    void flash();
    // Tests shorten the time the badge stays.
    void setDuration(std::chrono::milliseconds duration) { m_duration = duration; }
    QString text() const;

private:
    QLabel* m_text;
    std::chrono::milliseconds m_duration = kDuration;
};
