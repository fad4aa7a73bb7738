#pragma once

#include "XQUIWholeText.h"

#include <QDate>
#include <QFont>
#include <QWidget>
#include <optional>

class QCalendarWidget;
class QLineEdit;
class QStyle;

// A date field that looks like a date edit with a calendar pop-up, but whose text is simply what
// the user types. The first digit of an edit starts a new date wherever the cursor or the
// selection stands (the shown text goes); separators ("/", ".", "-", a blank) are taken as typed.
// Only when the edit ends (Return, the focus leaving the field for another of the window's
// controls, the field going off screen with its screen or window, or the field's own end) is the
// whole text read as day/month/year (a one-digit day or month is fine, the year has four digits;
// eight digits in a row read as ddMMyyyy): a whole calendar day within the field's range is
// announced by entered(), anything else by entered() with an invalid date, and the field then
// shows its date again. Escape drops the edit. Up and Down step the day, month or year under the
// cursor, an edit ended like a typed one. Alt+Down, F4 or a click on the arrow open the calendar,
// where a day clicked or chosen with Return is announced by picked().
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
    // it goes: whoever hears entered() and goes first ends the edit before it stops listening.
    void commitEdit();
    QDate minimumDate() const;
    QDate maximumDate() const;

    QLineEdit* lineEdit() const { return m_edit; }
    QCalendarWidget* calendarWidget() const { return m_calendar; }
    void showCalendar();

    // The date `text` spells as the field reads it; an invalid date when it spells none.
    static QDate parse(const QString& text);
    static QString format(const QDate& date);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Where the text is drawn, in the field's coordinates, and the width the widest date of the
    // field's format needs in its font.
    QRect textRect() const;
    int textWidthNeeded() const;
    // The room the field's line edit keeps between its contents' edge and its text, on either side,
    // as the line edit itself places its cursor.
    int textSideMargin() const;
    // The date, never cut.
    QList<XQUIDrawnText> wholeTexts() const override;

signals:
    // An edit ended: the whole text as a date, or an invalid date when it was no date of the range.
    void entered(QDate date);
    // A day chosen in the calendar.
    void picked(QDate date);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class XQDateFieldPopup;
    void finishEdit();
    void dropEdit();
    void step(int steps);
    void layoutEdit();
    QRect arrowRect() const;

    QLineEdit* m_edit;
    QWidget* m_popup;
    QCalendarWidget* m_calendar;
    QDate m_date;
    // The text is the user's own typing: further digits go where the cursor stands.
    bool m_typed = false;
    // The text differs from the shown date by the user's doing and waits for the edit's end.
    bool m_pending = false;
    bool m_hoverArrow = false;
    struct SideMargin {
        QFont font;
        const QStyle* style;
        int pixels;
    };
    mutable std::optional<SideMargin> m_sideMargin;
};
