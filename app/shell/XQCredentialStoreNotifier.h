#pragma once

#include <QObject>

namespace xq {

// The credential store's one signal, apart from the store itself: the keyring's store is made free
// of Qt's keywords (its GLib headers use the names Qt defines as macros).
class XQCredentialStoreNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // The store's availability changed, or the writes handed over so far have been made. Emitted
    // from the store's thread with no lock held; connect with a context object on the receiver's
    // thread (queued there).
    void changed();
};

} // namespace xq
