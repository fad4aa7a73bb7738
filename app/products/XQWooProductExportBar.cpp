/*
 * Builds a row of three small gray buttons whose clicks only emit signals, so exporting and
 * reloading are left to whatever is connected to them. The owner steers the row back through
 * setters for the export buttons and the loading state.
 */
#include "XQWooProductExportBar.h"

#include "XQUICapsuleButton.h"
#include "XQUIRefreshLabel.h"
#include "XQUISpinner.h"

#include <QHBoxLayout>

XQWooProductExportBar::XQWooProductExportBar(QWidget* parent) : QWidget(parent) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    m_csvButton = new XQUICapsuleButton(
        QStringLiteral("CSV"), QStringLiteral("doc.text"), XQUICapsuleButtonStyle::gray(),
        XQUICapsuleButtonSize::small, [this] { emit csvRequested(); }, this);
    line->addWidget(m_csvButton);
    m_excelButton = new XQUICapsuleButton(
        QStringLiteral("Excel"), QStringLiteral("tablecells"), XQUICapsuleButtonStyle::gray(),
        XQUICapsuleButtonSize::small, [this] { emit excelRequested(); }, this);
    line->addWidget(m_excelButton);
    // Takes up the spare width, so Refresh stays at the trailing edge even while both export
    // buttons are hidden.
    line->addStretch(1);
    // Kept as a member because setLoading and refreshSpinner go through the label, not the button.
    m_refreshLabel = new XQUIRefreshLabel(QStringLiteral("Refresh"));
    m_refreshButton = new XQUICapsuleButton(
        XQUICapsuleButtonStyle::gray(), XQUICapsuleButtonSize::small, [this] { emit refreshRequested(); },
        m_refreshLabel, this);
    line->addWidget(m_refreshButton);
}

void XQWooProductExportBar::setExportsShown(bool shown) {
    m_csvButton->setVisible(shown);
    m_excelButton->setVisible(shown);
}

void XQWooProductExportBar::setLoading(bool loading) {
    m_refreshLabel->setLoading(loading);
}

QWidget* XQWooProductExportBar::refreshSpinner() const {
    return m_refreshLabel->spinner();
}
