#pragma once

#include <QWidget>
#include <memory>
#include <string>

struct XQWooOrder;

class QPlainTextEdit;
class XQUICopiedBadge;
class XQUICapsuleButton;

// One order's HTML snippet: a header with "Copy HTML" and its "Copied!" badge, and the snippet
// as selectable monospaced plain text.
class XQWOrderHTMLDetailView : public QWidget {
    Q_OBJECT
public:
    explicit XQWOrderHTMLDetailView(const XQWooOrder& order, QWidget* parent = nullptr);
    ~XQWOrderHTMLDetailView() override;

    const XQWooOrder& order() const { return *m_order; }
    std::string generateHTML() const;
    // Puts the snippet on the clipboard as plain text and shows the badge.
    void copy();

    XQUICopiedBadge* badge() const { return m_badge; }
    XQUICapsuleButton* copyButton() const { return m_copy; }
    QPlainTextEdit* snippetView() const { return m_text; }

private:
    std::unique_ptr<XQWooOrder> m_order;
    XQUICopiedBadge* m_badge;
    XQUICapsuleButton* m_copy;
    QPlainTextEdit* m_text;
};
