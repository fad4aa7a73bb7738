#include "XQUIQuestion.h"

#include "XQUISheetFocus.h"
#include "XQUIWrappedLabel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <algorithm>

namespace {

// The widest line the screen under the box leaves for a message.
int roomOnScreen(const QMessageBox* box, const QFont& font) {
    const QWidget* over = box->parentWidget() ? box->parentWidget()->window() : box;
    const QScreen* screen = over->screen() ? over->screen() : QGuiApplication::primaryScreen();
    const int characters = QFontMetrics(font).averageCharWidth() * 70;
    if (!screen)
        return characters;
    // The icon, the margins and the frame take the rest.
    return std::max(1, std::min(characters, screen->availableGeometry().width() * 3 / 4));
}

// The label Qt keeps a message in, when it holds one.
QLabel* boxLabel(const QMessageBox* box, const char* name) {
    auto* label = box->findChild<QLabel*>(QString::fromLatin1(name));
    return label && !label->text().isEmpty() ? label : nullptr;
}

QString standInName(const char* name) {
    return QString::fromLatin1(name) + QStringLiteral("_wrapped");
}

// The label that shows a message: Qt's own, or the wrapped label standing in its place.
QLabel* messageLabel(const QMessageBox* box, const char* name) {
    auto* standIn = box->findChild<XQUIWrappedLabel*>(standInName(name), Qt::FindDirectChildrenOnly);
    if (standIn && !standIn->isHidden())
        return standIn;
    return boxLabel(box, name);
}

// The widest run of `text` without a blank, in `font`.
int widestWord(const QString& text, const QFont& font) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QFontMetrics fm(font);
    int widest = 0;
    for (const QString& word : text.split(blanks, Qt::SkipEmptyParts))
        widest = std::max(widest, fm.horizontalAdvance(word));
    return widest;
}

// A message with a word wider than a line (a long code, an address, a path) is shown by a wrapped
// label in the place of Qt's, which breaks such a word anywhere: Qt's label would draw it on one
// line cut at the box's edge. Qt's label keeps the text (the box's text() reads it).
QLabel* showWhole(QMessageBox* box, const char* name, int room) {
    QLabel* label = boxLabel(box, name);
    auto* standIn = box->findChild<XQUIWrappedLabel*>(standInName(name), Qt::FindDirectChildrenOnly);
    const bool breaksWords = label && widestWord(label->text(), label->font()) > room;
    if (!breaksWords) {
        if (standIn && !standIn->isHidden()) {
            standIn->hide();
            if (label)
                label->show();
        }
        return label;
    }
    if (!standIn) {
        standIn = new XQUIWrappedLabel(QString(), box);
        standIn->setObjectName(standInName(name));
    }
    standIn->setText(label->text());
    standIn->setFont(label->font());
    standIn->setAlignment(label->alignment());
    // The box lays out anew when its texts change: the stand-in takes its label's place each time.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()); grid && grid->indexOf(standIn) < 0) {
        const int at = grid->indexOf(label);
        if (at >= 0) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(at, &row, &column, &rows, &columns);
            grid->addWidget(standIn, row, column, rows, columns);
        }
    }
    label->hide();
    standIn->show();
    return standIn;
}

// Each message at least as wide as its widest word group.
void fitMessage(QMessageBox* box) {
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        const QLabel* found = boxLabel(box, name);
        if (!found)
            continue;
        const int room = roomOnScreen(box, found->font());
        if (QLabel* label = showWhole(box, name, room))
            label->setMinimumWidth(XQUIQuestion::widestWordGroup(label->text(), label->font(), room));
    }
}

class Fitter : public QObject {
public:
    explicit Fitter(QMessageBox* box) : QObject(box) { setObjectName(QStringLiteral("xqQuestionFit")); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (!box || m_sizing || (event->type() != QEvent::Show && event->type() != QEvent::FontChange))
            return QObject::eventFilter(watched, event);
        // The box sizes itself by its labels' least widths as it shows or takes a font; the title
        // then widens the message as far as it needs, and the box sizes itself once more.
        m_sizing = true;
        fitMessage(box);
        static_cast<QObject*>(box)->event(event);
        QLabel* message = messageLabel(box, "qt_msgbox_informativelabel");
        if (!message)
            message = messageLabel(box, "qt_msgbox_label");
        // The box's layout may give the message less than all it was given more: a few rounds.
        for (int round = 0; message && round < 4; ++round) {
            const int shortBy = XQUIQuestion::titleWidth(box) - box->width();
            if (shortBy <= 0)
                break;
            message->setMinimumWidth(message->minimumWidth() + shortBy);
            QEvent resize(QEvent::FontChange);
            QCoreApplication::sendEvent(box, &resize);
        }
        m_sizing = false;
        return true;
    }

private:
    bool m_sizing = false;
};

} // namespace

namespace XQUIQuestion {

void fit(QMessageBox* box) {
    if (!box || box->findChild<QObject*>(QStringLiteral("xqQuestionFit"), Qt::FindDirectChildrenOnly))
        return;
    box->installEventFilter(new Fitter(box));
    // The sizing takes the box's showing for itself: a box that takes the keyboard as it shows
    // sees it first.
    XQUISheetFocus::seeShowingFirst(box);
}

int titleWidth(const QMessageBox* box) {
    QString title = box->windowTitle();
    // The platform adds the program's name (X11: "<title> — <name>").
    const QString program = QGuiApplication::applicationDisplayName();
    if (!program.isEmpty() && !title.endsWith(program))
        title += (title.isEmpty() ? QString() : QStringLiteral(" \u2014 ")) + program;
    // Title bars draw in bold, beside an icon and three buttons about as wide as the bar is high.
    QFont font = box->font();
    font.setBold(true);
    const QFontMetrics fm(font);
    return fm.horizontalAdvance(title) + 5 * fm.height();
}

int widestWordGroup(const QString& text, const QFont& font, int most) {
    static const QRegularExpression groupEnd(QStringLiteral("(?<=[.?!:;])\\s+|\\n"));
    const QFontMetrics fm(font);
    int widest = 0;
    for (const QString& group : text.split(groupEnd, Qt::SkipEmptyParts))
        widest = std::max(widest, fm.horizontalAdvance(group.trimmed()));
    // A label lays its text out a little inside its edge.
    return std::min(widest + fm.averageCharWidth(), most);
}

} // namespace XQUIQuestion
