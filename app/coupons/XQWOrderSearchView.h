#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QListWidget;
class QProgressBar;
class QStackedLayout;
class XQUICopiedBadge;
class XQUICapsuleButton;
class XQUIContentUnavailable;
class XQUITextField;
class XQWOrderSearchManager;
class XQWooStore;
struct XQWooOrder;

// One row of the result list: "Order #<id>", the creation day and the total. Its texts are in
// the primary, secondary and accent colours; on the selected row, which the list fills with the
// accent, they are drawn in the colour made for text on the accent.
class XQWOrderSearchResultRow : public QWidget {
    Q_OBJECT
public:
    explicit XQWOrderSearchResultRow(const XQWooOrder& order, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    QLabel* titleLabel() const { return m_title; }
    QLabel* dayLabel() const { return m_day; }
    QLabel* totalLabel() const { return m_total; }

private:
    void applyColors();

    bool m_selected = false;
    QLabel* m_title = nullptr;
    QLabel* m_day = nullptr;
    QLabel* m_total = nullptr;
};

// The customer lookup: an e-mail address, the customer's orders in the current shop, the
// selected order's HTML snippet, and copies of all orders as HTML or as formatted text.
class XQWOrderSearchView : public QWidget {
    Q_OBJECT
public:
    // The screen searches the shop `wooStore` holds when a search starts. It owns its manager
    // unless one is handed in (tests).
    explicit XQWOrderSearchView(std::shared_ptr<XQWooStore> wooStore,
                                XQWOrderSearchManager* manager = nullptr, QWidget* parent = nullptr);

    // The width of the e-mail field's text box: a long address shows whole.
    static constexpr int emailWidth = 300;
    // What the text box keeps in the narrowest window.
    static constexpr int emailMinimumWidth = 120;

    XQWOrderSearchManager* searchManager() const { return m_manager; }
    QString emailQuery() const { return m_emailQuery; }
    std::optional<int64_t> selectedOrderId() const { return m_selectedOrderId; }

    void performSearch();
    void copyAllAsHTML();
    void copyAllAsRichText();
    std::string combinedHTML() const;

    XQUITextField* emailField() const { return m_field; }
    XQUICapsuleButton* searchButton() const { return m_searchButton; }
    XQUICapsuleButton* copyHTMLButton() const { return m_copyHTML; }
    XQUICapsuleButton* copyRichTextButton() const { return m_copyRich; }
    QLabel* errorLabel() const { return m_error; }
    QProgressBar* progress() const { return m_progress; }
    XQUICopiedBadge* badge() const { return m_badge; }
    QListWidget* resultList() const { return m_list; }
    XQUIContentUnavailable* noResults() const { return m_noResults; }
    // The detail pane's current widget: the order's snippet view or the "Select an Order" pane.
    QWidget* detail() const { return m_detail; }

private:
    void refresh();
    void rebuildList();
    void refreshDetail();
    void select(std::optional<int64_t> id);
    void showSelection();

    std::shared_ptr<XQWooStore> m_wooStore;
    XQWOrderSearchManager* m_manager;
    QString m_emailQuery;
    std::optional<int64_t> m_selectedOrderId;
    std::optional<int64_t> m_shownOrderId;
    bool m_rebuilding = false;

    XQUITextField* m_field = nullptr;
    XQUICapsuleButton* m_searchButton = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_error = nullptr;
    XQUICopiedBadge* m_badge = nullptr;
    QListWidget* m_list = nullptr;
    XQUIContentUnavailable* m_noResults = nullptr;
    XQUICapsuleButton* m_copyHTML = nullptr;
    XQUICapsuleButton* m_copyRich = nullptr;
    QWidget* m_detailHost = nullptr;
    QWidget* m_detail = nullptr;
};
