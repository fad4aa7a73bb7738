#include "XQUIOneLine.h"

#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QValidator>
#include <algorithm>
#include <optional>
#include <utility>

namespace {

bool breaksLine(QChar c) {
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case u'\t':
    case u'\v':
    case u'\f':
    case 0x0085: // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        return false;
    }
}

// Makes the edit's text go from `before` to its text now in one undo step (with nothing before it
// to undo), the cursor where it is now; signals blocked, as the edit's text ends as it was.
void setAsOneUndoStep(QLineEdit* edit, const QString& before) {
    const QString after = edit->text();
    const int cursor = edit->cursorPosition();
    // Only the part that differs is replaced, so the text around it keeps its place.
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < shorter && before.at(head) == after.at(head))
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && before.at(before.size() - 1 - tail) == after.at(after.size() - 1 - tail))
        ++tail;
    const QSignalBlocker blocker(edit);
    edit->setText(before);
    const int removed = int(before.size() - head - tail);
    if (removed > 0)
        edit->setSelection(int(head), removed);
    else
        edit->setCursorPosition(int(head));
    edit->insert(after.mid(head, after.size() - head - tail));
    // A move of the cursor closes the step, as a paste closes its own: what is typed next is a step
    // of its own.
    if (!after.isEmpty())
        edit->setCursorPosition(edit->cursorPosition() == 0 ? int(after.size()) : 0);
    edit->setCursorPosition(cursor);
}

// The edit's validator: it makes the text one line, then asks the validator the edit had before,
// if any. It knows the text the edit showed last, so that a paste it changed stays one undo step.
class OneLineValidator final : public QValidator {
public:
    OneLineValidator(QValidator* inner, const QString& shown, QObject* parent)
        : QValidator(parent), m_inner(inner), m_shown(shown) {}

    State validate(QString& input, int& pos) const override {
        bool any = false;
        for (QChar c : input)
            any = any || breaksLine(c);
        if (any) {
            QString oneLine;
            oneLine.reserve(input.size());
            int newPos = -1;
            for (int i = 0; i < input.size(); ++i) {
                if (i == pos)
                    newPos = int(oneLine.size());
                if (!breaksLine(input.at(i)))
                    oneLine.append(input.at(i));
                else if (i == 0 || !breaksLine(input.at(i - 1)))
                    oneLine.append(u' ');
            }
            input = oneLine;
            pos = newPos < 0 ? int(oneLine.size()) : newPos;
            // The line edit sets the changed text anew, which checks it once more and empties its
            // undo; a text the person made is then announced (textEdited), and the step restored.
            m_changed = Change{m_shown, input};
        } else if (m_changed && input != m_changed->to) {
            m_changed.reset();
        }
        const State state = m_inner ? m_inner->validate(input, pos) : Acceptable;
        if (state != Invalid)
            m_shown = input;
        return state;
    }

    void fixup(QString& input) const override {
        if (m_inner)
            m_inner->fixup(input);
    }

    // The person's change that the rule changed ends: it becomes one step of the edit's undo.
    void changeEdited(QLineEdit* edit) {
        const std::optional<Change> changed = std::exchange(m_changed, std::nullopt);
        if (!changed || edit->text() != changed->to || edit->isUndoAvailable() ||
            changed->from == changed->to)
            return;
        setAsOneUndoStep(edit, changed->from);
    }

private:
    struct Change {
        QString from;
        QString to;
    };

    QPointer<QValidator> m_inner;
    // The text the edit holds, as this validator last let it through.
    mutable QString m_shown;
    // The last text the rule changed: the text before and the one line it made.
    mutable std::optional<Change> m_changed;
};

} // namespace

QString XQUIOneLine::of(const QString& text) {
    QString input = text;
    int pos = 0;
    OneLineValidator(nullptr, {}, nullptr).validate(input, pos);
    return input;
}

void XQUIOneLine::keep(QLineEdit* edit) {
    if (!edit || dynamic_cast<const OneLineValidator*>(edit->validator()))
        return;
    // The edit's own validator stays its child, so it goes with the edit as before.
    const QValidator* inner = edit->validator();
    auto* rule = new OneLineValidator(const_cast<QValidator*>(inner), edit->text(), edit);
    edit->setValidator(rule);
    // A text the rule changed is set anew, which clears the line edit's own modified flag and its
    // undo: an edit of the person's stays one, and one step of the undo, as without the rule.
    QObject::connect(edit, &QLineEdit::textEdited, rule, [edit, rule] {
        edit->setModified(true);
        rule->changeEdited(edit);
    });
}

void XQUIOneLine::replace(QLineEdit* edit, const QString& text) {
    if (!edit || edit->text() == text)
        return;
    const QString before = edit->text();
    {
        const QSignalBlocker blocker(edit);
        edit->setSelection(0, int(before.size()));
        edit->insert(text);
    }
    // As setText() tells it.
    Q_EMIT edit->textChanged(edit->text());
}
