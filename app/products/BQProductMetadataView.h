#pragma once

#include <QWidget>
#include <cstddef>

class QDateEdit;
class XQWooProductComplementaryDataStore;

// The launch-date row of the product detail: "LAUNCH DATE" and a date picker bound to one record
// of the extra data store. A pick writes the record's launch date once (which stamps, saves,
// announces and schedules the upload); showing the stored date never writes anything.
class BQProductMetadataView : public QWidget {
    Q_OBJECT
public:
    // `index` is the position of the product's record in the store's list.
    BQProductMetadataView(XQWooProductComplementaryDataStore* store, size_t index, QWidget* parent = nullptr);

    void setRecordIndex(size_t index);
    size_t recordIndex() const { return m_index; }
    QDateEdit* picker() const { return m_picker; }
    // Shows the stored date again (today when the record has none), without writing it back.
    void refresh();

private:
    void picked(const QDate& day);

    XQWooProductComplementaryDataStore* m_store;
    size_t m_index;
    QDateEdit* m_picker;
};
