#pragma once

#include "XQAppEnvironment.h"
#include "XQBinding.h"

#include <QWidget>
#include <string>
#include <vector>

class QAbstractButton;
class XQSortableList;
class XQWoo;

// The shop list with its header and the "Add Store" button.
class SidebarView : public QWidget {
    Q_OBJECT
public:
    SidebarView(XQAppEnvironment env, XQBinding<bool> showStoreInfo, QWidget* parent = nullptr);

    // Appends a shop named "New Store" (or "New Store 2", 3, ...: the first id no record has),
    // selects it and opens its editor.
    void addStore();
    // The first of "New Store", "New Store 2", "New Store 3", ... that no record has as its id.
    static std::string newStoreName(const std::vector<XQWoo>& list);

    void refresh();
    XQSortableList* list() const { return m_list; }
    QAbstractButton* addButton() const { return m_add; }

private:
    XQAppEnvironment m_env;
    XQBinding<bool> m_showStoreInfo;
    XQSortableList* m_list;
    QAbstractButton* m_add;
};
