#include "XQUIOneLine.h"

#include <QLineEdit>
#include <QPointer>
#include <QValidator>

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

// The edit's validator: it makes the text one line, then asks the validator the edit had before,
// if any.
class OneLineValidator final : public QValidator {
public:
    OneLineValidator(QValidator* inner, QObject* parent) : QValidator(parent), m_inner(inner) {}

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
        }
        return m_inner ? m_inner->validate(input, pos) : Acceptable;
    }

    void fixup(QString& input) const override {
        if (m_inner)
            m_inner->fixup(input);
    }

private:
    QPointer<QValidator> m_inner;
};

} // namespace

QString XQUIOneLine::of(const QString& text) {
    QString input = text;
    int pos = 0;
    OneLineValidator(nullptr, nullptr).validate(input, pos);
    return input;
}

void XQUIOneLine::keep(QLineEdit* edit) {
    if (!edit || dynamic_cast<const OneLineValidator*>(edit->validator()))
        return;
    // The edit's own validator stays its child, so it goes with the edit as before.
    const QValidator* inner = edit->validator();
    edit->setValidator(new OneLineValidator(const_cast<QValidator*>(inner), edit));
    // A text the rule changed is set anew, which clears the line edit's own modified flag: an edit
    // of the person's stays one, as without the rule.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit] { edit->setModified(true); });
}
