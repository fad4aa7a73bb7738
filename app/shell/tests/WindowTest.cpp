#include "ShellTestSupport.h"

#include "XQConfig.h"
#include "XQSortableList.h"
#include "XQUICapsuleButton.h"
#include "XQUITextField.h"
#include "XQWooStoreInfoView.h"
#include "XQWooStoreManagerView.h"
#include "XQWooStoreTitleForListView.h"
#include "XQWooTestApp.h"

#include <QMainWindow>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QSignalSpy>
#include <QTest>

using namespace shelltest;

namespace {

// Replaces the field's text as a user would, key by key.
void type(XQUITextField* field, const QString& text) {
    QLineEdit* edit = field->lineEdit();
    edit->selectAll();
    if (!edit->text().isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

class WindowTest : public ManagerFixture {
protected:
    void TearDown() override {
        view.reset();
        ManagerFixture::TearDown();
    }

    XQWooStoreManagerView& open(std::vector<XQWoo> shops = {}) {
        manager = makeManager();
        if (!shops.empty())
            manager->setWooList(std::move(shops));
        drain();
        view = std::make_unique<XQWooStoreManagerView>(XQAppEnvironment{manager.get(), &config, nullptr, {}});
        view->show();
        drain();
        return *view;
    }

    XQWooStoreTitleForListView* row(int index) const {
        return qobject_cast<XQWooStoreTitleForListView*>(view->sidebar()->list()->rowWidget(index));
    }

    std::vector<std::string> ids() const {
        std::vector<std::string> result;
        for (const auto& woo : manager->wooList())
            result.push_back(woo.id);
        return result;
    }

    XQConfig config{XQConfig::defaultFileName, true};
    std::unique_ptr<XQWooStoreManager> manager;
    std::unique_ptr<XQWooStoreManagerView> view;
};

TEST_F(WindowTest, WithNoCurrentShopTheDetailPaneShowsTheEmptyState) {
    auto& window = open({shop("a", "Shop A")});
    ASSERT_TRUE(window.detail()->showsEmptyState());
    EXPECT_EQ(window.detail()->emptyState()->titleLabel()->text(), QStringLiteral("No Store Selected"));
    EXPECT_EQ(window.detail()->emptyState()->messageLabel()->text(),
              QStringLiteral("Select a store from the sidebar or add a new one to start managing your WooCommerce "
                             "business."));
    EXPECT_FALSE(window.detail()->toolbar()->isVisible());
}

TEST_F(WindowTest, TheWindowAndTheSidebarKeepTheirSizeLimits) {
    auto& window = open({shop("a", "Shop A")});
    EXPECT_EQ(window.minimumSize(), QSize(1000, 600));
    window.resize(400, 300);
    drain();
    EXPECT_GE(window.width(), 1000);
    EXPECT_GE(window.height(), 600);

    window.resize(1400, 800);
    drain();
    window.splitter()->setSizes({100, 1300});
    EXPECT_EQ(window.sidebar()->width(), 250);
    window.splitter()->setSizes({900, 500});
    EXPECT_EQ(window.sidebar()->width(), 350);
}

TEST_F(WindowTest, ARestartShowsTheSavedShopsAndMarksTheSavedSelectionWithNoShopCurrent) {
    {
        auto first = makeManager();
        first->setWooList({shop("a", "Shop A"), shop("b", "Shop B"), shop("c", "Shop C")});
        first->setCurrentStoreId("b");
        drain();
    }
    const size_t madeBefore = factory->wooRecords.size();
    open();
    ASSERT_EQ(view->sidebar()->list()->count(), 3);
    EXPECT_EQ(row(0)->titleLabel()->text(), QStringLiteral("Shop A"));
    EXPECT_FALSE(row(0)->isSelected());
    EXPECT_TRUE(row(1)->isSelected());
    EXPECT_TRUE(view->detail()->showsEmptyState());
    EXPECT_EQ(factory->wooRecords.size(), madeBefore);
}

TEST_F(WindowTest, AddStoreNamesByIdsOnlyMakesTheShopCurrentAndOpensTheEditor) {
    open();
    QTest::mouseClick(view->sidebar()->addButton(), Qt::LeftButton);
    drain();
    EXPECT_EQ(ids(), std::vector<std::string>{"New Store"});
    EXPECT_EQ(manager->wooList()[0].title, "New Store");
    EXPECT_EQ(manager->currentStoreId(), std::optional<std::string>("New Store"));
    ASSERT_NE(manager->currentWooStore(), nullptr);
    EXPECT_TRUE(view->showStoreInfo());
    ASSERT_NE(view->storeInfoSheet(), nullptr);
    EXPECT_EQ(view->storeInfoSheet()->id(), "New Store");
    view->storeInfoSheet()->doneButton()->click();
    drain();
    EXPECT_FALSE(view->showStoreInfo());

    view->sidebar()->addStore();
    view->setShowStoreInfo(false);
    // Renaming the first shop frees no name: only ids count.
    XQWoo renamed = manager->wooList()[0];
    renamed.title = "Renamed";
    manager->updateStore(renamed);
    view->sidebar()->addStore();
    view->setShowStoreInfo(false);
    drain();
    EXPECT_EQ(ids(), (std::vector<std::string>{"New Store", "New Store 2", "New Store 3"}));
    EXPECT_FALSE(view->detail()->showsEmptyState());
    EXPECT_EQ(view->sidebar()->list()->count(), 3);
}

TEST_F(WindowTest, TheSelectedTabStaysWhenAnotherShopIsSelected) {
    open({shop("a", "Shop A"), shop("b", "Shop B")});
    row(0)->selectStore();
    drain();
    ASSERT_FALSE(view->detail()->showsEmptyState());
    EXPECT_EQ(view->detail()->toolbar()->titleLabel()->text(), QStringLiteral("Shop A"));

    view->detail()->toolbar()->tabButton(1)->click();
    drain();
    EXPECT_EQ(view->selectedTab(), 1);
    QWidget* couponsOfA = view->detail()->tabContent();
    ASSERT_NE(couponsOfA, nullptr);

    row(1)->selectStore();
    drain();
    EXPECT_EQ(view->selectedTab(), 1);
    EXPECT_TRUE(view->detail()->toolbar()->tabButton(1)->isChecked());
    EXPECT_EQ(view->detail()->toolbar()->titleLabel()->text(), QStringLiteral("Shop B"));

    // Any number past the coupons shows the search.
    view->setSelectedTab(7);
    drain();
    EXPECT_TRUE(view->detail()->toolbar()->tabButton(2)->isChecked());
}

TEST_F(WindowTest, RowsShowTitleHostAndTheirActions) {
    open({XQWoo("a", "", "https://shop.example.com/store/path", "k", "s", std::nullopt, std::nullopt),
          XQWoo("b", "   ", "shop.example.com", "k", "s", std::nullopt, std::nullopt)});
    EXPECT_EQ(row(0)->titleLabel()->text(), QStringLiteral("Untitled Store"));
    ASSERT_NE(row(0)->hostLabel(), nullptr);
    EXPECT_EQ(row(0)->hostLabel()->text(), QStringLiteral("shop.example.com"));
    EXPECT_EQ(row(0)->faviconUrl(), QUrl(QStringLiteral("https://shop.example.com/favicon.ico")));
    EXPECT_EQ(row(1)->titleLabel()->text(), QStringLiteral("   "));
    EXPECT_EQ(row(1)->hostLabel(), nullptr);
    EXPECT_FALSE(row(1)->faviconUrl());

    EXPECT_FALSE(row(0)->actions()->isVisible());
    EXPECT_EQ(row(0)->spinner(), nullptr);
    row(0)->openSettings();
    drain();
    EXPECT_TRUE(row(0)->actions()->isVisible());
    EXPECT_TRUE(view->showStoreInfo());
    // The shop's store never reaches its shop, so it stays downloading.
    ASSERT_NE(row(0)->spinner(), nullptr);
    EXPECT_EQ(row(1)->spinner(), nullptr);
}

TEST_F(WindowTest, RemoveTakesEveryRecordWithTheIdAndSavesTheList) {
    open({shop("a", "Shop A1"), shop("b", "Shop B"), shop("a", "Shop A2")});
    row(0)->removeStore();
    drain();
    EXPECT_EQ(ids(), std::vector<std::string>{"b"});
    EXPECT_EQ(view->sidebar()->list()->count(), 1);
    EXPECT_EQ(readFile(savedFile()).find("Shop A"), std::string::npos);
}

TEST_F(WindowTest, TheSheetWritesEachCommittedFieldAndCreatesTheWordPressPairOnDemand) {
    open({shop("a", "Shop A")});
    XQWooStoreInfoView sheet(manager.get(), "a");
    sheet.show();
    const auto& fields = sheet.fields();
    ASSERT_EQ(fields.size(), 6u);
    EXPECT_EQ(fields[0]->localText(), QStringLiteral("Shop A"));

    type(fields[5], QStringLiteral("app pass"));
    fields[5]->commit();
    ASSERT_TRUE(manager->wooList()[0].wpUser);
    EXPECT_EQ(manager->wooList()[0].wpUser->user, "");
    EXPECT_EQ(manager->wooList()[0].wpUser->hidden, "app pass");

    type(fields[5], QString());
    fields[5]->commit();
    ASSERT_TRUE(manager->wooList()[0].wpUser);
    EXPECT_EQ(manager->wooList()[0].wpUser->hidden, "");

    // A pending edit of one field survives the refresh that another field's commit causes.
    type(fields[2], QStringLiteral("ck_typing"));
    type(fields[0], QStringLiteral("New title"));
    fields[0]->commit();
    drain();
    EXPECT_EQ(manager->wooList()[0].title, "New title");
    EXPECT_EQ(fields[2]->localText(), QStringLiteral("ck_typing"));
    fields[2]->commit();
    EXPECT_EQ(manager->wooList()[0].user.user, "ck_typing");
}

TEST_F(WindowTest, ReturnInAFieldCommitsItAndClosesTheSheet) {
    open({shop("a", "Shop A")});
    view->setShowStoreInfo(true);
    ASSERT_FALSE(view->showStoreInfo()) << "no shop selected: no sheet";
    manager->setCurrentStoreId("a");
    view->setShowStoreInfo(true);
    ASSERT_NE(view->storeInfoSheet(), nullptr);
    XQUITextField* title = view->storeInfoSheet()->fields()[0];
    type(title, QStringLiteral("Shop A2"));
    QTest::keyClick(title->lineEdit(), Qt::Key_Return);
    drain();
    EXPECT_EQ(manager->wooList()[0].title, "Shop A2");
    EXPECT_FALSE(view->showStoreInfo());
}

TEST_F(WindowTest, TheSheetForAnUnknownIdShowsAPlaceholderAndSavesNothing) {
    open({shop("a", "Shop A")});
    const std::string before = readFile(savedFile());
    XQWooStoreInfoView sheet(manager.get(), "missing");
    sheet.show();
    EXPECT_EQ(sheet.fields()[0]->localText(), QStringLiteral("XQWoo"));
    QSignalSpy saves(manager.get(), &XQWooStoreManager::didSave);
    type(sheet.fields()[0], QStringLiteral("Typed"));
    sheet.fields()[0]->commit();
    EXPECT_EQ(saves.count(), 0);
    EXPECT_EQ(readFile(savedFile()), before);
}

// Start-up: the first run shows an empty sidebar and the empty state; a run with saved shops
// shows them with no shop current.
TEST_F(WindowTest, StartUpOpensTheOneWindowWithTheSavedShopsAndNoShopCurrent) {
    {
        XQWooTestApp first(credentials);
        auto* content = qobject_cast<XQWooStoreManagerView*>(first.window()->centralWidget());
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->sidebar()->list()->count(), 0);
        EXPECT_TRUE(content->detail()->showsEmptyState());
        EXPECT_EQ(first.window()->minimumSize(), QSize(1000, 600));
        first.wooManager()->setWooList({shop("a", "Shop A"), shop("b", "Shop B")});
        first.wooManager()->setCurrentStoreId("a");
        drain();
    }
    XQWooTestApp second(credentials);
    ASSERT_NE(second.xqc(), nullptr);
    EXPECT_EQ(second.xqc()->configFileName(), XQConfig::defaultFileName);
    EXPECT_TRUE(second.xqc()->debug());
    auto* content = qobject_cast<XQWooStoreManagerView*>(second.window()->centralWidget());
    EXPECT_EQ(content->sidebar()->list()->count(), 2);
    EXPECT_EQ(second.wooManager()->currentStoreId(), std::optional<std::string>("a"));
    EXPECT_EQ(second.wooManager()->currentWooStore(), nullptr);
    EXPECT_TRUE(content->detail()->showsEmptyState());
}

} // namespace
