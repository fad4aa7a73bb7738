#pragma once

#include "XQBinding.h"
#include "XQUIStyle.h"

#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

class QLineEdit;
class QToolButton;
class XQUILabelColumn;
class XQUITextFieldBox;

enum class XQUITextFieldSize { normal, small };

// What a field holds. Either way it holds one line (XQUIOneLine): a pasted or dropped line break
// or tab is one space.
enum class XQUITextFieldKind {
    // A person's words (a title, a description, a name): stored as typed, blanks included.
    text,
    // A value read by the program (a code, an address, a key, an amount, a number): blanks at
    // both ends are no part of it and are never stored, so "7,5" copied from a spreadsheet's
    // cell with its line break is 7,5. Inner blanks stay.
    value,
};

// How an XQUITextField looks; the defaults are a plain field of the normal size.
struct XQUITextFieldOptions {
    // Shown in the empty field.
    QString placeholder = {};
    XQUITextFieldSize size = XQUITextFieldSize::normal;
    // The text is a secret: shown as dots, with an eye button that shows it.
    bool secure = false;
    // The width of the label column.
    qreal labelWidth = 100;
    XQUITextFieldKind kind = XQUITextFieldKind::text;
};

// Holds at most one pending delayed action; a new one replaces it. Runs on the main thread.
class XQUITextFieldDebouncer : public QObject {
    Q_OBJECT
public:
    explicit XQUITextFieldDebouncer(QObject* parent = nullptr);
    void debounce(std::chrono::milliseconds delay, std::function<void()> action);
    void cancel();
    bool isPending() const { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_action;
};

// A labelled one-line text entry that edits a local copy and writes it through its binding a
// short pause after the last change, or at once on Return, loss of focus, hiding and its end.
// Hiding includes the close of the window that holds the row, and a write still waiting for its
// pause is made when the row is deleted. An object that holds both the row and the bound value
// names itself as the binding's owner (XQBinding): the row may then go in any order with it, and
// writes nothing into it once it is being taken down. A value field writes its text without the
// blanks at its ends, and shows it so once the edit ends (Return, leaving the field), as one step of
// the field's undo (Ctrl+Z brings the blanks back); while the person types, the text stays as typed.
class XQUITextField : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCommitDelay{300};

    // No label means no label column.
    XQUITextField(std::optional<QString> label, XQBinding<QString> value, XQUITextFieldOptions options = {},
                  QWidget* parent = nullptr);
    // Makes the write still waiting for its pause.
    ~XQUITextField() override;

    // Re-reads the binding: an outside change replaces the local text and drops a pending edit.
    void refresh();
    // Writes the local text now if it differs from the bound value; drops the pending write.
    void commit();
    // Schedules the delayed write of the given text.
    void debounce(const QString& text);

    QString localText() const { return m_localText; }
    // What the field writes of `text`: for a value, without the blanks at its ends.
    QString storedText(const QString& text) const;
    XQUITextFieldKind kind() const { return m_kind; }
    bool isPasswordVisible() const { return m_isPasswordVisible; }
    bool isSecure() const { return m_isSecure; }
    bool isFocused() const { return m_isFocused; }
    bool hasPendingCommit() const { return m_debouncer.isPending(); }
    XQUITextFieldSize sizeVariant() const { return m_size; }

    // Tests shorten the pause; the application keeps the default.
    void setCommitDelay(std::chrono::milliseconds delay) { m_commitDelay = delay; }

    QLineEdit* lineEdit() const { return m_edit; }
    QToolButton* eyeButton() const { return m_eye; }
    XQUILabelColumn* labelColumn() const { return m_labelColumn; }
    QWidget* fieldBox() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setLocalText(const QString& text);
    void toggleVisibility();
    void updateEchoMode();
    // An unfocused secret shown from its first dot (its cursor at the start).
    void showSecretFromStart();
    void setFocused(bool focused);

    std::optional<QString> m_label;
    QString m_placeholder;
    XQBinding<QString> m_value;
    XQUITextFieldSize m_size;
    bool m_isSecure;
    qreal m_labelWidth;
    XQUITextFieldKind m_kind;

    QString m_localText;
    // Whether m_localText holds typing not yet written: only typing is ever written back, never
    // the text shown from the value (which may be older than the value while a refresh waits).
    bool m_edited = false;
    bool m_isPasswordVisible = false;
    bool m_isFocused = false;
    XQUITextFieldDebouncer m_debouncer;
    std::chrono::milliseconds m_commitDelay = kCommitDelay;

    XQUILabelColumn* m_labelColumn = nullptr;
    XQUITextFieldBox* m_box = nullptr;
    QLineEdit* m_edit = nullptr;
    QToolButton* m_eye = nullptr;
};
