#pragma once

#include "XQBinding.h"
#include "XQUIWholeText.h"

#include <QDate>
#include <QFont>
#include <QLocale>
#include <QWidget>
#include <functional>
#include <optional>

class QCalendarWidget;
class QLineEdit;
class QStyle;
class XQUICaptionMessage;

// The one date field of the application (the launch date, the coupon's expiry): it looks like a
// date edit with a calendar pop-up, but its text is simply what the user types.
//
// It shows a date in the order and with the separators of its locale's short form, the year always
// with four digits (en_US 12/16/2026, de_DE 16.12.2026, it_IT and fr_FR 16/12/2026; the C locale,
// which is no person's, 16/12/2026). The first digit or letter of an edit starts a new date wherever
// the cursor or the selection stands (the shown text goes); separators and blanks are taken as
// typed. Only when the edit ends (Return, the focus leaving the field for another of the window's
// controls, the field going off screen with its screen or window, or the field's own end) is the
// whole text read (read()): a whole calendar day within the field's range is announced by
// entered(); anything else by entered() with an invalid date and refusalChanged() with the reason,
// and the field then shows its date again. Escape drops the edit. Up and Down step the day, month
// or year under the cursor, an edit ended like a typed one. Alt+Down, F4 or a click on the arrow
// (from its left edge to the box's right edge, at any height) open the calendar (its month and
// day names in the program's words, `xq::wordsLocale`, its week as the locale's), where a day
// clicked or chosen with Return is announced by picked(); a digit typed over the calendar closes it
// and starts a new date in the field. The wheel never changes the date (the form around scrolls).
// setDate() only shows a date: nothing the field is given is announced.
//
// The field is as wide as the widest date needs in its font, with the style's frame and arrow.
class XQDateField : public QWidget, public XQUIWholeTexts {
    Q_OBJECT
public:
    explicit XQDateField(QWidget* parent = nullptr);
    ~XQDateField() override;

    // The date shown when no edit is under way.
    QDate date() const { return m_date; }
    // Shows `date` (clamped to the range), dropping an edit under way.
    void setDate(const QDate& date);
    // The user has changed the text and not yet ended the edit.
    bool isEditing() const { return m_pending; }
    // Ends an edit under way as Return does (announcing it with entered()); nothing without one.
    // The field does so itself when it is hidden (not when its window is only minimised) and when
    // it goes.
    void commitEdit();
    // Hands what the person enters and picks (entered(), picked()) to the screen or sheet that
    // holds the field, for as long as that owner is whole (XQOwnerGuard, XQBinding.h): Qt hides
    // and deletes the field after the owner's own destructor has run, and the edit the field ends
    // then never reaches the owner's members that are gone. An owner that keeps what was typed
    // when it goes calls commitEdit() in its own destructor.
    using Announcement = std::function<void(const QDate&)>;
    template <class Owner> void announceTo(Owner* owner, Announcement onEntered, Announcement onPicked) {
        listen(XQOwnerGuard(owner), owner, std::move(onEntered), std::move(onPicked));
    }
    QDate minimumDate() const;
    QDate maximumDate() const;

    QLineEdit* lineEdit() const { return m_edit; }
    QCalendarWidget* calendarWidget() const { return m_calendar; }
    void showCalendar();

    // The date as the field shows it in `locale` (xq::shownDate, XQTypedDate.h, where the reading
    // of a typed text is too).
    static QString format(const QDate& date, const QLocale& locale = QLocale());

    // Why the text of the last edit was no date; empty once the text is edited again or a date
    // is entered or picked.
    QString refusal() const { return m_refusal; }
    void clearRefusal();
    // A line for under the field that tells its refusals, in red (hidden while there is none).
    XQUICaptionMessage* makeRefusalLine(QWidget* parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Where the text is drawn, in the field's coordinates, and the width the widest date of the
    // field's format needs in its font.
    QRect textRect() const;
    int textWidthNeeded() const;
    // The room the field's line edit keeps between its contents' edge and its text, on either side,
    // as the line edit itself places its cursor.
    int textSideMargin() const;
    // The arrow as the field draws it (that of an editable combo box), in its coordinates.
    QRect arrowRect() const;
    // The date, never cut.
    QList<XQUIDrawnText> wholeTexts() const override;

signals:
    // An edit ended: the whole text as a date, or an invalid date when it was no date of the range.
    void entered(QDate date);
    // A day chosen in the calendar.
    void picked(QDate date);
    // The reason the last edit's text was refused, or an empty text once it no longer applies.
    void refusalChanged(const QString& reason);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class XQDateFieldPopup;
    void listen(const XQOwnerGuard& guard, QObject* owner, Announcement onEntered, Announcement onPicked);
    void finishEdit();
    void dropEdit();
    void step(int steps);
    void layoutEdit();
    // The calendar in the program's words and the field's locale's week.
    void speakProgramWords();
    void setRefusal(const QString& reason);

    QLineEdit* m_edit;
    QWidget* m_popup;
    QCalendarWidget* m_calendar;
    QDate m_date;
    // The text is the user's own typing: further digits go where the cursor stands.
    bool m_typed = false;
    // The text differs from the shown date by the user's doing and waits for the edit's end.
    bool m_pending = false;
    bool m_hoverArrow = false;
    QString m_refusal;
    struct SideMargin {
        QFont font;
        const QStyle* style;
        int pixels;
    };
    mutable std::optional<SideMargin> m_sideMargin;
};
