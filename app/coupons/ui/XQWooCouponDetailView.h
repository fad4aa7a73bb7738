#pragma once

#include "XQWooCoupon.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

class QGridLayout;
class QLabel;
class QMessageBox;
class QScrollArea;
class QVBoxLayout;
class XQUICapsuleButton;
class XQUICopiedBadge;
class XQWooCouponEditorView;
class XQWooCouponStore;
class XQWooStore;

// One coupon in the coupons screen's detail pane: the code (a click copies it), amount and
// type, the description and the groups "Details", "Usage" and "Restrictions"; "Edit" opens the
// editor sheet, "Delete" asks and then has the store delete the coupon. The screen keeps one
// view and hands it the selected coupon's current value whenever its list changes.
class XQWooCouponDetailView : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCopiedFeedback{2000};

    XQWooCouponDetailView(std::shared_ptr<XQWooCouponStore> couponStore, std::shared_ptr<XQWooStore> wooStore,
                          XQWooCoupon coupon, QWidget* parent = nullptr);

    const XQWooCoupon& coupon() const { return m_coupon; }
    void setCoupon(XQWooCoupon coupon);

    QString amountText() const;
    // Puts the code on the clipboard and shows "Copied!" for a while.
    void copyCode();
    // Opens the editor sheet on this coupon, and the delete confirmation.
    void edit();
    void askToDelete();

    // The rows of the three groups as shown: (label, value) in order; several product names
    // are joined by a line break.
    std::vector<std::pair<QString, QString>> rows() const;

    // For tests and the gallery.
    QLabel* codeLabel() const { return m_code; }
    QLabel* descriptionLabel() const { return m_description; }
    QLabel* amountLabel() const { return m_amount; }
    QLabel* typeLabel() const { return m_type; }
    XQUICopiedBadge* copiedBadge() const { return m_badge; }
    bool showingCopiedFeedback() const { return m_showingCopiedFeedback; }
    XQUICapsuleButton* editButton() const { return m_editButton; }
    XQUICapsuleButton* deleteButton() const { return m_deleteButton; }
    XQWooCouponEditorView* editor() const;
    QMessageBox* deleteConfirmation() const;
    void setCopiedFeedbackDuration(std::chrono::milliseconds duration) { m_feedbackDuration = duration; }

private:
    void refresh();
    void rebuildGroups();
    void setShowingCopiedFeedback(bool show);

    std::shared_ptr<XQWooCouponStore> m_couponStore;
    std::shared_ptr<XQWooStore> m_wooStore;
    XQWooCoupon m_coupon;
    bool m_showingCopiedFeedback = false;
    std::chrono::milliseconds m_feedbackDuration = kCopiedFeedback;

    XQUICapsuleButton* m_editButton = nullptr;
    XQUICapsuleButton* m_deleteButton = nullptr;
    QLabel* m_code = nullptr;
    XQUICopiedBadge* m_badge = nullptr;
    QLabel* m_description = nullptr;
    QLabel* m_amount = nullptr;
    QLabel* m_type = nullptr;
    QWidget* m_groups = nullptr;
    QScrollArea* m_scroll = nullptr;
    QGridLayout* m_groupsLayout = nullptr;
    std::vector<std::pair<QString, QString>> m_rows;
    QPointer<XQWooCouponEditorView> m_editor;
    QPointer<QMessageBox> m_confirmation;
};
