#pragma once

// The window on a manager of its own, for the window's widget tests.

#include "ShellTestSupport.h"
#include "SidebarView.h"
#include "XQConfig.h"
#include "XQSortableList.h"
#include "XQUITextField.h"
#include "XQWooStoreManagerView.h"
#include "XQWooStoreTitleForListView.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>
#include <vector>

namespace shelltest {

// Replaces the field's text as a user would, key by key.
inline void type(XQUITextField* field, const QString& text) {
    QLineEdit* edit = field->lineEdit();
    edit->selectAll();
    if (!edit->text().isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

class WindowFixture : public ManagerFixture {
protected:
    // The rows' icons go to a disk cache of the test's own, which starts empty. Each test runs
    // in a process of its own, so the shared image cache is made under this folder; so is the
    // record store of the extra product data.
    void SetUp() override {
        ManagerFixture::SetUp();
        ASSERT_TRUE(m_cacheHome.isValid());
        qputenv("XDG_CACHE_HOME", m_cacheHome.path().toUtf8());
        qputenv("XDG_DATA_HOME", m_cacheHome.path().toUtf8());
        qunsetenv("XQ_LEDRA_URL");
    }

    void TearDown() override {
        view.reset();
        ManagerFixture::TearDown();
    }

    // A new manager with these shops (none: the saved list as it is) and its window, shown at
    // `size` when one is given.
    XQWooStoreManagerView& open(std::vector<XQWoo> shops = {}, std::optional<QSize> size = std::nullopt) {
        manager = makeManager();
        if (!shops.empty())
            manager->setWooList(std::move(shops));
        drain();
        view = std::make_unique<XQWooStoreManagerView>(XQAppEnvironment{manager.get(), &config, nullptr, {}});
        if (size)
            view->resize(*size);
        view->show();
        drain();
        return *view;
    }

    XQWooStoreTitleForListView* row(int index) const {
        return qobject_cast<XQWooStoreTitleForListView*>(view->sidebar()->list()->rowWidget(index));
    }

    QString cacheHome() const { return m_cacheHome.path(); }

    XQConfig config{XQConfig::defaultFileName, true};
    std::unique_ptr<XQWooStoreManager> manager;
    std::unique_ptr<XQWooStoreManagerView> view;

private:
    QTemporaryDir m_cacheHome;
};

} // namespace shelltest
