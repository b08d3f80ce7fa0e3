/*
 * Plays the user on the owner's dashboard: it clicks, types and resizes, then reads back the
 * labels, the current section and the store. A test that needs data makes its own Fixture, sets
 * the role and products, and then opens a screen over it; a later change to the branches or
 * products has to be announced with notifyListeners. The two sign-out tests go through AppRoot and
 * an AppNavigator, because signing out replaces the whole screen. The header texts, the product
 * picture and the message bar are tested without a store.
 */
#include "core/backend/BackendClient.h"
#include "core/store/AppStore.h"
#include "features/account/LoginScreen.h"
#include "features/dashboard/blocks/DashboardBlocks.h"
#include "features/dashboard/DashboardSection.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/overview/OverviewProductGrid.h"
#include "features/dashboard/overview/OverviewSection.h"
#include "features/dashboard/OwnerDashboardScreen.h"
#include "features/dashboard/Sidebar.h"
#include "main/AppRoot.h"
#include "ui/navigation/AppNavigator.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/ConfirmDialog.h"
#include "ui/widgets/MessageBar.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace ledgora;

namespace {

// A store filled in memory; its client points at a closed port and is never reached.
struct Fixture
{
    // The store is built on the client, so the client has to be declared before it: members are
    // constructed in the order of declaration and destroyed in reverse. The fixture starts with
    // the owner signed in and one branch, b1.
    Fixture()
        : client(QUrl(QStringLiteral("http://127.0.0.1:9")),
                 QStringLiteral("test-key"),
                 std::make_unique<MemorySessionStorage>())
        , store(client)
    {
        store.business().business_id = QStringLiteral("biz");
        store.business().business_name = QStringLiteral("Ada Stores");
        store.session().owner_name = QStringLiteral("Ada Obi");
        store.business().currency = CurrencyOption{QStringLiteral("NGN"),
                                        QStringLiteral("Nigerian Naira"),
                                        QStringLiteral("₦")};
        store.business().branches = {BranchRecord{QStringLiteral("b1"), QStringLiteral("Main"), QString()}};
        signInAs(UserRole::owner);
    }

    // The owner belongs to no branch and leaves the active one unset; other roles are tied to b1,
    // which also becomes the active branch. Call it before open, so that the dashboard is built
    // for the right role.
    void signInAs(UserRole role)
    {
        const bool owner = role == UserRole::owner;
        store.session().current_user = SessionUser{QStringLiteral("u1"),
                                         owner ? QStringLiteral("Ada Obi") : QStringLiteral("Sam"),
                                         role,
                                         owner ? QString() : QStringLiteral("b1")};
        if (!owner)
            store.business().active_branch_id = QStringLiteral("b1");
    }

    void addProduct(const QString &branch, const QString &name, const QString &sku,
                    const QString &barcode = QString())
    {
        Product p;
        // Ids follow the order of adding, across all branches: the first product is p1, the second
        // p2. Tests name products by these ids.
        p.id = QStringLiteral("p%1").arg(store.catalogue().products.size() + 1);
        p.branch_id = branch;
        p.name = name;
        p.sku = sku;
        p.barcode = barcode;
        p.selling_price = 1500;
        p.quantity = 4;
        store.catalogue().products.append(p);
    }

    // The caller owns the screen, which works on this fixture's store and navigator and so must go
    // first. A local declared after the fixture does that by itself, as locals are destroyed in
    // reverse order. The default width is above the 920 at which the sidebar appears.
    std::unique_ptr<OwnerDashboardScreen> open(int width = 1280)
    {
        auto screen = std::make_unique<OwnerDashboardScreen>(ScreenContext{store, screens});
        screen->resize(width, 800);
        screen->show();
        return screen;
    }

    BackendClient client;
    AppStore store;
    AppNavigator screens; // the screen history the dashboard is given
};

// The header of the section on screen (hidden sections keep theirs).
template<typename T>
T *visibleChild(QWidget *root, const QString &name)
{
    // Sections that are not on screen stay in the tree under the same object names, so a plain
    // findChild could return a hidden one. isVisibleTo asks whether the child would show if root
    // did, and null means that no such child is on view.
    for (T *child : root->findChildren<T *>(name)) {
        if (child->isVisibleTo(root))
            return child;
    }
    return nullptr;
}

} // namespace

class tst_DashboardFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void roleSections_data();
    void roleSections();
    void navigationAndBack();
    void overviewSearch();
    void overviewTileOpensTill();
    void branchDropDown();
    void narrowWindowHidesSidebar();
    void signOutAsksFirst();
    void outboxStatusTexts_data();
    void outboxStatusTexts();
    void waitingSalesInHeaderAndAtSignOut();
    void productPicture();
    void messagesQueue();
};

void tst_DashboardFrame::initTestCase()
{
    AppTheme::applyDark(qApp);
}

// The order of the names counts, since the list is compared with the sidebar as a whole. In each
// row the home section is the first entry. A manager has the owner's list without Settings.
void tst_DashboardFrame::roleSections_data()
{
    QTest::addColumn<UserRole>("role");
    QTest::addColumn<QStringList>("sections");
    QTest::addColumn<QString>("home");
    QTest::newRow("owner") << UserRole::owner
                           << QStringList{"Overview", "Sales", "History", "Credit", "Inventory",
                                          "Purchases", "Customers", "Suppliers", "Expenses",
                                          "Reports", "Employees", "AI Assistant", "Settings"}
                           << "Overview";
    QTest::newRow("manager") << UserRole::manager
                             << QStringList{"Overview", "Sales", "History", "Credit", "Inventory",
                                            "Purchases", "Customers", "Suppliers", "Expenses",
                                            "Reports", "Employees", "AI Assistant"}
                             << "Overview";
    QTest::newRow("cashier") << UserRole::cashier
                             << QStringList{"Sales", "Reports", "AI Assistant"} << "Sales";
    QTest::newRow("stock manager") << UserRole::stockManager
                                   << QStringList{"Inventory", "Purchases", "Suppliers",
                                                  "AI Assistant"}
                                   << "Inventory";
    QTest::newRow("accountant") << UserRole::accountant
                                << QStringList{"History", "Credit", "Expenses", "Reports",
                                               "AI Assistant"}
                                << "History";
}

void tst_DashboardFrame::roleSections()
{
    QFETCH(UserRole, role);
    QFETCH(QStringList, sections);
    QFETCH(QString, home);

    Fixture f;
    f.signInAs(role);
    auto screen = f.open();

    auto *sidebar = screen->findChild<Sidebar *>(QStringLiteral("sidebar"));
    QVERIFY(sidebar);
    QCOMPARE(sidebar->entries(), sections);
    for (const QString &section : sections) {
        // Object names hold no blanks: "AI Assistant" gives navButton_AIAssistant. The section is
        // copied first because remove changes the string it is called on.
        const QString name = QStringLiteral("navButton_") + QString(section).remove(' ');
        QVERIFY2(screen->findChild<QAbstractButton *>(name), qPrintable(name));
    }
    QCOMPARE(screen->homeSection(), home);
    QCOMPARE(screen->currentSection(), home);
    auto *stack = screen->findChild<QStackedWidget *>(QStringLiteral("sectionStack"));
    // Compares the widget really on top of the stack, as currentSection could report the right
    // name while another page is shown.
    QCOMPARE(qobject_cast<DashboardSection *>(stack->currentWidget())->name(), home);
    // The home section has no back button; the settings entry exists only for the owner.
    QVERIFY(!visibleChild<QToolButton>(stack->currentWidget(), QStringLiteral("backButton")));
    QCOMPARE(bool(screen->findChild<QAbstractButton *>(QStringLiteral("navButton_Settings"))),
             role == UserRole::owner);
}

void tst_DashboardFrame::navigationAndBack()
{
    Fixture f;
    f.addProduct(QStringLiteral("b1"), QStringLiteral("Rice"), QStringLiteral("RC-1"));
    auto screen = f.open();
    auto *search = screen->findChild<QLineEdit *>(QStringLiteral("overviewSearchEdit"));
    QTest::keyClicks(search, QStringLiteral("ri"));

    QTest::mouseClick(screen->findChild<QAbstractButton *>(QStringLiteral("navButton_Settings")),
                      Qt::LeftButton);
    QCOMPARE(screen->currentSection(), QStringLiteral("Settings"));
    // Leaving the overview forgets its search.
    QCOMPARE(search->text(), QString());
    QWidget *settings = screen->currentSectionWidget();
    QCOMPARE(visibleChild<QLabel>(settings, QStringLiteral("headerTitle"))->text(),
             QStringLiteral("Settings"));
    auto *back = visibleChild<QToolButton>(settings, QStringLiteral("backButton"));
    QVERIFY(back);
    QCOMPARE(back->toolTip(), QStringLiteral("Back"));
    QTest::mouseClick(back, Qt::LeftButton);
    QCOMPARE(screen->currentSection(), QStringLiteral("Overview"));
    QCOMPARE(visibleChild<QLabel>(screen->currentSectionWidget(), QStringLiteral("headerTitle"))
                 ->text(),
             QStringLiteral("Welcome, Ada Obi"));
}

void tst_DashboardFrame::overviewSearch()
{
    Fixture f;
    f.addProduct(QStringLiteral("b1"), QStringLiteral("Peak Milk"), QStringLiteral("pk-milk-400"));
    f.addProduct(QStringLiteral("b1"), QStringLiteral("Golden Penny Semovita"),
                 QStringLiteral("gp-sem-1"), QStringLiteral("6151100020114"));
    f.addProduct(QStringLiteral("b1"), QStringLiteral("Indomie Chicken"), QStringLiteral("ind-ch"));
    f.addProduct(QStringLiteral("b2"), QStringLiteral("Milo Tin"), QStringLiteral("mil-tin"));
    auto screen = f.open();
    auto *overview = qobject_cast<OverviewSection *>(screen->currentSectionWidget());
    QVERIFY(overview);
    // The fourth product is in b2 and stays out. The owner has chosen no branch, so the first one,
    // b1, counts as current.
    QCOMPARE(overview->shownProductIds(), (QStringList{"p1", "p2", "p3"}));
    QCOMPARE(overview->countText(), QStringLiteral("3 products"));

    auto *search = screen->findChild<QLineEdit *>(QStringLiteral("overviewSearchEdit"));
    // One search text is looked for in names, codes and barcodes alike. The cases run on the same
    // screen, so each also shows that the previous filter is gone.
    const struct
    {
        const char *typed;
        QStringList ids;
    } cases[] = {
        {"MILK", {"p1"}},            // capitals find lower-case letters inside the code
        {"  sem-1 ", {"p2"}},        // blanks around are ignored
        {"00201", {"p2"}},           // inside the barcode
        {"EN", {"p2", "p3"}},        // inside names: GoldEN, ChickEN
        {"milo", {}},                // another branch's product is never found
    };
    for (const auto &c : cases) {
        search->setText(QString::fromUtf8(c.typed));
        QCOMPARE(overview->shownProductIds(), c.ids);
        // The count is the branch's products, not the matches.
        QCOMPARE(overview->countText(), QStringLiteral("3 products"));
        // The empty label has to be on view exactly when nothing matches, which here is the last
        // case.
        QCOMPARE(visibleChild<QLabel>(overview, QStringLiteral("overviewEmptyLabel")) != nullptr,
                 c.ids.isEmpty());
    }
}

void tst_DashboardFrame::overviewTileOpensTill()
{
    Fixture f;
    f.addProduct(QStringLiteral("b1"), QStringLiteral("Rice"), QStringLiteral("RC-1"));
    auto screen = f.open();
    auto *overview = qobject_cast<OverviewSection *>(screen->currentSectionWidget());
    screen->findChild<QLineEdit *>(QStringLiteral("overviewSearchEdit"))->setText("ric");
    // Tiles are areas of the grid and not widgets of their own, so the click goes to the grid at
    // the centre of tile 0. The search has left Rice as the match.
    QTest::mouseClick(overview->grid(), Qt::LeftButton, {}, overview->grid()->tileRect(0).center());
    QCOMPARE(screen->currentSection(), QStringLiteral("Sales"));
    QCOMPARE(overview->search(), QString());
    QCOMPARE(screen->sidebar()->findChild<SidebarEntry *>(QStringLiteral("navButton_Sales"))
                 ->isCurrent(),
             true);
}

void tst_DashboardFrame::branchDropDown()
{
    Fixture f;
    f.addProduct(QStringLiteral("b1"), QStringLiteral("Rice"), QStringLiteral("RC-1"));
    auto screen = f.open();
    // One branch: no drop-down.
    QVERIFY(!visibleChild<QComboBox>(screen.get(), QStringLiteral("branchCombo")));

    f.store.business().branches.append(BranchRecord{QStringLiteral("b2"), QStringLiteral("Ikeja"), QString()});
    f.addProduct(QStringLiteral("b2"), QStringLiteral("Beans"), QStringLiteral("BN-1"));
    f.addProduct(QStringLiteral("b2"), QStringLiteral("Garri"), QStringLiteral("GR-1"));
    // The screen was opened with one branch; this call makes it count again and show the drop-down
    // without being rebuilt.
    f.store.notifyListeners();
    auto *combo = visibleChild<QComboBox>(screen.get(), QStringLiteral("branchCombo"));
    QVERIFY(combo);
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->currentText(), QStringLiteral("Main"));

    combo->setCurrentIndex(1);
    // QComboBox sends activated when a user picks an entry and not when code sets the index, so
    // the signal is sent by hand to stand for the choice.
    Q_EMIT combo->activated(1);
    QCOMPARE(f.store.business().currentBranchId(), QStringLiteral("b2"));
    auto *overview = qobject_cast<OverviewSection *>(screen->currentSectionWidget());
    QCOMPARE(overview->countText(), QStringLiteral("2 products"));
    // The label may shorten its text to fit the width, so the full text is compared. The cast is
    // unchecked and relies on the object of this name being an ElidedLabel.
    QCOMPARE(static_cast<ElidedLabel *>(visibleChild<QLabel>(overview,
                                                             QStringLiteral("headerSubtitle")))
                 ->fullText(),
             QStringLiteral("Ada Stores • Ikeja"));
    QCOMPARE(static_cast<ElidedLabel *>(
                 screen->findChild<QLabel *>(QStringLiteral("sidebarRoleAndBranch")))
                 ->fullText(),
             QStringLiteral("Owner • Ikeja"));
    // Settings, built after the switch, counts the branches.
    screen->goToSection(QStringLiteral("Settings"));
    QVERIFY(visibleChild<QComboBox>(screen->currentSectionWidget(), QStringLiteral("branchCombo")));

    // A manager never gets the drop-down, whatever the number of branches.
    Fixture m;
    // Two branches, the number that gave the owner a drop-down above, so its absence here comes
    // from the role alone.
    m.store.business().branches.append(BranchRecord{QStringLiteral("b2"), QStringLiteral("Ikeja"), QString()});
    m.signInAs(UserRole::manager);
    auto managerScreen = m.open();
    QVERIFY(!visibleChild<QComboBox>(managerScreen.get(), QStringLiteral("branchCombo")));
}

void tst_DashboardFrame::narrowWindowHidesSidebar()
{
    Fixture f;
    auto screen = f.open(1280);
    auto *sidebar = screen->findChild<QWidget *>(QStringLiteral("sidebar"));
    auto *quick = screen->findChild<QWidget *>(QStringLiteral("quickActionsPanel"));
    QVERIFY(sidebar->isVisible());
    QVERIFY(quick->isVisible());
    // The limit is 920 and belongs to the wide side: 919 hides both panels, 920 brings them back.
    // Nothing is waited for, so the screen has to react while the resize itself is handled.
    screen->resize(919, 800);
    QVERIFY(!sidebar->isVisible());
    QVERIFY(!quick->isVisible());
    screen->resize(920, 800);
    QVERIFY(sidebar->isVisible());
    QVERIFY(quick->isVisible());
}

void tst_DashboardFrame::signOutAsksFirst()
{
    Fixture f;
    AppNavigator navigator;
    navigator.resize(1280, 800);
    navigator.show();
    // The application root follows the sign-out.
    AppRoot root(f.store, navigator);
    // With a user already in the session this opens the dashboard and not the login screen.
    root.showFirstScreen();
    auto *screen = qobject_cast<OwnerDashboardScreen *>(navigator.top());
    QVERIFY(screen);
    // Becomes null by itself when the screen is destroyed. The plain pointer would dangle after
    // the sign-out and could not be asked.
    QPointer<OwnerDashboardScreen> watch(screen);
    auto *button = screen->findChild<QAbstractButton *>(QStringLiteral("signOutButton"));
    QCOMPARE(button->text(), QStringLiteral("Sign out"));

    // The answer is set before the click because the question is asked, and answered, while the
    // click is handled. A refusal must leave the user signed in and the same screen on top.
    ConfirmDialog::setNextAnswer(false);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(ConfirmDialog::lastTitle(), QStringLiteral("Sign out?"));
    QVERIFY(f.store.session().current_user.has_value());
    QCOMPARE(navigator.top(), screen);

    ConfirmDialog::setNextAnswer(true);
    QTest::mouseClick(button, Qt::LeftButton);
    // The change of screen is completed through the event loop, so it is polled for.
    QTRY_VERIFY(qobject_cast<LoginScreen *>(navigator.top()));
    QVERIFY(!f.store.session().current_user.has_value());
    QVERIFY(f.store.business().business_name.isEmpty());
    // The login screen is alone in the history, so nothing leads back to the dashboard of the user
    // who left.
    QCOMPARE(navigator.depth(), 1);
    QTRY_VERIFY(!watch); // the dashboard is gone for good
}

void tst_DashboardFrame::outboxStatusTexts_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<int>("waiting");
    QTest::addColumn<bool>("uploading");
    QTest::addColumn<QString>("text");
    QTest::newRow("all sent") << true << 0 << false << QString();
    QTest::newRow("offline") << false << 3 << false << QStringLiteral("Offline — 3 sales waiting");
    // Being offline outranks an upload in progress, and one sale takes the singular.
    QTest::newRow("offline, one, still trying") << false << 1 << true << QStringLiteral("Offline — 1 sale waiting");
    QTest::newRow("sending") << true << 2 << true << QStringLiteral("Sending 2 sales…");
}

void tst_DashboardFrame::outboxStatusTexts()
{
    QFETCH(bool, online);
    QFETCH(int, waiting);
    QFETCH(bool, uploading);
    QFETCH(QString, text);
    QCOMPARE(DashboardHeader::connectionText(online, waiting, uploading), text);
    QCOMPARE(DashboardHeader::attentionText(0), QString());
    QCOMPARE(DashboardHeader::attentionText(2), QStringLiteral("2 sales need attention"));
}

void tst_DashboardFrame::waitingSalesInHeaderAndAtSignOut()
{
    QTemporaryDir data;
    const QByteArray dataDir = qgetenv("LEDGORA_DATA_DIR");
    // Set before the fixture is built, so that its store already finds the temporary directory.
    // The directory is declared before the fixture and therefore outlives the store. The former
    // value is put back at the end.
    qputenv("LEDGORA_DATA_DIR", data.path().toUtf8());
    Fixture f;
    const QString user = QStringLiteral("5a1d0000-0000-4000-8000-000000000001");
    const QString business = QStringLiteral("5a1d0000-0000-4000-8000-000000000002");
    f.store.business().business_id = business;
    f.store.session().current_user->user_id = user;
    f.store.business().active_branch_id = QStringLiteral("b1");
    f.addProduct(QStringLiteral("b1"), QStringLiteral("Rice"), QStringLiteral("R1"));
    // The ids are the ones just given to the session and the business, so the sale recorded below
    // is kept for this same user and business.
    f.store.local().attach(user, business);
    // Sold while the backend cannot be reached (the client holds no session: nothing is sent).
    f.store.local().noteReachable(false);
    // Takes one of p1, the Rice added above, of which 4 are in stock. The sale is accepted
    // although it cannot be sent, and becomes the one that waits.
    QVERIFY(f.store.till().recordCart({SalesCart::Entry{QStringLiteral("p1"), 1}}, QStringLiteral("Cash"), {}, {}));

    AppNavigator navigator;
    navigator.resize(1280, 800);
    navigator.show();
    AppRoot root(f.store, navigator);
    root.showFirstScreen();
    auto *screen = qobject_cast<OwnerDashboardScreen *>(navigator.top());
    QVERIFY(screen);
    auto *status = visibleChild<QLabel>(screen, QStringLiteral("outboxStatus"));
    QVERIFY(status);
    QCOMPARE(status->text(), QStringLiteral("Offline — 1 sale waiting"));
    QCOMPARE(status->accessibleName(), status->text());

    // What needs the backend says so at once, and opens nothing.
    screen->goToSection(DashboardSections::purchases);
    auto *receive = visibleChild<QAbstractButton>(screen, QStringLiteral("receiveStockButton"));
    QVERIFY(receive);
    QTest::mouseClick(receive, Qt::LeftButton);
    QTRY_COMPARE(MessageBar::of(screen)->currentText(), DashboardContext::offlineMessage);
    // A receiving dialog would be modal, so no active modal widget means that the message took its
    // place.
    QVERIFY(!QApplication::activeModalWidget());
    screen->goToSection(DashboardSections::sales);

    // Signing out asks about the waiting sale; staying keeps everything.
    auto *button = screen->findChild<QAbstractButton *>(QStringLiteral("signOutButton"));
    ConfirmDialog::setNextAnswer(false);
    QTest::mouseClick(button, Qt::LeftButton);
    // The same button asked "Sign out?" when nothing was waiting; the title now differs because
    // one sale is unsent.
    QCOMPARE(ConfirmDialog::lastTitle(), QStringLiteral("Sales not sent yet"));
    QCOMPARE(OwnerDashboardScreen::unsentSalesQuestion(1),
             QStringLiteral("1 sale is not sent yet. Connect to the internet and wait for them to send, or sign "
                            "out anyway and send them at your next sign-in."));
    QCOMPARE(navigator.top(), screen);
    // Refusing must not drop the sale from the queue, nor count it as sent.
    QCOMPARE(f.store.local().waitingCount(), 1);
    qputenv("LEDGORA_DATA_DIR", dataDir);
}

void tst_DashboardFrame::productPicture()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rice.png"));
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(path));

    ProductImage picture(path, 34);
    QVERIFY(picture.showsPicture());
    QCOMPARE(picture.size(), QSize(34, 34));
    QImage drawn = picture.grab().toImage();
    // Drawn from 20 × 20 to a square of 34, so (17, 17) is the middle and has to be red.
    QCOMPARE(drawn.pixelColor(17, 17), QColor(Qt::red));

    QVERIFY(QFile::remove(path));
    QVERIFY(!picture.showsPicture()); // looked up again on every paint
    drawn = picture.grab().toImage();
    // Near the left edge at half height: with the file gone, the page background shows here.
    QCOMPARE(drawn.pixelColor(2, 17), QColor(AppTheme::pageBackground));

    // No path at all and an empty path are both accepted and give no picture.
    QVERIFY(!ProductImage(std::nullopt, 34).showsPicture());
    QVERIFY(!ProductImage(QString(), 34).showsPicture());
}

void tst_DashboardFrame::messagesQueue()
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    MessageBar::showMessage(&window, QStringLiteral("Sale completed: ₦1,500"));
    MessageBar::showMessage(&window, QStringLiteral("Product saved."));
    MessageBar *bar = MessageBar::of(&window);
    // The second message does not replace the first: it waits in the queue until the first has had
    // its time.
    QCOMPARE(bar->currentText(), QStringLiteral("Sale completed: ₦1,500"));
    QCOMPARE(bar->waiting(), QStringList{QStringLiteral("Product saved.")});
    // QRect::bottom is y + height - 1, so a bar flush with the bottom of a window 600 high ends at
    // 599.
    QCOMPARE(bar->geometry().bottom(), window.height() - 1);
    // The messages go by themselves, one after the other: the second takes over within five
    // seconds, and the text is empty within another five.
    QTRY_COMPARE_WITH_TIMEOUT(bar->currentText(), QStringLiteral("Product saved."), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(bar->currentText(), QString(), 5000);
}

QTEST_MAIN(tst_DashboardFrame)
#include "tst_dashboard_frame.moc"
