#pragma once

#include <QWidget>

class XQUICapsuleButton;
class XQUIRefreshLabel;

// The bottom bar of the product detail: the "CSV" and "Excel" export buttons (only for a product
// the shop's list holds) at the leading edge, the Refresh button with its spinner at the trailing
// one.
class XQWooProductExportBar : public QWidget {
    Q_OBJECT
public:
    explicit XQWooProductExportBar(QWidget* parent = nullptr);

    void setExportsShown(bool shown);
    void setLoading(bool loading);

    XQUICapsuleButton* csvButton() const { return m_csvButton; }
    XQUICapsuleButton* excelButton() const { return m_excelButton; }
    XQUICapsuleButton* refreshButton() const { return m_refreshButton; }
    QWidget* refreshSpinner() const;

signals:
    void csvRequested();
    void excelRequested();
    void refreshRequested();

private:
    XQUICapsuleButton* m_csvButton = nullptr;
    XQUICapsuleButton* m_excelButton = nullptr;
    XQUICapsuleButton* m_refreshButton = nullptr;
    XQUIRefreshLabel* m_refreshLabel = nullptr;
};
