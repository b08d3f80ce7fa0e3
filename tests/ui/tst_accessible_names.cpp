// Every control of the account screens (sign-in, sign-up, business setup, verification, every
// step of recovery, the choosers) and of the owner's settings (the section and its dialogs) can
// be found by assistive technology under a name: each focusable widget has a non-empty
// accessible name.

#include "AccessibleNames.h"
#include "AppTestBed.h"

#include "features/account/BusinessSetupScreen.h"
#include "features/account/BusinessTypePicker.h"
#include "features/account/CurrencyPicker.h"
#include "features/account/ForgotPasswordScreen.h"
#include "features/account/LoginScreen.h"
#include "features/account/PasswordChangedDialog.h"
#include "features/account/RegisterScreen.h"
#include "features/account/VerifyEmailScreen.h"
#include "features/dashboard/DashboardSections.h"
#include "features/settings/AutoLockDialog.h"
#include "features/settings/BranchesDialog.h"
#include "features/settings/BusinessInfoDialog.h"
#include "features/settings/ChangePasswordDialog.h"
#include "features/settings/SettingsSection.h"
#include "ui/widgets/GoldButton.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

using namespace ledgora;
using namespace ledgora::testing;

class tst_AccessibleNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void accountScreens();
    void recoverySteps();
    void choosersAndNotices();
    void settings();

private:
    void check(QWidget *root, int atLeast)
    {
        QVERIFY2(focusableControls(root) >= atLeast, qPrintable(root->objectName()));
        const QStringList unnamed = unnamedControls(root);
        QVERIFY2(unnamed.isEmpty(), qPrintable(root->objectName() + QStringLiteral(": ")
                                               + unnamed.join(QStringLiteral(", "))));
    }
    ScreenContext context() const { return ScreenContext{*m_bed->store, *m_bed->navigator}; }

    std::unique_ptr<AppTestBed> m_bed;
};

void tst_AccessibleNames::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void tst_AccessibleNames::init()
{
    m_bed = std::make_unique<AppTestBed>();
}

void tst_AccessibleNames::cleanup()
{
    m_bed.reset();
}

void tst_AccessibleNames::accountScreens()
{
    auto *login = m_bed->top<LoginScreen>();
    QVERIFY(login);
    check(login, 5); // e-mail, password, forgot, sign in, create account
    // The fields carry their labels.
    QCOMPARE(QAccessible::queryAccessibleInterface(m_bed->inTop<QLineEdit>("emailEdit"))->text(QAccessible::Name),
             QStringLiteral("Email address"));
    QCOMPARE(QAccessible::queryAccessibleInterface(m_bed->inTop<QLineEdit>("passwordEdit"))->text(QAccessible::Name),
             QStringLiteral("Password"));

    m_bed->navigator->push(new RegisterScreen(context()));
    check(m_bed->navigator->top(), 7);
    m_bed->navigator->push(new BusinessSetupScreen(context(), QStringLiteral("Ama"), QStringLiteral("a@b.c"),
                                                   QStringLiteral("pw")));
    check(m_bed->navigator->top(), 7);
    m_bed->navigator->push(new VerifyEmailScreen(context(), QStringLiteral("a@b.c"), true));
    check(m_bed->navigator->top(), 4);
}

void tst_AccessibleNames::recoverySteps()
{
    auto *recovery = new ForgotPasswordScreen(context(), QStringLiteral("ada@shop.test"));
    m_bed->navigator->push(recovery);
    check(recovery, 3);
    m_bed->script(QStringLiteral("/auth/v1/recover"), 200, "{}");
    m_bed->inTop<GoldButton>("sendCodeButton")->click();
    QTRY_COMPARE(recovery->step(), 1);
    check(recovery, 5);
    m_bed->script(QStringLiteral("/auth/v1/verify"), 200,
                  R"({"access_token":"a","refresh_token":"r","expires_in":3600,"user":{"id":"u","email":"ada@shop.test"}})");
    m_bed->inTop<QLineEdit>("codeEdit")->setText(QStringLiteral("123456"));
    m_bed->inTop<GoldButton>("verifyCodeButton")->click();
    QTRY_COMPARE(recovery->step(), 2);
    check(recovery, 4);
}

void tst_AccessibleNames::choosersAndNotices()
{
    BusinessTypePicker types;
    QTest::keyClicks(types.searchEdit(), QStringLiteral("Bead shop"));
    QVERIFY(types.offersCustom());
    check(&types, 3);
    CurrencyPicker currencies;
    check(&currencies, 2);
    PasswordChangedDialog changed;
    check(&changed, 1);
}

void tst_AccessibleNames::settings()
{
    QVERIFY(m_bed->signIn());
    OwnerDashboardScreen *dashboard = m_bed->dashboard();
    dashboard->goToSection(DashboardSections::settings);
    QWidget *section = dashboard->section(DashboardSections::settings);
    QVERIFY(qobject_cast<SettingsSection *>(section));
    check(section, 6);

    AppStore &store = *m_bed->store;
    BusinessInfoDialog business(store);
    check(&business, 7);
    BranchesDialog branches(store);
    check(&branches, 5);
    AutoLockDialog lock(10);
    check(&lock, 3);
    ChangePasswordDialog password;
    check(&password, 5);
}

QTEST_MAIN(tst_AccessibleNames)
#include "tst_accessible_names.moc"
