#pragma once

#include <QWidget>

class QLabel;

// A pane that says there is nothing to show yet: a symbol, a title and a line of explanation,
// centred. Used where a list is empty or nothing is selected.
class XQUIContentUnavailable : public QWidget {
    Q_OBJECT
public:
    XQUIContentUnavailable(const QString& title, const QString& systemImage, const QString& description,
                           QWidget* parent = nullptr);

    QString title() const;
    QString description() const;

private:
    QLabel* m_title;
    QLabel* m_description;
};
