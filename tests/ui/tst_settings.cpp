// The owner's settings on a scripted backend: the rows, the business information and branches
// dialogs, the owner's password change, the lock period and a deletion that fails.

#include "AppTestBed.h"
#include "LogCapture.h"

#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/blocks/ActionRow.h"
#include "features/settings/BranchesDialog.h"
#include "features/settings/BusinessInfoDialog.h"
#include "features/settings/ChangePasswordDialog.h"
#include "features/settings/SettingsFlows.h"
#include "features/settings/SettingsSection.h"
#include "ui/widgets/TextField.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

using namespace ledgora;
using namespace ledgora::testing;

namespace {

QByteArray rows(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

const QByteArray wrongPassword = R"({"code":400,"error_code":"invalid_credentials","msg":"Invalid login credentials"})";

} // namespace

class tst_Settings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void rowsShowTheBusinessAndOpenTheirDialogs();
    void businessInformationIsSavedAtOnce();
    void currencyOutsideTheListIsKept();
    void branchesAreListedAndAdded();
    void newPasswordRules_data();
    void newPasswordRules();
    void wrongCurrentPasswordChangesNothing();
    void rightCurrentPasswordChangesIt();
    void onlyTheOwnerChangesTheLockPeriod();
    void refusedDeletionLeavesEverything();

private:
    OwnerDashboardScreen *dashboard() const { return m_bed->dashboard(); }
    void changePassword(const QString &current, const QString &next, const QString &confirmation);
    QList<RecordedRequest> requestsTo(const QString &path) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : m_bed->fake->requests()) {
            if (request.path == path)
                found << request;
        }
        return found;
    }

    std::unique_ptr<AppTestBed> m_bed;
};

void tst_Settings::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void tst_Settings::init()
{
    m_bed = std::make_unique<AppTestBed>();
    QVERIFY(m_bed->signIn());
    QVERIFY(dashboard());
    m_bed->fake->clearRequests();
}

void tst_Settings::cleanup()
{
    m_bed.reset();
}

void tst_Settings::rowsShowTheBusinessAndOpenTheirDialogs()
{
    dashboard()->goToSection(DashboardSections::settings);
    auto *settings = qobject_cast<SettingsSection *>(dashboard()->section(DashboardSections::settings));
    QVERIFY(settings);
    auto row = [&](const char *key) {
        return settings->findChild<ActionRow *>(QStringLiteral("settings_") + QLatin1String(key));
    };
    QCOMPARE(row("branches")->subtitle(), QStringLiteral("2 branches"));
    QCOMPARE(row("autoLock")->subtitle(), QStringLiteral("Lock after 15 minutes without activity"));
    QCOMPARE(SettingsSection::branchCountText(1), QStringLiteral("1 branch"));

    const QList<QPair<const char *, QString>> dialogs{{"editBusiness", "businessInfoDialog"},
                                                      {"branches", "branchesDialog"},
                                                      {"autoLock", "autoLockDialog"},
                                                      {"changePassword", "changePasswordDialog"},
                                                      {"signOut", "confirmDialog"},
                                                      {"deleteBusiness", "confirmDialog"}};
    for (const auto &[key, expected] : dialogs) {
        QString opened;
        whenDialogOpens([&](QDialog *dialog) {
            opened = dialog->objectName() + QLatin1Char('|') + dialog->windowTitle();
            dialog->reject();
        });
        row(key)->click();
        QTRY_VERIFY(!opened.isEmpty());
        QVERIFY2(opened.startsWith(expected + QLatin1Char('|')), qPrintable(opened));
    }
    // Every one was cancelled: still signed in, nothing sent.
    QVERIFY(dashboard());
    QCOMPARE(m_bed->changesSent(), QStringList());
}

void tst_Settings::businessInformationIsSavedAtOnce()
{
    AppStore &store = *m_bed->store;
    // The updates answer with the rows they changed.
    m_bed->script(QStringLiteral("/rest/v1/businesses?"), 200, rows({QJsonObject{{"id", "biz"}}}));
    m_bed->script(QStringLiteral("/rest/v1/profiles?"), 200, rows({QJsonObject{{"user_id", storetest::me}}}));
    whenDialogOpens([](QDialog *open) {
        auto *dialog = qobject_cast<BusinessInfoDialog *>(open);
        QCOMPARE(dialog->ownerNameField()->text(), QStringLiteral("Ada Obi"));
        QCOMPARE(dialog->businessNameField()->text(), QStringLiteral("Ada Stores"));
        QCOMPARE(dialog->currencyBox()->currentText(), QStringLiteral("GHS - Ghanaian Cedi"));
        dialog->ownerNameField()->setText(QStringLiteral("  Ada O. "));
        dialog->businessNameField()->setText(QStringLiteral("   "));
        dialog->businessTypeField()->setText(QStringLiteral(" Bakery & Cafe "));
        dialog->addressField()->setText(QString());
        dialog->currencyBox()->setCurrentIndex(dialog->currencyBox()->findData(QStringLiteral("NGN")));
        dialog->saveButton()->click();
    });
    editBusinessDialog(*dashboard());

    // In the store at once, an empty name included; the sidebar's name follows at the next load.
    QCOMPARE(store.business().business_name, QString());
    QCOMPARE(store.business().business_type, QStringLiteral("Bakery & Cafe"));
    QCOMPARE(store.business().business_address, QString());
    QCOMPARE(store.business().currency->currency_code, QStringLiteral("NGN"));
    QCOMPARE(store.session().owner_name, QStringLiteral("Ada O."));
    QCOMPARE(store.session().current_user->display_name, QStringLiteral("Ada Obi"));
    QCOMPARE(dashboard()->money(1500), QStringLiteral("₦1,500"));

    QTRY_COMPARE(requestsTo(QStringLiteral("/rest/v1/profiles")).size(), 1);
    const QList<RecordedRequest> business = requestsTo(QStringLiteral("/rest/v1/businesses"));
    QCOMPARE(business.size(), 1);
    QCOMPARE(business.first().method, QStringLiteral("PATCH"));
    QCOMPARE(business.first().json().toObject(),
             (QJsonObject{{"name", ""}, {"business_type", "Bakery & Cafe"}, {"address", ""},
                          {"currency_code", "NGN"}, {"currency_symbol", "₦"}}));
    QCOMPARE(requestsTo(QStringLiteral("/rest/v1/profiles")).first().json().toObject(),
             (QJsonObject{{"full_name", "Ada O."}}));
    QVERIFY(requestsTo(QStringLiteral("/rest/v1/profiles")).first().query.contains(storetest::me));
}

void tst_Settings::currencyOutsideTheListIsKept()
{
    AppStore &store = *m_bed->store;
    // A code the list does not hold, loaded as it stood.
    store.business().currency = CurrencyOption{QStringLiteral("XYZ"), QStringLiteral("XYZ"), QStringLiteral("x$")};
    BusinessInfoDialog dialog(store);
    QCOMPARE(dialog.currencyBox()->currentIndex(), 0);
    QCOMPARE(dialog.currency().currency_code, QStringLiteral("XYZ"));
    QCOMPARE(dialog.currency().currency_symbol, QStringLiteral("x$"));
    // With no currency at all, the list's first one.
    store.business().currency.reset();
    BusinessInfoDialog first(store);
    QCOMPARE(first.currency().currency_code, QStringLiteral("AED"));
}

void tst_Settings::branchesAreListedAndAdded()
{
    AppStore &store = *m_bed->store;
    BranchesDialog dialog(store, dashboard());
    QListWidget *list = dialog.list();
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), QStringLiteral("Ikeja\nIkeja"));
    QCOMPARE(list->item(1)->text(), QStringLiteral("Lekki\nNo address"));

    dialog.nameField()->setText(QStringLiteral("   "));
    dialog.saveButton()->click();
    QCOMPARE(store.business().branches.size(), 2);

    dialog.nameField()->setText(QStringLiteral(" Ajah "));
    dialog.addressField()->setText(QStringLiteral(" "));
    dialog.saveButton()->click();
    QCOMPARE(store.business().branches.size(), 3);
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->item(2)->text(), QStringLiteral("Ajah\nNo address"));
    QVERIFY(dialog.nameField()->text().isEmpty());
    QVERIFY(dialog.addressField()->text().isEmpty());
    const BranchRecord added = store.business().branches.last();
    QCOMPARE(added.name, QStringLiteral("Ajah"));
    QCOMPARE(added.id.size(), 36);
    QTRY_COMPARE(requestsTo(QStringLiteral("/rest/v1/branches")).size(), 1);
    QCOMPARE(requestsTo(QStringLiteral("/rest/v1/branches")).first().json().toObject(),
             (QJsonObject{{"id", added.id}, {"business_id", "biz"}, {"name", "Ajah"}, {"address", ""}}));
}

void tst_Settings::newPasswordRules_data()
{
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("six, matching") << "abcdef" << "abcdef" << true;
    QTest::newRow("five, matching") << "abcde" << "abcde" << false;
    QTest::newRow("six spaces") << "      " << "      " << true;
    QTest::newRow("not matching") << "abcdefg" << "abcdefh" << false;
    QTest::newRow("empty") << "" << "" << false;
}

void tst_Settings::newPasswordRules()
{
    QFETCH(QString, next);
    QFETCH(QString, confirmation);
    QFETCH(bool, accepted);
    QCOMPARE(ChangePasswordDialog::newPasswordAccepted(next, confirmation), accepted);
    if (accepted)
        return;
    // Refused in the dialog's flow before anything is sent.
    changePassword(QStringLiteral("current"), next, confirmation);
    QTRY_COMPARE(m_bed->message(), QStringLiteral("New passwords must match and contain at least 6 characters."));
    QCOMPARE(m_bed->changesSent(), QStringList());
    QVERIFY(requestsTo(QStringLiteral("/auth/v1/token")).isEmpty());
}

void tst_Settings::changePassword(const QString &current, const QString &next, const QString &confirmation)
{
    whenDialogOpens([=](QDialog *open) {
        auto *dialog = qobject_cast<ChangePasswordDialog *>(open);
        QVERIFY(dialog->currentField()->isPasswordHidden());
        dialog->currentField()->setText(current);
        dialog->newField()->setText(next);
        dialog->confirmField()->setText(confirmation);
        dialog->saveButton()->click();
    });
    changePasswordDialog(*dashboard());
}

void tst_Settings::wrongCurrentPasswordChangesNothing()
{
    const QString token = m_bed->client->currentSession()->accessToken;
    m_bed->script(QStringLiteral("/auth/v1/token"), 400, wrongPassword);
    changePassword(QStringLiteral("not it"), QStringLiteral("new-secret"), QStringLiteral("new-secret"));
    QTRY_COMPARE(m_bed->message(),
                 QStringLiteral("Password was not changed. Please check your current password and try again."));
    // The current password was tried on a client of its own; nothing was changed.
    const QList<RecordedRequest> tries = requestsTo(QStringLiteral("/auth/v1/token"));
    QCOMPARE(tries.size(), 1);
    QCOMPARE(tries.first().json().toObject().value("password").toString(), QStringLiteral("not it"));
    QCOMPARE(tries.first().json().toObject().value("email").toString(), storetest::myEmail);
    QVERIFY(requestsTo(QStringLiteral("/auth/v1/user")).isEmpty());
    QCOMPARE(m_bed->client->currentSession()->accessToken, token);
    QVERIFY(m_bed->store->session().current_user);
}

void tst_Settings::rightCurrentPasswordChangesIt()
{
    m_bed->script(QStringLiteral("/auth/v1/user"), 200,
                  QJsonDocument(QJsonObject{{"id", storetest::me}, {"email", storetest::myEmail}}).toJson());
    changePassword(QStringLiteral("old-secret"), QStringLiteral("new-secret"), QStringLiteral("new-secret"));
    QTRY_COMPARE(m_bed->message(), QStringLiteral("Password changed securely."));
    const QList<RecordedRequest> changes = requestsTo(QStringLiteral("/auth/v1/user"));
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.first().method, QStringLiteral("PUT"));
    QCOMPARE(changes.first().json().toObject().value("password").toString(), QStringLiteral("new-secret"));
    QCOMPARE(changes.first().json().toObject().value("current_password").toString(), QStringLiteral("old-secret"));
    // Sent with the owner's own session, which stays; the proving session was ended.
    QCOMPARE(changes.first().header(QStringLiteral("Authorization")), QStringLiteral("Bearer access-token-for-tests"));
    QCOMPARE(requestsTo(QStringLiteral("/auth/v1/logout")).size(), 1);
    QVERIFY(m_bed->client->hasSession());
    QVERIFY(m_bed->store->session().current_user);
}

void tst_Settings::onlyTheOwnerChangesTheLockPeriod()
{
    AppStore &store = *m_bed->store;
    QVERIFY(!QCoro::waitFor(store.business().updateAutoLockMinutes(20)));
    store.session().current_user->role = UserRole::manager;
    QVERIFY(!QCoro::waitFor(store.business().updateAutoLockMinutes(30)));
    QCOMPARE(storetest::failureOf(store.session().changeOwnerPassword(QStringLiteral("a"), QStringLiteral("bbbbbb"))),
             QStringLiteral("failed: Owner access required."));
    QCOMPARE(store.business().auto_lock_minutes, 15);
    QCOMPARE(m_bed->changesSent(), QStringList());
    QVERIFY(requestsTo(QStringLiteral("/auth/v1/token")).isEmpty());

    // A refusal by row security (no row changed) leaves the period as it was.
    store.session().current_user->role = UserRole::owner;
    m_bed->script(QStringLiteral("/rest/v1/businesses?"), 200, "[]");
    LogCapture log;
    QVERIFY(!QCoro::waitFor(store.business().updateAutoLockMinutes(30)));
    QCOMPARE(store.business().auto_lock_minutes, 15);
    QCOMPARE(log.matching(QStringLiteral("Ledgora Supabase write failed: ")).size(), 1);
}

void tst_Settings::refusedDeletionLeavesEverything()
{
    // Enter in the question answers "Cancel": nothing is deleted by a key pressed out of habit.
    whenDialogOpens([](QDialog *open) {
        QCOMPARE(open->focusWidget(), open->findChild<QPushButton *>(QStringLiteral("noButton")));
        QTest::keyClick(open->focusWidget(), Qt::Key_Return);
    });
    deleteBusinessConfirm(*dashboard());
    QVERIFY(requestsTo(QStringLiteral("/rest/v1/businesses")).isEmpty());

    // Row security refuses silently: nothing deleted comes back.
    m_bed->script(QStringLiteral("/rest/v1/businesses?"), 200, "[]");
    LogCapture log;
    whenDialogOpens([](QDialog *open) { open->findChild<QPushButton *>(QStringLiteral("yesButton"))->click(); });
    deleteBusinessConfirm(*dashboard());
    QTRY_COMPARE(log.matching(QStringLiteral("Ledgora delete business: ")).size(), 1);
    QVERIFY(dashboard());
    QCOMPARE(m_bed->store->business().business_id, std::optional<QString>(QStringLiteral("biz")));
    QVERIFY(m_bed->client->hasSession());
    QVERIFY(requestsTo(QStringLiteral("/auth/v1/logout")).isEmpty());
    QCOMPARE(requestsTo(QStringLiteral("/rest/v1/businesses")).first().method, QStringLiteral("DELETE"));
}

QTEST_MAIN(tst_Settings)
#include "tst_settings.moc"
