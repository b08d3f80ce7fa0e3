// The Employees section and its dialogs, offscreen, on a store loaded from a scripted backend:
// the rows by role, the owner's menu, each dialog's fields, checks and messages, and what reaches
// the backend.

#include "StoreTestBed.h"

#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/DashboardSection.h"
#include "features/dashboard/DashboardSections.h"
#include "features/staff/ChangeEmployeeEmailDialog.h"
#include "features/staff/EditEmployeeDialog.h"
#include "features/staff/EmployeeDialog.h"
#include "features/staff/EmployeeLoginHistoryDialog.h"
#include "features/staff/EmployeeRow.h"
#include "features/staff/EmployeesSection.h"
#include "ui/navigation/AppNavigator.h"
#include "ui/widgets/ConfirmDialog.h"
#include "ui/widgets/EmptyMessage.h"
#include "ui/widgets/TextField.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace ledgora;
using namespace storetest;

namespace {

// Drives real staff widgets against an in-process backend. StaffContext fills the fake's tables,
// signs in and loads the store, then stands in for the dashboard, so widgets read from its store
// and post their texts into its message list. A test builds the context, may change the session or
// script answers on the fake, and only then creates the section or dialog. It clicks, waits for a
// message, and compares the message with the recorded requests. Messages have to be cleared
// between steps, since the wait ends at once on an old one.
const QString bolaId = QStringLiteral("00000000-0000-4000-8000-0000000000b0");
// This member's branch id matches neither Ikeja nor Lekki, so the row shows "-" for its branch. It
// also gets no login events, which gives loginHistory its empty case.
const QString goneId = QStringLiteral("00000000-0000-4000-8000-0000000000b1");

// The shop of the store tests with two more employees (one in Lekki with three logins, one whose
// branch was closed), signed in as its owner; a page and the messages the section posted.
class StaffContext : public DashboardContext
{
public:
    // The initialisers need the fake first, for its address, and then the client, for the store.
    // The body follows a strict order too: tables and user are set on the fake before the sign-in
    // and the load that read them, and the request log is emptied last.
    StaffContext()
        : client(fake.url(), QStringLiteral("test-key"), std::make_unique<MemorySessionStorage>())
        , appStore(client)
    {
        // The edits below are made on this local set of tables and reach the backend with
        // setTables, so they have to be finished before that call.
        QMap<QString, QJsonArray> tables = shop();
        // Without the shop's member whose role reads "Owner": how the load lists that one is the
        // workspace tests' concern, and here the rows are the three staff below.
        QJsonArray members;
        // The array is rebuilt without the unwanted member instead of being edited while it is
        // walked.
        for (const QJsonValue &m : tables["business_members"]) {
            if (m["user_id"].toString() != capitalOwner)
                members.append(m);
        }
        tables["business_members"] = members;
        tables["profiles"].append(QJsonObject{{"user_id", bolaId}, {"full_name", "Bola Ade"},
                                              {"email", "bola@shop.test"}, {"phone", "0801"}});
        tables["profiles"].append(QJsonObject{{"user_id", goneId}, {"full_name", "Gone Branch"},
                                              {"email", "gone@shop.test"}, {"phone", ""}});
        // The count and the last login are fields of the member row, kept apart from the login
        // events added below. The values agree: three logins, the latest on 3 January.
        QJsonObject bola = member(bolaId, "accountant", "b2");
        bola["login_count"] = 3;
        bola["last_login_at"] = "2025-01-03T08:00:00Z";
        tables["business_members"].append(bola);
        tables["business_members"].append(member(goneId, "stock_manager", "closed-branch"));
        // The dates are out of order on purpose (1, 3, 2 January), so the newest-first list
        // expected in loginHistory can't come from simply keeping the order of the table.
        for (const char *at : {"2025-01-01T08:00:00Z", "2025-01-03T08:00:00Z", "2025-01-02T08:00:00Z"})
            tables["employee_login_events"].append(row({{"user_id", bolaId}, {"logged_in_at", at}}));
        fake.setUser(me, myEmail);
        fake.setTables(tables);
        // QCoro::waitFor runs an event loop until the task ends, so the constructor returns with
        // the sign-in and the load behind it and tests can use the store straight away.
        QCoro::waitFor(client.signInWithPassword(myEmail, QStringLiteral("pw")));
        QCoro::waitFor(appStore.workspace().loadWorkspace());
        // Drops the requests of the sign-in and the load. From here an empty requestPaths() means
        // that the test's own steps sent nothing.
        fake.clearRequests();
        window.resize(1100, 760);
        // A layout constructed on a widget installs itself there; makeSection relies on it when it
        // calls window.layout().
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
    }
    // Runs deletions still queued by deleteLater. A destructor's body comes before the destruction
    // of the members, so those objects go while the window, the store and the client still exist.
    ~StaffContext() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Adding the section to the window's layout makes it a child of the window, which then owns
    // it; tests must not delete it. Session changes that should shape the first set of rows have
    // to be made before this call.
    EmployeesSection *makeSection()
    {
        auto *section = new EmployeesSection(*this);
        window.layout()->addWidget(section);
        // This connection keeps the rows in step with the store, and createDialogSuccess counts on
        // it for the fourth row. With the section as context object, the connection ends when the
        // section is destroyed.
        QObject::connect(&appStore, &AppStore::changed, section, [section] { section->refresh(); });
        window.show();
        return section;
    }
    // Replaces just the user held in the store's session. The client stays signed in as the owner
    // and the loaded tables are untouched, so what changes is how the store and the widgets judge
    // the role.
    void becomeManager()
    {
        appStore.session().current_user =
            SessionUser{cashier, QStringLiteral("Chidi"), UserRole::manager, QStringLiteral("b1")};
    }
    // Returns a copy, so a test can go on using the record after the store has reloaded or dropped
    // that employee. A name that isn't found gives a default record, not a failure.
    EmployeeRecord employeeNamed(const QString &name) const
    {
        for (const EmployeeRecord &e : appStore.staff().employees) {
            if (e.full_name == name)
                return e;
        }
        return {};
    }
    // Paths are listed in the order recorded, reads included and repeats kept.
    QStringList requestPaths() const
    {
        QStringList paths;
        for (const RecordedRequest &r : fake.requests())
            paths.append(r.path);
        return paths;
    }
    // The body of the last write to `path` (reads that follow, such as a refresh, are passed over).
    QJsonObject lastBodyTo(const QString &path) const
    {
        // Each later write replaces the earlier one. With no write to the path the object stays
        // empty, which is how createDialogSuccess checks that no member was added.
        QJsonObject body;
        for (const RecordedRequest &r : fake.requests()) {
            if (r.path == path && r.method != QLatin1String("GET"))
                body = r.json().toObject();
        }
        return body;
    }
    // Gives up after five seconds and returns false. It looks at whether the list is non-empty,
    // not at whether it grew, so a message left from an earlier step satisfies it immediately.
    bool waitForMessage() { return QTest::qWaitFor([this] { return !messages.isEmpty(); }, 5000); }

    // The interface asks for a mutable reference from a const method, hence the cast. It is well
    // defined as long as the context itself isn't declared const, and the tests here don't declare
    // it so.
    AppStore &store() const override { return const_cast<AppStore &>(appStore); }
    AppNavigator &navigator() const override { return const_cast<AppNavigator &>(screens); }
    QWidget *page() override { return &window; }
    bool isShown() const override { return shown; }
    QStringList allowedSections() const override
    {
        // Needs a user in the session. The role is read at every call, so becomeManager changes
        // the answer without further steps.
        return DashboardSections::forRole(appStore.session().current_user->role);
    }
    QString homeSection() const override { return DashboardSections::home(allowedSections()); }
    QString currentSection() const override { return DashboardSections::employees; }
    // Navigation and dashboard actions do nothing here: a test sees what a widget did through its
    // messages, its requests and its own state.
    void goToSection(const QString &) override {}
    void showSectionDirectly(const QString &) override {}
    DashboardSection *section(const QString &) override { return nullptr; }
    // Texts are kept in order and without filtering, so comparing the whole list also catches a
    // message posted twice or one too many.
    void showMessage(const QString &text) override { messages.append(text); }
    void runAction(DashboardAction) override {}
    bool hasAction(DashboardAction) const override { return false; }
    void signOut() override {}

    // The order of these members matters. They are built from top to bottom, so the fake exists
    // before the client that asks for its address, and the client before the store. They are
    // destroyed from bottom to top, so the window and the sections in it go before the store they
    // refer to.
    StoreFake fake;
    BackendClient client;
    AppStore appStore;
    AppNavigator screens;
    QWidget window;
    QStringList messages;
    // The answer of isShown(). Setting it to false plays a dashboard that has been left while a
    // request was still running.
    bool shown = true;
};

// Gives the entries in index order, so the lists compared in the tests also fix which index stands
// for which choice.
QStringList comboTexts(QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts;
}

// Builds the two shapes a sign-up can answer with. Without a session the user object is the whole
// body; with one, it sits under "user" beside the tokens. The e-mail in it is fixed and doesn't
// follow what a test typed, so tests check the address in the request instead.
QByteArray signUpAnswer(const QString &id, bool withSession)
{
    const QJsonObject user{{"id", id}, {"email", "new@shop.test"},
                           {"identities", QJsonArray{QJsonObject{{"id", id}, {"provider", "email"}}}}};
    if (!withSession)
        return QJsonDocument(user).toJson(QJsonDocument::Compact);
    // The expiry is counted from the present, one hour ahead, so the session is still valid
    // whenever the test runs.
    return QJsonDocument(QJsonObject{{"access_token", "employee-token"}, {"refresh_token", "r"},
                                     {"token_type", "bearer"}, {"expires_in", 3600},
                                     {"expires_at", double(QDateTime::currentSecsSinceEpoch() + 3600)},
                                     {"user", user}})
        .toJson(QJsonDocument::Compact);
}

// Sets the text in one go. QLineEdit::setText emits textChanged but not textEdited, so code
// listening for typing alone would not notice it.
void fill(TextField *field, const QString &text)
{
    field->lineEdit()->setText(text);
}

// Runs `open` (which shows a modal dialog and waits); the modal dialog it opened is handed to
// `inspect` and then closed, also when a check in `inspect` failed. A polling timer finds the
// dialog from within whichever event loop is running then, the dialog's own included.
void withModal(const std::function<void()> &open, const std::function<void(QDialog *)> &inspect)
{
    // Declared before the timer, whose handler refers to it: locals are destroyed in reverse
    // order, so the timer is gone before the flag is.
    bool seen = false;
    QTimer poll; // stops with this frame when `open` showed nothing
    poll.setInterval(10);
    // The handler captures by reference, which holds because the timer lives no longer than this
    // call. `open` may block inside the dialog's own loop, so the checks have to run from here and
    // not after it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || seen)
            return;
        // Flag and timer are settled before `inspect` runs. If the checks process events
        // themselves, the handler can't start a second time on the same dialog.
        seen = true;
        poll.stop();
        // A failed QVERIFY inside `inspect` returns from that lambda alone, so the rejection below
        // still happens and a blocked `open` gets to return.
        inspect(dialog);
        dialog->reject();
    });
    poll.start();
    open();
    // Covers a dialog that opens after `open` has returned: the retries run the event loop, and
    // with it the timer. When nothing opens, this fails after five seconds instead of hanging.
    QTRY_VERIFY2_WITH_TIMEOUT(seen, "no modal dialog opened", 5000);
    // Makes sure the dialog is really gone, so that the next withModal call in the same test can't
    // pick up this one.
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

} // namespace

// Every test builds its own StaffContext, so changes to the session, the tables or the scripted
// answers end with it. ConfirmDialog's next answer is set through static calls and lives outside
// the context; a test that reaches a confirmation sets it first.
class tst_EmployeesSection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void ownerSeesEveryEmployee();
    void managerSeesTheBranchReadOnly();
    void noEmployees();
    void rowAndMenuOpenTheDialogs();
    void createDialogFields();
    void createDialogChecks_data();
    void createDialogChecks();
    void createDialogSuccess_data();
    void createDialogSuccess();
    void closedDialogShowsNothing();
    void editDialog();
    void removeAndPasswordReset();
    void changeEmailDialog();
    void loginHistory();
};

void tst_EmployeesSection::ownerSeesEveryEmployee()
{
    StaffContext context;
    EmployeesSection *section = context.makeSection();
    QStringList titles;
    QStringList subtitles;
    for (EmployeeRow *row : section->rows()) {
        titles.append(row->title());
        subtitles.append(row->subtitle());
        QVERIFY(row->menuButton());
        QCOMPARE(row->menuButton()->toolTip(), QStringLiteral("Employee options"));
    }
    // The order is that of the member rows: Chidi from the shop, then the two added by
    // StaffContext. rowAndMenuOpenTheDialogs depends on it when it takes row 1 as Bola.
    QCOMPARE(titles, (QStringList{"Chidi", "Bola Ade", "Gone Branch"}));
    // The expected text goes through local time and the dashboard's own formatter, so the
    // comparison holds in whatever time zone the test runs.
    const QString bolaLogin = DashboardContext::dateTime(QDateTime::fromString("2025-01-03T08:00:00Z", Qt::ISODate).toLocalTime());
    QCOMPARE(subtitles, (QStringList{"Cashier • Ikeja • chidi@shop.test\nLast login: Never • Logins: 2",
                                     "Accountant • Lekki • bola@shop.test\nLast login: " + bolaLogin + " • Logins: 3",
                                     "Stock Manager • - • gone@shop.test\nLast login: Never • Logins: 2"}));
    QVERIFY(!section->showsEmptyMessage());
    QCOMPARE(section->addButton()->text(), QStringLiteral("Add employee"));

    // The menu is built without being popped up, so its entries can be read with no loop running.
    // This test deletes it at the end.
    QMenu *menu = section->rows().first()->makeMenu();
    QStringList entries;
    for (QAction *action : menu->actions())
        entries.append(action->isSeparator() ? QStringLiteral("--") : action->text());
    QCOMPARE(entries, (QStringList{"Edit employee", "Change login email", "Send password reset", "Login history", "--",
                                   "Remove employee"}));
    // The red removal entry is a widget of its own: a click on it chooses the removal.
    QSignalSpy chosen(section->rows().first(), &EmployeeRow::menuChosen);
    auto *remove = menu->findChild<QWidget *>(QStringLiteral("removeEmployeeEntry"));
    QVERIFY(remove);
    QCOMPARE(remove->accessibleName(), QStringLiteral("Remove employee"));
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(chosen.count(), 1);
    // The count was checked just above; without that, first() on an empty spy would be invalid.
    QCOMPARE(chosen.first().first().value<EmployeeMenuEntry>(), EmployeeMenuEntry::remove);
    delete menu;
}

void tst_EmployeesSection::managerSeesTheBranchReadOnly()
{
    // The role is changed before the section is made, so the very first rows are already the
    // manager's. Of the three employees, Chidi alone works in b1.
    StaffContext context;
    context.becomeManager();
    EmployeesSection *section = context.makeSection();
    QCOMPARE(section->rows().size(), 1);
    EmployeeRow *row = section->rows().first();
    QCOMPARE(row->title(), QStringLiteral("Chidi"));
    QVERIFY(!row->menuButton());
    QCOMPARE(row->focusPolicy(), Qt::NoFocus);
    // A tap does nothing: no dialog opens.
    QTest::mouseClick(row, Qt::LeftButton);
    QVERIFY(!QApplication::activeModalWidget());
    // isVisibleTo asks whether the button would show if the section did, so the result doesn't
    // depend on the window having reached the screen.
    QVERIFY(section->addButton()->isVisibleTo(section));

    // The user's own branch stays b1 while the active one becomes b2, which shows that the rows
    // follow the active branch. The field is written directly, so the test refreshes the section
    // itself.
    context.appStore.business().active_branch_id = QStringLiteral("b2");
    section->refresh();
    QCOMPARE(section->rows().size(), 1);
    QCOMPARE(section->rows().first()->title(), QStringLiteral("Bola Ade"));
}

void tst_EmployeesSection::noEmployees()
{
    StaffContext context;
    // Emptied before the section is made, so the message comes from its first build and needs no
    // change signal.
    context.appStore.staff().employees.clear();
    EmployeesSection *section = context.makeSection();
    QVERIFY(section->showsEmptyMessage());
    QCOMPARE(section->emptyMessage()->text(), QStringLiteral("No staff accounts yet."));
}

void tst_EmployeesSection::rowAndMenuOpenTheDialogs()
{
    StaffContext context;
    EmployeesSection *section = context.makeSection();
    // The pointer is good while the rows are not rebuilt; the dialogs below are rejected, not
    // saved, so nothing here changes the store.
    EmployeeRow *bola = section->rows().at(1);
    withModal([&] { QTest::mouseClick(bola, Qt::LeftButton); },
              [](QDialog *dialog) {
                  auto *edit = qobject_cast<EditEmployeeDialog *>(dialog);
                  QVERIFY(edit);
                  QCOMPARE(edit->nameField()->text(), QStringLiteral("Bola Ade"));
              });
    // Emitting the signal stands for a choice in the menu without popping it up. The short wait
    // gives the event loop a turn, in case the dialog opens after the emission has returned.
    withModal([&] {
                  Q_EMIT bola->menuChosen(EmployeeMenuEntry::loginHistory);
                  QTest::qWait(50);
              },
              [](QDialog *dialog) {
                  QVERIFY(qobject_cast<EmployeeLoginHistoryDialog *>(dialog));
                  QCOMPARE(dialog->windowTitle(), QStringLiteral("Bola Ade login history"));
              });
    withModal([&] {
                  Q_EMIT bola->menuChosen(EmployeeMenuEntry::changeEmail);
                  QTest::qWait(50);
              },
              [](QDialog *dialog) { QVERIFY(qobject_cast<ChangeEmployeeEmailDialog *>(dialog)); });
    withModal([&] { section->addButton()->click(); },
              [](QDialog *dialog) { QVERIFY(qobject_cast<EmployeeDialog *>(dialog)); });
}

void tst_EmployeesSection::createDialogFields()
{
    StaffContext context;
    EmployeeDialog owner(context, &context.window);
    QCOMPARE(owner.windowTitle(), QStringLiteral("Add employee"));
    QCOMPARE(owner.width(), 500);
    QCOMPARE(owner.nameField()->label(), QStringLiteral("Name"));
    QCOMPARE(owner.emailField()->label(), QStringLiteral("Email"));
    QCOMPARE(owner.phoneField()->label(), QStringLiteral("Phone"));
    QCOMPARE(owner.passwordField()->label(), QStringLiteral("Temporary password"));
    QCOMPARE(comboTexts(owner.roleField()->comboBox()), (QStringList{"Manager", "Cashier", "Stock Manager", "Accountant"}));
    QCOMPARE(owner.roleField()->comboBox()->currentText(), QStringLiteral("Cashier"));
    QVERIFY(owner.branchField());
    QCOMPARE(comboTexts(owner.branchField()->comboBox()), (QStringList{"Ikeja", "Lekki"}));
    // Nothing has been chosen yet: the first branch in the list, Ikeja, is preselected, and its id
    // is b1.
    QCOMPARE(owner.branchId(), QStringLiteral("b1"));
    QCOMPARE(owner.mainButton()->text(), QStringLiteral("Create employee"));
    QCOMPARE(owner.cancelButton()->text(), QStringLiteral("Cancel"));

    // The eye shows and hides the password.
    QToolButton *eye = owner.passwordField()->trailingButton();
    QCOMPARE(owner.passwordField()->lineEdit()->echoMode(), QLineEdit::Password);
    QCOMPARE(eye->toolTip(), QStringLiteral("Show password"));
    // The tool tip names what the next click will do, so it turns to "Hide password" once the text
    // is readable.
    eye->click();
    QCOMPARE(owner.passwordField()->lineEdit()->echoMode(), QLineEdit::Normal);
    QCOMPARE(eye->toolTip(), QStringLiteral("Hide password"));
    QCOMPARE(eye->accessibleName(), QStringLiteral("Hide password"));

    // Choosing in the drop-downs sets the values.
    owner.roleField()->comboBox()->setCurrentIndex(2);
    // QComboBox emits activated for a user's choice and not for setCurrentIndex, so the test emits
    // it by hand. Index 2 of Manager, Cashier, Stock Manager, Accountant is Stock Manager, the
    // role expected below.
    Q_EMIT owner.roleField()->comboBox()->activated(2);
    owner.branchField()->comboBox()->setCurrentIndex(1);
    Q_EMIT owner.branchField()->comboBox()->activated(1);
    QCOMPARE(owner.role(), UserRole::stockManager);
    QCOMPARE(owner.branchId(), QStringLiteral("b2"));

    // Anybody else: no branch choice; the new employee would go to their own branch.
    context.becomeManager();
    // becomeManager puts the user in b1, which is also the default seen above. Moving to b2 makes
    // the check tell the two apart: the id must come from the user, not from the first branch.
    context.appStore.session().current_user->branch_id = QStringLiteral("b2");
    EmployeeDialog manager(context, &context.window);
    QVERIFY(!manager.branchField());
    QCOMPARE(manager.branchId(), QStringLiteral("b2"));
}

void tst_EmployeesSection::createDialogChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("manager");
    // The message doubles as the switch in createDialogChecks: a row with text waits for it, a row
    // without waits briefly and expects silence.
    QTest::addColumn<QString>("message"); // "" : nothing happens

    QTest::newRow("blank name") << "   " << "new@shop.test" << "pw" << false << QString();
    QTest::newRow("blank e-mail") << "Ngozi" << "  " << "pw" << false << QString();
    QTest::newRow("no password") << "Ngozi" << "new@shop.test" << "" << false << QString();
    QTest::newRow("an employee's e-mail, other case") << "Ngozi" << " CHIDI@shop.test " << "pw" << false
                                                      << "Email already used in this business.";
    // The owner isn't among the three listed employees, yet the address still counts as taken.
    QTest::newRow("the owner's own e-mail") << "Ngozi" << "Ada@Shop.Test" << "pw" << false
                                            << "Email already used in this business.";
    // The password is three spaces. Unlike a blank name, it passes the dialog's own check, as the
    // store's refusal is shown instead of nothing happening.
    QTest::newRow("a manager: the store refuses")
        << "Ngozi" << "new@shop.test" << "   " << true
        << "Could not create this employee. Please check the details and try again.";
}

void tst_EmployeesSection::createDialogChecks()
{
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(bool, manager);
    QFETCH(QString, message);

    StaffContext context;
    // The role has to be changed before the dialog is built, since the dialog decides on its
    // branch field then.
    if (manager)
        context.becomeManager();
    EmployeeDialog dialog(context, &context.window);
    dialog.show();
    fill(dialog.nameField(), name);
    fill(dialog.emailField(), email);
    fill(dialog.passwordField(), password);
    dialog.mainButton()->click();
    if (!message.isEmpty())
        QVERIFY(context.waitForMessage());
    else
        QTest::qWait(50);
    // Comparing the full list checks both cases at once: exactly one message, or none.
    QCOMPARE(context.messages, message.isEmpty() ? QStringList() : QStringList{message});
    QVERIFY(dialog.isVisible());
    // None of these reaches the backend.
    QCOMPARE(context.requestPaths(), QStringList());
}

void tst_EmployeesSection::createDialogSuccess_data()
{
    QTest::addColumn<bool>("withSession");
    QTest::addColumn<QString>("message");
    QTest::newRow("confirmation asked") << false
                                        << "Employee created. They must verify their email before first login.";
    QTest::newRow("no confirmation") << true << "Employee created. They can sign in now.";
}

void tst_EmployeesSection::createDialogSuccess()
{
    QFETCH(bool, withSession);
    QFETCH(QString, message);

    StaffContext context;
    // The section is there to follow the store: its rows are counted at the end to see whether the
    // new employee shows up.
    EmployeesSection *section = context.makeSection();
    const QString newId = QStringLiteral("00000000-0000-4000-8000-0000000000e9");
    // Despite its name, refuse scripts whatever answer it is given for a path, here a success with
    // status 200.
    context.fake.refuse(QStringLiteral("/auth/v1/signup"), 200, signUpAnswer(newId, withSession));
    // The password typed is the new login's, which must confirm its address first.
    context.fake.refuse(QStringLiteral("/auth/v1/token"), 400,
                        R"({"code":400,"error_code":"email_not_confirmed","msg":"Email not confirmed"})");
    context.fake.refuse(QStringLiteral("/rest/v1/rpc/hold_employee_login"), 204, QByteArray());
    EmployeeDialog dialog(context, &context.window);
    dialog.show();
    // The spaces around name and e-mail are deliberate; the sign-up body checked below has to
    // carry the trimmed address.
    fill(dialog.nameField(), QStringLiteral(" Ngozi "));
    fill(dialog.emailField(), QStringLiteral(" ngozi@shop.test "));
    fill(dialog.phoneField(), QStringLiteral("0809"));
    fill(dialog.passwordField(), QStringLiteral("secret pw"));
    dialog.branchField()->comboBox()->setCurrentIndex(1);
    Q_EMIT dialog.branchField()->comboBox()->activated(1);
    dialog.mainButton()->click();
    QVERIFY(context.waitForMessage());
    QCOMPARE(context.messages, QStringList{message});
    QVERIFY(!dialog.isVisible());
    // A dialog closed by Cancel would be hidden as well; the result code tells a completed save
    // from that.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(context.lastBodyTo(QStringLiteral("/auth/v1/signup")).value("email").toString(),
             QStringLiteral("ngozi@shop.test"));
    // Looks for the id and not the name, because the id is what ties the sign-up answer to the new
    // member.
    bool listed = false;
    for (const EmployeeRecord &e : context.appStore.staff().employees)
        listed = listed || e.user_id == newId;
    if (withSession) {
        // The role was never touched, so it is the preselected cashier, while b2 comes from the
        // choice of the second branch. Reads that reload the list afterwards are passed over by
        // lastBodyTo.
        QCOMPARE(context.lastBodyTo(QStringLiteral("/rest/v1/business_members")),
                 (QJsonObject{{"business_id", "biz"}, {"user_id", newId}, {"branch_id", "b2"}, {"role", "cashier"},
                              {"active", true}}));
        QVERIFY(listed);
        QCOMPARE(section->rows().size(), 4);
    } else {
        // Attached once the address is confirmed: held for it, not listed yet.
        QCOMPARE(context.lastBodyTo(QStringLiteral("/rest/v1/rpc/hold_employee_login")).value("p_email").toString(),
                 QStringLiteral("ngozi@shop.test"));
        QVERIFY(context.lastBodyTo(QStringLiteral("/rest/v1/business_members")).isEmpty());
        QVERIFY(!listed);
        QCOMPARE(section->rows().size(), 3);
    }
}

void tst_EmployeesSection::closedDialogShowsNothing()
{
    StaffContext context;
    context.fake.refuse(QStringLiteral("/auth/v1/signup"), 200,
                        signUpAnswer(QStringLiteral("00000000-0000-4000-8000-0000000000ea"), false));
    // Slowing this table keeps the work started by the click unfinished for long enough to close
    // and delete the dialog in the meantime.
    context.fake.setSlowTable(QStringLiteral("business_members"), 300);
    // Created on the heap because the test deletes it midway, while the request is still open.
    auto *dialog = new EmployeeDialog(context, &context.window);
    dialog->show();
    fill(dialog->nameField(), QStringLiteral("Ngozi"));
    fill(dialog->emailField(), QStringLiteral("ngozi@shop.test"));
    fill(dialog->passwordField(), QStringLiteral("pw"));
    dialog->mainButton()->click();
    dialog->reject();
    // Waiting until the slowed request has been recorded proves that the creation had really
    // begun; otherwise the silence checked at the end would mean nothing.
    QTRY_VERIFY_WITH_TIMEOUT(context.requestPaths().contains(QStringLiteral("/rest/v1/business_members")), 3000);
    delete dialog;
    // Twice the delay given to the slow table, so its answer arrives after the deletion and within
    // the test.
    QTest::qWait(600);
    QCOMPARE(context.messages, QStringList());
}

void tst_EmployeesSection::editDialog()
{
    StaffContext context;
    // The dialog works on a copy of the record, and its fields are compared with what StaffContext
    // put into the tables.
    const EmployeeRecord bola = context.employeeNamed(QStringLiteral("Bola Ade"));
    EditEmployeeDialog dialog(context, bola, &context.window);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Edit employee"));
    QCOMPARE(dialog.nameField()->text(), QStringLiteral("Bola Ade"));
    QCOMPARE(dialog.loginEmailField()->label(), QStringLiteral("Login email"));
    QCOMPARE(dialog.loginEmailField()->text(), QStringLiteral("bola@shop.test"));
    QVERIFY(dialog.loginEmailField()->lineEdit()->isReadOnly());
    QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("loginEmailNote")));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("loginEmailNote"))->text(),
             QStringLiteral("Use Change login email to correct this address."));
    QCOMPARE(dialog.phoneField()->text(), QStringLiteral("0801"));
    QCOMPARE(dialog.roleField()->comboBox()->currentText(), QStringLiteral("Accountant"));
    QCOMPARE(dialog.branchField()->comboBox()->currentText(), QStringLiteral("Lekki"));
    QCOMPARE(dialog.mainButton()->text(), QStringLiteral("Save changes"));

    // A blank name: nothing happens.
    fill(dialog.nameField(), QStringLiteral("  "));
    dialog.mainButton()->click();
    QTest::qWait(50);
    QCOMPARE(context.requestPaths(), QStringList());

    // Refused: the dialog stays and says why.
    context.fake.refuse(QStringLiteral("/rest/v1/rpc/update_employee_details"), 403,
                        R"({"code":"42501","message":"not allowed"})");
    // The spaces must be trimmed before sending. The name stays in the field after the refusal,
    // and the second save sends it without its being typed again.
    fill(dialog.nameField(), QStringLiteral(" Bola Adeyemi "));
    dialog.mainButton()->click();
    QVERIFY(context.waitForMessage());
    QCOMPARE(context.messages, QStringList{"You do not have permission to do that."});
    QVERIFY(dialog.isVisible());

    context.messages.clear();
    // Takes away the scripted 403, so the fake handles the same call in its usual way.
    context.fake.clearRefusals();
    // Index 0 is Manager, which appears as p_role "manager" in the body below.
    dialog.roleField()->comboBox()->setCurrentIndex(0);
    Q_EMIT dialog.roleField()->comboBox()->activated(0);
    dialog.mainButton()->click();
    QVERIFY(context.waitForMessage());
    QCOMPARE(context.messages, QStringList{"Employee updated."});
    QVERIFY(!dialog.isVisible());
    // The call carries the whole set of details, so the untouched phone and branch are sent along
    // with the new name and role.
    QCOMPARE(context.lastBodyTo(QStringLiteral("/rest/v1/rpc/update_employee_details")),
             (QJsonObject{{"p_business_id", "biz"}, {"p_employee_user_id", bolaId}, {"p_full_name", "Bola Adeyemi"},
                          {"p_phone", "0801"}, {"p_role", "manager"}, {"p_branch_id", "b2"}}));
}

void tst_EmployeesSection::removeAndPasswordReset()
{
    StaffContext context;
    EmployeesSection *section = context.makeSection();
    // A copy, which is still used for the password reset after this employee has been removed.
    const EmployeeRecord chidi = context.employeeNamed(QStringLiteral("Chidi"));

    // The answer is set beforehand because the confirmation is asked inside the call on the next
    // line.
    ConfirmDialog::setNextAnswer(false);
    section->removeEmployeeConfirm(chidi);
    QCOMPARE(ConfirmDialog::lastTitle(), QStringLiteral("Remove employee?"));
    // That nothing is sent can't be waited for, so the event loop gets a short time in which a
    // wrong request would appear.
    QTest::qWait(50);
    QCOMPARE(context.requestPaths(), QStringList());

    ConfirmDialog::setNextAnswer(true);
    section->removeEmployeeConfirm(chidi);
    QVERIFY(context.waitForMessage());
    QCOMPARE(context.messages, QStringList{"Employee access removed."});
    QCOMPARE(context.lastBodyTo(QStringLiteral("/rest/v1/rpc/deactivate_employee")),
             (QJsonObject{{"p_business_id", "biz"}, {"p_employee_user_id", cashier}}));

    // The reset e-mail: not scripted, the request fails; then scripted, it goes out.
    context.messages.clear();
    section->sendEmployeePasswordReset(chidi);
    QVERIFY(context.waitForMessage());
    QCOMPARE(context.messages, QStringList{"Could not send the password reset email. Please try again."});
    context.messages.clear();
    context.fake.refuse(QStringLiteral("/auth/v1/recover"), 200, "{}");
    section->sendEmployeePasswordReset(chidi);
    QVERIFY(context.waitForMessage());
    QCOMPARE(context.messages, QStringList{"Password reset email sent to chidi@shop.test."});
    QCOMPARE(context.lastBodyTo(QStringLiteral("/auth/v1/recover")).value("email").toString(),
             QStringLiteral("chidi@shop.test"));

    // A dashboard that has gone shows nothing.
    context.messages.clear();
    // The reset stays scripted to succeed, so without the isShown() check its message would arrive
    // as it did above.
    context.shown = false;
    section->sendEmployeePasswordReset(chidi);
    QTest::qWait(300);
    QCOMPARE(context.messages, QStringList());
}

void tst_EmployeesSection::changeEmailDialog()
{
    StaffContext context;
    const EmployeeRecord chidi = context.employeeNamed(QStringLiteral("Chidi"));
    ChangeEmployeeEmailDialog dialog(context, chidi, &context.window);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Change login email"));
    QCOMPARE(dialog.currentEmailLabel()->text(), QStringLiteral("Current email: chidi@shop.test"));
    QCOMPARE(dialog.newEmailField()->label(), QStringLiteral("New email"));
    QCOMPARE(dialog.passwordField()->label(), QStringLiteral("New temporary password"));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("newPasswordNote"))->text(),
             QStringLiteral("The employee will use this password with the new email."));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("changeEmailNote"))->text(),
             QStringLiteral("The old login will lose access to this business. The new email may need verification "
                            "before first login."));
    QCOMPARE(dialog.mainButton()->text(), QStringLiteral("Change email"));

    fill(dialog.newEmailField(), QStringLiteral("chidi.new@shop.test"));
    dialog.mainButton()->click(); // no password yet
    QTest::qWait(50);
    QCOMPARE(context.requestPaths(), QStringList());

    // Another employee's address: refused in the store, shown as the dialog's fallback.
    fill(dialog.newEmailField(), QStringLiteral("BOLA@shop.test"));
    // This password stays in its field for the last attempt, which changes the address alone.
    fill(dialog.passwordField(), QStringLiteral("new pw"));
    dialog.mainButton()->click();
    QVERIFY(context.waitForMessage());
    QCOMPARE(context.messages, QStringList{"Could not change the login email. Please check the email and try again."});
    // The duplicate is found among the loaded employees, whatever the case of the letters, before
    // anything is sent.
    QCOMPARE(context.requestPaths(), QStringList());

    context.messages.clear();
    const QString newId = QStringLiteral("00000000-0000-4000-8000-0000000000c9");
    // The answer has no session, so the new address still has to be verified and the message below
    // says so.
    context.fake.refuse(QStringLiteral("/auth/v1/signup"), 200, signUpAnswer(newId, false));
    context.fake.refuse(QStringLiteral("/auth/v1/token"), 400,
                        R"({"code":400,"error_code":"email_not_confirmed","msg":"Email not confirmed"})");
    context.fake.refuse(QStringLiteral("/rest/v1/rpc/hold_employee_login"), 204, QByteArray());
    fill(dialog.newEmailField(), QStringLiteral("chidi.new@shop.test"));
    dialog.mainButton()->click();
    QVERIFY(context.waitForMessage());
    QCOMPARE(context.messages,
             QStringList{"Login email changed. The employee must verify the new email before signing in."});
    // Unlike after the refused attempt, the dialog closes itself, because the change has been
    // accepted.
    QVERIFY(!dialog.isVisible());
    // The move happens once the new address is confirmed: held, replacing the present login.
    QCOMPARE(context.lastBodyTo(QStringLiteral("/rest/v1/rpc/hold_employee_login")).value("p_replaces_user_id").toString(),
             chidi.user_id);
}

void tst_EmployeesSection::loginHistory()
{
    StaffContext context;
    const EmployeeRecord bola = context.employeeNamed(QStringLiteral("Bola Ade"));
    QCOMPARE(bola.login_history.size(), 3);
    // The history comes with the record, so this dialog needs neither the context nor the backend.
    EmployeeLoginHistoryDialog dialog(bola);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Bola Ade login history"));
    QCOMPARE(dialog.width(), 460);
    QCOMPARE(dialog.mainButton()->text(), QStringLiteral("Close"));
    QVERIFY(!dialog.cancelButton());
    auto at = [](const char *iso) {
        return DashboardContext::dateTime(QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toLocalTime());
    };
    // Rows run from newest to oldest while the numbers count from the oldest: of three logins, 3
    // January is "Login 3" and 1 January "Login 1". The bar separates the time from the label.
    QCOMPARE(dialog.rows(), (QStringList{at("2025-01-03T08:00:00Z") + "|Login 3", at("2025-01-02T08:00:00Z") + "|Login 2",
                                         at("2025-01-01T08:00:00Z") + "|Login 1"}));

    // This employee's row says "Logins: 2", but the dialog lists recorded events, and there are
    // none.
    EmployeeLoginHistoryDialog none(context.employeeNamed(QStringLiteral("Gone Branch")));
    QCOMPARE(none.rows(), QStringList());
    QVERIFY(none.findChild<QLabel *>(QStringLiteral("noLoginsLabel")));
    QCOMPARE(none.findChild<QLabel *>(QStringLiteral("noLoginsLabel"))->text(), QStringLiteral("No recorded logins yet."));
}

// Supplies main() with the application object that widgets need. The include after it brings in
// moc's code for the test class, necessary because a Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_MAIN(tst_EmployeesSection)
#include "tst_employees_section.moc"
