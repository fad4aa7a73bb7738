#pragma once

#include "XQUISheet.h"
#include "XQWoo.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class XQUICapsuleButton;
class XQUITextField;
class XQWooStoreManager;

// The sheet's header: a gear badge, "Store Configuration" and its subtitle.
class StoreInfoHeaderView : public QWidget {
    Q_OBJECT
public:
    explicit StoreInfoHeaderView(QWidget* parent = nullptr);
};

// The sheet that edits one shop record. It keeps no copy: every field reads the record with its
// id from the store manager and writes each committed change straight back through
// updateStore(), which saves it. Edits of a record the list no longer holds are dropped.
// It opens with the title's text selected and focused, so typing replaces it. A keyring not opened
// in the run is asked once more as it opens; its fields take typing once the keyring answered.
// The sheet is one edit of the record for the store manager: from its opening to its closing
// (once its fields have committed what they hold) the shop's stores wait for the record to stand.
// The secret and the password typed stay in the sheet until it is closed (Done, Return, Escape,
// its end): they never reach the credential store half-typed, and a keyring's prompt (an unlock,
// a new keyring's password) never comes up over a field being typed in. Nor does a changed address
// or key: the shop's secrets move to them when the sheet is closed, not at each field's pause.
class XQWooStoreInfoView : public XQUISheet {
    Q_OBJECT
public:
    XQWooStoreInfoView(XQWooStoreManager* storeManager, std::string id, QWidget* parent = nullptr);
    ~XQWooStoreInfoView() override;

    const std::string& id() const { return m_id; }
    // The record being edited, or a fresh placeholder when the list has none with the id.
    XQWoo woo() const;
    void setWoo(const XQWoo& woo);

    // The fields in form order: title, server URL, key, secret, WordPress user, password.
    const std::vector<XQUITextField*>& fields() const { return m_fields; }
    XQUICapsuleButton* doneButton() const { return m_done; }
    // The line above "Done".
    QWidget* doneDivider() const { return m_divider; }
    // The sections and the shop's id, which scroll on a screen too low for them.
    QScrollArea* formArea() const { return m_form; }
    // Under the keys, shown when no keyring keeps them (none answered, or it refused a secret).
    QLabel* keysNotice() const { return m_keysNotice; }
    // What the notice under the keys says (nothing while a keyring keeps them): that the keys typed
    // are kept for this run only, or in the shop list file where the shop's were already.
    static QString keysNoticeText(const XQWooStoreManager& manager, const std::string& id);

    // Closing hides the fields, which commit their pending text; the secrets typed go to the
    // record; then the edit ends.
    void done(int result) override;
    // Whether the sheet holds a secret or password typed and not yet handed to the record (what
    // its fields are still waiting to write included).
    bool holdsTypedSecrets();
    // The secrets typed go to the record (and the credential store) now; a keyring not opened in
    // the run is asked once more first.
    void handOverSecrets();

protected:
    // Return is the keyboard's way to "Done"; a field commits its text before the sheet sees it.
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The form's parts, made in form order: the six fields, the sections that hold them with the
    // keyring's notice and the shop's id, the button row; then the sheet's least size.
    using Read = std::function<QString(const XQWoo&)>;
    using Write = std::function<void(XQWoo&, const QString&)>;
    XQUITextField* makeField(const QString& label, bool secure, Read read, Write write);
    void makeFields();
    QWidget* buildForm();
    void buildButtons();
    void fitToContents(QWidget* form);

    void refreshFields();
    // The fields take typing unless the keyring is being asked once more (its prompt may be up).
    void followKeyring();
    void focusTitle();
    void refreshKeysNotice();
    // Shows the message in the notice (hidden when empty); the sheet grows or shrinks by its lines.
    void showNotice(QLabel* notice, const QString& text);
    // The least height: the whole form, with the keyring's notice while it shows.
    void fitLeastHeight();
    void endEditing();

    XQWooStoreManager* m_storeManager;
    std::string m_id;
    QPointer<XQWooStoreManager> m_editedIn;
    std::vector<XQUITextField*> m_fields;
    // The bound text each field showed at its last refresh: only a field whose record value
    // changed since is refreshed, so a pending edit in another field survives.
    std::vector<QString> m_shown;
    std::vector<std::function<QString()>> m_readers;
    // The secrets typed and not yet handed over, by field.
    struct TypedSecret {
        QString text;
        std::function<void(XQWoo&, const QString&)> write;
    };
    std::map<size_t, TypedSecret> m_typedSecrets;
    XQUICapsuleButton* m_done = nullptr;
    QScrollArea* m_form = nullptr;
    QWidget* m_divider = nullptr;
    QLabel* m_keysNotice = nullptr;
    // The fields take typing.
    bool m_live = true;
};
