// A control bound into the object that holds it (a screen or a sheet binding its own members), or
// announcing to it (a date field), writes nothing into that object once it is being taken down,
// whatever order its parts go in:
// the object lets its parts go as C++ and Qt do (its members first, then its child widgets, the
// hiding of its window in between), with no deletion of its fields by hand. Under the address
// sanitizer a write into the members that are gone is a use after free; here it is also counted.

#include "TestSupport.h"
#include "XQBinding.h"
#include "XQDateField.h"
#include "XQUINumberControl.h"
#include "XQUITextField.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <chrono>
#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

// What outlives the owner: whether its destructor has run, and the writes that reached its
// setters (after it, or while it was whole).
struct OwnerLog {
    bool ownDestructorDone = false;
    int writesWhileWhole = 0;
    int writesAfterItsEnd = 0;
};

// A form as the screens make one: its values are members, its fields children bound into them.
class OwnForm : public QWidget {
public:
    OwnForm(std::shared_ptr<OwnerLog> log, bool commitsWhenItGoes, QWidget* parent = nullptr)
        : QWidget(parent), m_log(std::move(log)), m_commitsWhenItGoes(commitsWhenItGoes) {
        auto* column = new QVBoxLayout(this);
        text = new XQUITextField(QStringLiteral("Name:"),
                                 XQBinding<QString>(
                                     this, [this] { return m_name; },
                                     [this](const QString& value) {
                                         count();
                                         m_name = value;
                                     }),
                                 {}, this);
        number = new XQUINumberControl(QStringLiteral("Quantity"),
                                       XQBinding<double>(
                                           this, [this] { return m_quantity; },
                                           [this](const double& value) {
                                               count();
                                               m_quantity = value;
                                           }),
                                       {.rangeLower = 0, .rangeUpper = 100}, this);
        // The date's announcements write a member the field's end would reach after it is gone: a
        // text, whose storage is freed with it.
        date = new XQDateField(this);
        date->announceTo(
            this,
            [this](const QDate& day) {
                count();
                m_dateText = day.toString(Qt::ISODate);
            },
            [this](const QDate& day) {
                count();
                m_dateText = day.toString(Qt::ISODate);
            });
        column->addWidget(text);
        column->addWidget(number);
        column->addWidget(date);
    }
    ~OwnForm() override {
        // A sheet whose every edit is stored commits what was typed while it is whole.
        if (m_commitsWhenItGoes) {
            text->commit();
            date->commitEdit();
        }
        m_log->ownDestructorDone = true;
    }

    XQUITextField* text = nullptr;
    XQUINumberControl* number = nullptr;
    XQDateField* date = nullptr;

private:
    void count() {
        if (m_log->ownDestructorDone)
            ++m_log->writesAfterItsEnd;
        else
            ++m_log->writesWhileWhole;
    }

    std::shared_ptr<OwnerLog> m_log;
    bool m_commitsWhenItGoes;
    QString m_name = QStringLiteral("Old name");
    double m_quantity = 5;
    QString m_dateText = QString(40, u'-');
};

class BindingOwnerTest : public ControlTest {};

// Types into the field without Return, within its pause (long enough that only the field's own
// commits can write it).
void typeWithoutCommitting(XQUITextField* field, const QString& text) {
    field->setCommitDelay(std::chrono::hours(1));
    QLineEdit* edit = field->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    ASSERT_TRUE(field->hasPendingCommit());
}

TEST_F(BindingOwnerTest, AnOwnerGoesInTheMiddleOfAnEditWithNothingWrittenIntoIt) {
    enum class Typed { text, number, date };
    struct Case {
        const char* name;
        bool ownWindow;         // the form is a window, shown: Qt hides it in its destructor
        Typed typed;            // the field holding the edit (and the focus)
        bool commitsWhenItGoes; // the form's destructor commits the text while it is whole
    };
    const Case cases[] = {
        {"a shown window, the text typed", true, Typed::text, false},
        {"a shown window, the number typed", true, Typed::number, false},
        {"inside a shown window, the text typed", false, Typed::text, false},
        {"inside a shown window, the number typed", false, Typed::number, false},
        {"a shown window, the date typed", true, Typed::date, false},
        {"inside a shown window, the date typed", false, Typed::date, false},
        {"a shown window that commits as it goes", true, Typed::text, true},
        {"a shown window that commits its date as it goes", true, Typed::date, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto log = std::make_shared<OwnerLog>();
        std::unique_ptr<QWidget> window;
        OwnForm* form = nullptr;
        if (c.ownWindow) {
            form = new OwnForm(log, c.commitsWhenItGoes);
        } else {
            window = std::make_unique<QWidget>();
            auto* layout = new QVBoxLayout(window.get());
            form = new OwnForm(log, c.commitsWhenItGoes, window.get());
            layout->addWidget(form);
        }
        QWidget* shown = c.ownWindow ? static_cast<QWidget*>(form) : window.get();
        shown->show();
        shown->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(shown));
        if (c.typed == Typed::text) {
            typeWithoutCommitting(form->text, QStringLiteral("New name"));
            ASSERT_FALSE(HasFatalFailure());
        } else if (c.typed == Typed::date) {
            form->date->setFocus();
            QTest::keyClicks(form->date, QStringLiteral("2027-01-31"));
            ASSERT_TRUE(form->date->hasFocus());
            ASSERT_TRUE(form->date->isEditing());
        } else {
            QLineEdit* entry = form->number->field();
            entry->setFocus();
            entry->selectAll();
            QTest::keyClicks(entry, QStringLiteral("42"));
            ASSERT_TRUE(entry->hasFocus());
            ASSERT_TRUE(entry->isModified());
        }
        ASSERT_EQ(log->writesWhileWhole, 0);

        delete form;

        EXPECT_EQ(log->writesAfterItsEnd, 0);
        EXPECT_EQ(log->writesWhileWhole, c.commitsWhenItGoes ? 1 : 0);
        window.reset();
    }
}

// The binding itself: whole while its owner is, also in the owner's own destructor; from the end
// of that destructor on it reads the default and writes nothing.
TEST_F(BindingOwnerTest, ABindingLivesAsLongAsItsOwnerIsWhole) {
    struct Owner : QObject {
        int value = 7;
        XQBinding<int> binding = XQBinding<int>::to(this, value);
        std::function<void(Owner&)> atItsEnd;
        ~Owner() override {
            if (atItsEnd)
                atItsEnd(*this);
        }
    };
    struct Holder : QObject {
        std::function<void()> atItsEnd;
        ~Holder() override { atItsEnd(); }
    };

    auto* owner = new Owner;
    const XQBinding<int> binding = owner->binding;
    EXPECT_TRUE(binding.ownerIsWhole());
    EXPECT_EQ(binding.get(), 7);
    binding.set(8);
    EXPECT_EQ(owner->value, 8);

    int readInItsDestructor = 0;
    owner->atItsEnd = [&](Owner& o) {
        readInItsDestructor = o.binding.get();
        o.binding.set(9);
        readInItsDestructor += o.value == 9 ? 1000 : 0;
    };
    // A child that goes after the owner's own destructor (as Qt deletes children) tries too.
    bool wholeInAChild = true;
    int readInAChild = -1;
    auto* child = new Holder;
    child->setParent(owner);
    child->atItsEnd = [&] {
        wholeInAChild = binding.ownerIsWhole();
        readInAChild = binding.get();
        binding.set(10);
    };
    delete owner;
    EXPECT_EQ(readInItsDestructor, 1008) << "whole in its own destructor";
    EXPECT_FALSE(wholeInAChild);
    EXPECT_EQ(readInAChild, 0);
    EXPECT_FALSE(binding.ownerIsWhole());
    EXPECT_EQ(binding.get(), 0);
    binding.set(11); // nothing to write into
}

} // namespace
