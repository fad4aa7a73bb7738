#pragma once

#include <QDate>
#include <QWidget>
#include <cstddef>

class XQDateField;
class XQWooProductComplementaryDataStore;

// The launch-date row of the product detail: "LAUNCH DATE" and a date field bound to one record
// of the extra data store. Only the user's own change of the date writes it, once (which stamps,
// saves, announces and schedules the upload): a pick in the calendar (today's date included, so
// today can be stored on purpose) or a completed edit of the text (Return or leaving the field
// after changing it) that spells a whole calendar day; text that spells none stores nothing and
// the stored date shows again. The edit also ends (and stores what it spells) when the field goes
// off screen (another tab, the window's close, the quit), when the view goes and when the view
// is moved to another record (another product): what was typed reaches the record it was typed
// for. Showing the stored date, focus, Tab and Return on an unchanged field write nothing; a
// redraw while the user is editing keeps what they typed.
class BQProductMetadataView : public QWidget {
    Q_OBJECT
public:
    // `index` is the position of the product's record in the store's list.
    BQProductMetadataView(XQWooProductComplementaryDataStore* store, size_t index, QWidget* parent = nullptr);
    ~BQProductMetadataView() override;

    // Binds the view to another record; an edit under way ends in the record bound so far.
    void setRecordIndex(size_t index);
    // Ends an edit under way as Return does.
    void commitEdit();
    size_t recordIndex() const { return m_index; }
    XQDateField* picker() const { return m_picker; }
    // Shows the stored date again (today when the record has none or holds a date the field
    // cannot show), without writing it back; an edit under way stays.
    void refresh();

private:
    void entered(const QDate& day);
    // Writes `day` as the launch date, keeping the shown time of day, unless it is the stored day
    // (a pick in the calendar writes even the shown day, so today can be stored on purpose).
    void write(const QDate& day);

    XQWooProductComplementaryDataStore* m_store;
    size_t m_index;
    XQDateField* m_picker;
};
