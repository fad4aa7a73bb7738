#pragma once

#include <QObject>
#include <QString>

// The view kit's configuration object. The application makes one at start-up and hands it to
// its screens; it keeps its two values and nothing reads them yet.
class XQConfig : public QObject {
    Q_OBJECT
public:
    static const QString defaultFileName;

    XQConfig(QString configFileName, bool debug, QObject* parent = nullptr);

    const QString& configFileName() const { return m_configFileName; }
    bool debug() const { return m_debug; }

signals:
    void objectWillChange();

private:
    QString m_configFileName;
    bool m_debug;
};
