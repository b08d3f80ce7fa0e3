// The account screens on a scripted backend: owner sign-up (form, business setup, the choosers,
// verification and its countdown) and password recovery, with the messages they show.

#include "AppTestBed.h"

#include "core/constants/BusinessOptions.h"
#include "features/account/BusinessSetupScreen.h"
#include "features/account/BusinessTypePicker.h"
#include "features/account/CurrencyPicker.h"
#include "features/account/ForgotPasswordScreen.h"
#include "features/account/LoginScreen.h"
#include "features/account/RegisterScreen.h"
#include "features/account/VerifyEmailScreen.h"
#include "ui/widgets/GoldButton.h"

#include <QJsonDocument>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

using namespace ledgora;
using namespace ledgora::testing;

namespace {

const QByteArray newUser = R"({"id":"00000000-0000-4000-8000-0000000000ee","email":"new@shop.test","identities":[{"id":"x"}]})";
const QByteArray session = R"({"access_token":"a","refresh_token":"r","token_type":"bearer","expires_in":3600,)"
                           R"("user":{"id":"00000000-0000-4000-8000-0000000000ee","email":"new@shop.test"}})";
const QByteArray rejectedCode = R"({"code":403,"error_code":"otp_expired","msg":"Token has expired or is invalid"})";
const QByteArray tooSoon = R"({"code":429,"error_code":"over_email_send_rate_limit","msg":"For security purposes, you can only request this after 41 seconds."})";

} // namespace

class tst_AccountScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void registerNeedsNameEmailAndPassword_data();
    void registerNeedsNameEmailAndPassword();
    void setupNeedsNameTypeAndCurrency_data();
    void setupNeedsNameTypeAndCurrency();
    void signUpWaitsForTheCode();
    void signUpOfAnExistingAccountSaysSo_data();
    void signUpOfAnExistingAccountSaysSo();
    void businessTypeChooser_data();
    void businessTypeChooser();
    void currencyChooser_data();
    void currencyChooser();
    void verificationFromSignInResendsAtOnce();
    void rejectedCodeIsTheCodesFault();
    void recoveryAddressIsChecked_data();
    void recoveryAddressIsChecked();
    void recoveryNewPasswordIsChecked_data();
    void recoveryNewPasswordIsChecked();

private:
    void fill(const char *field, const QString &text)
    {
        auto *edit = m_bed->inTop<QLineEdit>(field);
        QVERIFY2(edit, field);
        edit->setText(text);
    }
    RegisterScreen *openRegister();
    ForgotPasswordScreen *openRecoveryAtStep(int step);

    std::unique_ptr<AppTestBed> m_bed;
};

void tst_AccountScreens::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void tst_AccountScreens::init()
{
    m_bed = std::make_unique<AppTestBed>();
    QVERIFY(m_bed->top<LoginScreen>());
}

void tst_AccountScreens::cleanup()
{
    m_bed.reset();
}

RegisterScreen *tst_AccountScreens::openRegister()
{
    QTest::mouseClick(m_bed->inTop<QPushButton>("createAccountButton"), Qt::LeftButton);
    return m_bed->top<RegisterScreen>();
}

void tst_AccountScreens::registerNeedsNameEmailAndPassword_data()
{
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("continues");
    QTest::newRow("all given") << "Ama" << "ama@shop.test" << "secret" << true;
    QTest::newRow("first name of spaces") << "   " << "ama@shop.test" << "secret" << false;
    QTest::newRow("no e-mail") << "Ama" << " " << "secret" << false;
    QTest::newRow("no password") << "Ama" << "ama@shop.test" << "" << false;
    QTest::newRow("password of spaces") << "Ama" << "ama@shop.test" << "   " << true;
}

void tst_AccountScreens::registerNeedsNameEmailAndPassword()
{
    QFETCH(QString, firstName);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(bool, continues);
    RegisterScreen *form = openRegister();
    QVERIFY(form);
    fill("firstNameEdit", firstName);
    fill("emailEdit", email);
    fill("passwordEdit", password);
    m_bed->inTop<GoldButton>("continueButton")->click();
    if (continues) {
        auto *setup = m_bed->top<BusinessSetupScreen>();
        QVERIFY(setup);
        QCOMPARE(setup->email(), email.trimmed());
    } else {
        QCOMPARE(m_bed->top<RegisterScreen>(), form);
        QCOMPARE(m_bed->message(), QStringLiteral("Enter your first name, email and password to continue."));
    }
    // Nothing reaches the backend before the business setup's create button.
    QVERIFY(m_bed->fake->requestsTo(QStringLiteral("/auth/v1/signup")).isEmpty());
}

void tst_AccountScreens::setupNeedsNameTypeAndCurrency_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("currency");
    QTest::newRow("name of spaces") << "  " << "Pharmacy" << "GHS";
    QTest::newRow("no type") << "Ama Drugs" << "" << "GHS";
    QTest::newRow("a blank type") << "Ama Drugs" << "   " << "GHS";
    QTest::newRow("no currency") << "Ama Drugs" << "Pharmacy" << "";
}

void tst_AccountScreens::setupNeedsNameTypeAndCurrency()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(QString, currency);
    auto *setup = new BusinessSetupScreen(ScreenContext{*m_bed->store, *m_bed->navigator},
                                          QStringLiteral("Ama"), QStringLiteral("ama@shop.test"),
                                          QStringLiteral("secret"));
    m_bed->navigator->push(setup);
    fill("businessNameEdit", name);
    setup->setBusinessType(type); // a blank choice changes nothing
    if (!currency.isEmpty())
        setup->setCurrency(*findCurrency(currency));
    m_bed->inTop<GoldButton>("createWorkspaceButton")->click();
    QCOMPARE(m_bed->message(), QStringLiteral("Enter business name, business type and currency."));
    QVERIFY(!setup->isBusy());
    QCOMPARE(m_bed->top<BusinessSetupScreen>(), setup);
    QVERIFY(m_bed->fake->requestsTo(QStringLiteral("/auth/v1/signup")).isEmpty());
}

void tst_AccountScreens::signUpWaitsForTheCode()
{
    m_bed->script(QStringLiteral("/auth/v1/signup"), 200, newUser);
    openRegister();
    fill("firstNameEdit", QStringLiteral(" Ama "));
    fill("lastNameEdit", QStringLiteral("Mensah"));
    fill("emailEdit", QStringLiteral(" new@shop.test "));
    fill("phoneEdit", QStringLiteral("0244"));
    fill("passwordEdit", QStringLiteral(" pass word "));
    m_bed->inTop<GoldButton>("continueButton")->click();
    auto *setup = m_bed->top<BusinessSetupScreen>();
    QVERIFY(setup);
    fill("businessNameEdit", QStringLiteral(" Ama Drugs "));
    setup->setBusinessType(QStringLiteral(" Pharmacy "));
    setup->setCurrency(*findCurrency(QStringLiteral("GHS")));
    fill("branchNameEdit", QStringLiteral("   ")); // empty: "Main Branch"
    m_bed->inTop<GoldButton>("createWorkspaceButton")->click();

    QTRY_VERIFY(m_bed->top<VerifyEmailScreen>());
    const QJsonObject sent = m_bed->fake->requests().back().json().toObject();
    QCOMPARE(sent.value("email").toString(), QStringLiteral("new@shop.test"));
    QCOMPARE(sent.value("password").toString(), QStringLiteral(" pass word "));
    QCOMPARE(sent.value("data").toObject(),
             (QJsonObject{{"account_type", "owner"},
                          {"full_name", "Ama Mensah"},
                          {"business_name", "Ama Drugs"},
                          {"business_type", "Pharmacy"},
                          {"business_address", ""},
                          {"branch_name", "Main Branch"},
                          {"currency_code", "GHS"},
                          {"currency_symbol", findCurrency(QStringLiteral("GHS"))->currency_symbol},
                          {"phone", "0244"}}));

    // The verification screen took the setup screen's place, counting down from 60.
    auto *verify = m_bed->top<VerifyEmailScreen>();
    QVERIFY(verify->codeJustSent());
    QCOMPARE(m_bed->navigator->depth(), 3);
    auto *resend = m_bed->inTop<QPushButton>("resendButton");
    QCOMPARE(resend->text(), QStringLiteral("Resend code in 60s"));
    QVERIFY(!resend->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(resend->text(), QStringLiteral("Resend code in 59s"), 1500);
    QTRY_COMPARE_WITH_TIMEOUT(verify->cooldown(), 58, 1500);

    // Back: the sign-up form, still filled in; the countdown went with its screen.
    QTest::mouseClick(m_bed->inTop<QToolButton>("backButton"), Qt::LeftButton);
    QVERIFY(m_bed->top<RegisterScreen>());
    QCOMPARE(m_bed->inTop<QLineEdit>("emailEdit")->text(), QStringLiteral(" new@shop.test "));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(1100);
}

void tst_AccountScreens::signUpOfAnExistingAccountSaysSo_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("confirmation on: a user without identities")
        << 200 << QByteArray(R"({"id":"00000000-0000-4000-8000-0000000000ef","email":"new@shop.test","identities":[]})");
    QTest::newRow("confirmation off: refused")
        << 422 << QByteArray(R"({"code":422,"error_code":"user_already_exists","msg":"User already registered"})");
}

// No code is coming for an address that has a confirmed account: the setup screen says how to go
// on and the verification screen does not open.
void tst_AccountScreens::signUpOfAnExistingAccountSaysSo()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    m_bed->script(QStringLiteral("/auth/v1/signup"), status, answer);
    openRegister();
    fill("firstNameEdit", QStringLiteral("Ama"));
    fill("emailEdit", QStringLiteral("new@shop.test"));
    fill("passwordEdit", QStringLiteral("pass-word-1"));
    m_bed->inTop<GoldButton>("continueButton")->click();
    auto *setup = m_bed->top<BusinessSetupScreen>();
    QVERIFY(setup);
    fill("businessNameEdit", QStringLiteral("Ama Drugs"));
    setup->setBusinessType(QStringLiteral("Pharmacy"));
    setup->setCurrency(*findCurrency(QStringLiteral("GHS")));
    m_bed->inTop<GoldButton>("createWorkspaceButton")->click();
    QTRY_COMPARE(m_bed->message(),
                 QStringLiteral("An account already exists with this email. Sign in, or use Forgot password."));
    QCOMPARE(m_bed->top<BusinessSetupScreen>(), setup);
    QVERIFY(!m_bed->top<VerifyEmailScreen>());
}

void tst_AccountScreens::businessTypeChooser_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("custom");
    QTest::newRow("nothing typed") << "" << businessTypes() << false;
    QTest::newRow("part of a type") << "retail" << QStringList{"Retail / Store"} << true;
    QTest::newRow("a type, other case") << "OTHER" << QStringList{"Other"} << false;
    QTest::newRow("a type of one's own") << " Bead shop " << QStringList{} << true;
}

void tst_AccountScreens::businessTypeChooser()
{
    QFETCH(QString, search);
    QFETCH(QStringList, shown);
    QFETCH(bool, custom);
    BusinessTypePicker picker;
    QTest::keyClicks(picker.searchEdit(), search);
    QCOMPARE(picker.shownEntries(), shown);
    QCOMPARE(picker.offersCustom(), custom);
    if (custom) {
        // Taken as typed, trimmed, its case kept.
        picker.customEntry()->click();
        QCOMPARE(picker.result(), int(QDialog::Accepted));
        QCOMPARE(picker.chosen(), search.trimmed());
    } else if (!shown.isEmpty()) {
        QListWidget *list = picker.list();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0)).center());
        QCOMPARE(picker.chosen(), shown.first());
    }

    // Enter in the search field takes the first suggestion, else the type as typed.
    BusinessTypePicker typed;
    QTest::keyClicks(typed.searchEdit(), search);
    QTest::keyClick(typed.searchEdit(), Qt::Key_Return);
    QCOMPARE(typed.result(), int(QDialog::Accepted));
    QCOMPARE(typed.chosen(), shown.isEmpty() ? search.trimmed() : shown.first());
}

void tst_AccountScreens::currencyChooser_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("codes");
    QTest::newRow("dollar") << "dollar" << QStringList{"AUD", "CAD", "HKD", "NZD", "SGD", "USD"};
    QTest::newRow("by code or name") << "kr" << QStringList{"KRW", "NOK", "SEK"};
    QTest::newRow("a trailing space is kept") << "naira " << QStringList{};
}

void tst_AccountScreens::currencyChooser()
{
    QFETCH(QString, search);
    QFETCH(QStringList, codes);
    CurrencyPicker picker;
    QCOMPARE(picker.shownCodes().size(), currencyOptions().size());
    QTest::keyClicks(picker.searchEdit(), search);
    QCOMPARE(picker.shownCodes(), codes);
    if (!codes.isEmpty()) {
        QListWidget *list = picker.list();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0)).center());
        QCOMPARE(picker.chosen()->currency_code, codes.first());
    }

    // Enter in the search field takes the first currency found; with none, nothing happens.
    CurrencyPicker typed;
    QTest::keyClicks(typed.searchEdit(), search);
    QTest::keyClick(typed.searchEdit(), Qt::Key_Return);
    QCOMPARE(typed.chosen() ? typed.chosen()->currency_code : QString(), codes.value(0));
    QCOMPARE(typed.result(), int(codes.isEmpty() ? QDialog::Rejected : QDialog::Accepted));
}

void tst_AccountScreens::verificationFromSignInResendsAtOnce()
{
    m_bed->script(QStringLiteral("/auth/v1/token"), 400,
                  R"({"code":400,"error_code":"email_not_confirmed","msg":"Email not confirmed"})");
    fill("emailEdit", QStringLiteral(" new@shop.test "));
    fill("passwordEdit", QStringLiteral("secret"));
    m_bed->inTop<GoldButton>("signInButton")->click();
    QTRY_VERIFY(m_bed->top<VerifyEmailScreen>());
    auto *verify = m_bed->top<VerifyEmailScreen>();
    QVERIFY(!verify->codeJustSent());
    auto *resend = m_bed->inTop<QPushButton>("resendButton");
    QCOMPARE(resend->text(), QStringLiteral("Resend verification code"));
    QVERIFY(resend->isEnabled());

    // Refused: the auth service's reason, and no countdown.
    m_bed->script(QStringLiteral("/auth/v1/resend"), 429, tooSoon);
    QTest::mouseClick(resend, Qt::LeftButton);
    QTRY_COMPARE(m_bed->message(), QStringLiteral("Too many requests were made. Please wait a moment and try again."));
    QTRY_VERIFY(!verify->isSending());
    QCOMPARE(verify->cooldown(), 0);

    m_bed->fake->clearRefusals();
    m_bed->script(QStringLiteral("/auth/v1/resend"), 200, "{}");
    QTRY_VERIFY_WITH_TIMEOUT(m_bed->messagesDone(), 3 * MessageBar::displayMs);
    QTest::mouseClick(resend, Qt::LeftButton);
    QTRY_COMPARE(verify->cooldown(), VerifyEmailScreen::cooldownSeconds);
    QTRY_COMPARE(m_bed->message(), QStringLiteral("A new verification code was sent to new@shop.test."));
    QVERIFY(!resend->isEnabled());
    const QJsonObject sent = m_bed->fake->requests().back().json().toObject();
    QCOMPARE(sent.value("type").toString(), QStringLiteral("signup"));
    QCOMPARE(sent.value("email").toString(), QStringLiteral("new@shop.test"));
}

void tst_AccountScreens::rejectedCodeIsTheCodesFault()
{
    // The auth service's "Token has expired or is invalid" is about the code, not the sign-in.
    m_bed->script(QStringLiteral("/auth/v1/verify"), 403, rejectedCode);
    m_bed->navigator->push(new VerifyEmailScreen(ScreenContext{*m_bed->store, *m_bed->navigator},
                                                 QStringLiteral("new@shop.test"), false));
    auto *verify = m_bed->top<VerifyEmailScreen>();
    m_bed->inTop<GoldButton>("verifyButton")->click();
    QCOMPARE(m_bed->message(), QStringLiteral("Enter the verification code from your email."));
    fill("codeEdit", QStringLiteral(" 123456 "));
    QTRY_VERIFY_WITH_TIMEOUT(m_bed->messagesDone(), 3 * MessageBar::displayMs);
    QTest::keyClick(m_bed->inTop<QLineEdit>("codeEdit"), Qt::Key_Return);
    QTRY_COMPARE(m_bed->message(), QStringLiteral("The verification code is invalid or expired."));
    QVERIFY(!verify->isVerifying());
    QCOMPARE(m_bed->inTop<QLineEdit>("codeEdit")->text(), QStringLiteral(" 123456 "));
    const QJsonObject sent = m_bed->fake->requests().back().json().toObject();
    QCOMPARE(sent.value("token").toString(), QStringLiteral("123456"));
    QCOMPARE(sent.value("type").toString(), QStringLiteral("email"));
}

ForgotPasswordScreen *tst_AccountScreens::openRecoveryAtStep(int step)
{
    fill("emailEdit", QStringLiteral(" ada@shop.test "));
    QTest::mouseClick(m_bed->inTop<QPushButton>("forgotPasswordButton"), Qt::LeftButton);
    auto *recovery = m_bed->top<ForgotPasswordScreen>();
    if (!recovery || step == 0)
        return recovery;
    m_bed->script(QStringLiteral("/auth/v1/recover"), 200, "{}");
    m_bed->inTop<GoldButton>("sendCodeButton")->click();
    if (!QTest::qWaitFor([&] { return recovery->step() == 1; }))
        return nullptr;
    if (step == 1)
        return recovery;
    m_bed->script(QStringLiteral("/auth/v1/verify"), 200, session);
    fill("codeEdit", QStringLiteral("654321"));
    m_bed->inTop<GoldButton>("verifyCodeButton")->click();
    if (!QTest::qWaitFor([&] { return recovery->step() == 2; }))
        return nullptr;
    return recovery;
}

void tst_AccountScreens::recoveryAddressIsChecked_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("sent");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("spaces only") << "   " << false;
    QTest::newRow("no @") << "ada.shop.test" << false;
    QTest::newRow("an address") << " ada@shop.test " << true;
}

void tst_AccountScreens::recoveryAddressIsChecked()
{
    QFETCH(QString, address);
    QFETCH(bool, sent);
    ForgotPasswordScreen *recovery = openRecoveryAtStep(0);
    QVERIFY(recovery);
    QCOMPARE(m_bed->inTop<QLineEdit>("accountEmailEdit")->text(), QStringLiteral("ada@shop.test"));
    m_bed->script(QStringLiteral("/auth/v1/recover"), 200, "{}");
    fill("accountEmailEdit", address);
    QTest::keyClick(m_bed->inTop<QLineEdit>("accountEmailEdit"), Qt::Key_Return);
    if (!sent) {
        QCOMPARE(m_bed->message(), QStringLiteral("Enter the email address for your Ledgora Business account."));
        QCOMPARE(recovery->step(), 0);
        QVERIFY(m_bed->fake->requestsTo(QStringLiteral("/auth/v1/recover")).isEmpty());
        return;
    }
    QTRY_COMPARE(recovery->step(), 1);
    QCOMPARE(m_bed->message(), QStringLiteral("Password reset code sent to ada@shop.test."));
    auto *resend = m_bed->inTop<QPushButton>("resendButton");
    QCOMPARE(resend->text(), QStringLiteral("Resend code in 60s"));
    QVERIFY(!resend->isEnabled());

    // Another address: back to the address, the countdown still running; a first send goes.
    QTest::qWait(1100);
    m_bed->inTop<QPushButton>("otherEmailButton")->click();
    QCOMPARE(recovery->step(), 0);
    QVERIFY(recovery->cooldown() < ForgotPasswordScreen::cooldownSeconds && recovery->cooldown() > 0);
    fill("accountEmailEdit", QStringLiteral("other@shop.test"));
    m_bed->inTop<GoldButton>("sendCodeButton")->click();
    QTRY_COMPARE(recovery->step(), 1);
    QCOMPARE(recovery->cooldown(), ForgotPasswordScreen::cooldownSeconds);
    QCOMPARE(m_bed->fake->requestsTo(QStringLiteral("/auth/v1/recover")).size(), 2);
}

void tst_AccountScreens::recoveryNewPasswordIsChecked_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("seven characters") << "1234567" << "1234567" << "New password must be at least 8 characters.";
    QTest::newRow("confirmation differs") << "12345678" << "12345679" << "The two passwords do not match.";
    QTest::newRow("eight spaces") << "        " << "        " << "";
}

void tst_AccountScreens::recoveryNewPasswordIsChecked()
{
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, refusal);
    ForgotPasswordScreen *recovery = openRecoveryAtStep(2);
    QVERIFY(recovery);
    QVERIFY(m_bed->client->hasSession());
    QVERIFY(!m_bed->store->session().current_user);
    fill("newPasswordEdit", password);
    fill("confirmPasswordEdit", confirmation);
    m_bed->script(QStringLiteral("/auth/v1/user"), 200, R"({"id":"00000000-0000-4000-8000-0000000000ee"})");
    bool dialogShown = false;
    if (refusal.isEmpty()) {
        whenDialogOpens([&](QDialog *dialog) {
            dialogShown = dialog->windowTitle() == QLatin1String("Password changed");
            dialog->findChild<QPushButton *>(QStringLiteral("backToSignInButton"))->click();
        });
    }
    QTest::keyClick(m_bed->inTop<QLineEdit>("confirmPasswordEdit"), Qt::Key_Return);
    if (!refusal.isEmpty()) {
        // The code-sent notice is still on show; the refusal follows it.
        QTRY_COMPARE_WITH_TIMEOUT(m_bed->message(), refusal, 10000);
        QCOMPARE(recovery->step(), 2);
        QVERIFY(m_bed->fake->requestsTo(QStringLiteral("/auth/v1/user")).isEmpty());
        // Leaving without saving ends the recovery sign-in.
        QTest::mouseClick(m_bed->inTop<QToolButton>("backButton"), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!m_bed->client->hasSession());
        QTRY_COMPARE(m_bed->fake->requestsTo(QStringLiteral("/auth/v1/logout")).size(), 1);
        return;
    }
    QTRY_VERIFY(m_bed->top<LoginScreen>());
    QVERIFY(dialogShown);
    QCOMPARE(m_bed->navigator->depth(), 1);
    QJsonValue sentPassword;
    for (const RecordedRequest &request : m_bed->fake->requests()) {
        if (request.path == QLatin1String("/auth/v1/user"))
            sentPassword = request.json().toObject().value("password");
    }
    QCOMPARE(sentPassword, QJsonValue(password));
    QVERIFY(!m_bed->client->hasSession());
    QVERIFY(!m_bed->store->session().current_user);
}

QTEST_MAIN(tst_AccountScreens)
#include "tst_account_screens.moc"
