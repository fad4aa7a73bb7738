#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;
class XQUICapsuleButton;

// "No Store Selected": what the detail pane shows while no shop is current. The same look says
// why a tab has nothing to show.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    static const QString titleText;
    static const QString messageText;
    // The message's lines are at most this wide; in a narrower pane the title and the message
    // wrap to its width, down to their longest words.
    static constexpr int messageWidth = 300;
    explicit EmptyStateView(QWidget* parent = nullptr);
    EmptyStateView(const QString& title, const QString& message, const QString& symbol,
                   QWidget* parent = nullptr);
    // Says something else in the same place.
    void setTexts(const QString& title, const QString& message);
    // A button under the message ("Try Again"); none without a text.
    void setAction(const QString& text, std::function<void()> action);
    QLabel* titleLabel() const { return m_title; }
    QLabel* messageLabel() const { return m_message; }
    XQUICapsuleButton* actionButton() const { return m_actionButton; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title;
    QLabel* m_message;
    XQUICapsuleButton* makeActionButton(const QString& text);

    QVBoxLayout* m_column = nullptr;
    XQUICapsuleButton* m_actionButton;
    std::function<void()> m_action;
};
