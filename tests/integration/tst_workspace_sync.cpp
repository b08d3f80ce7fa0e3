// Refreshing by changes against the local stack: after any mix of writes by several users, a
// refresh must leave exactly the lists a fresh full load gives, read only what changed, and never
// skip a row that a slow transaction committed late.
// Needs LEDGORA_BACKEND_URL, LEDGORA_BACKEND_PUBLISHABLE_KEY and LEDGORA_DATABASE_URL.

#include "TestDatabase.h"

#include "core/backend/BackendClient.h"
#include "core/backend/BackendError.h"
#include "core/models/Uuid.h"
#include "core/store/sync/WorkspaceSync.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

using namespace ledgora;

namespace {

// Shared by createAccount() and signIn(), so an email alone is enough to sign in again, as
// compareWithFullLoad() does for its second till.
const QString password = QStringLiteral("Sync-pass-2025");

// Makes a QString of a table name, column name, SQL text or piece of a message. fromLatin1() turns
// each byte into one character, so text outside Latin-1 must not pass through here; the cedi sign
// below is therefore given to the JSON object directly.
QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// One signed-in person with the lists their program holds.
struct Till
{
    // Each till gets a session storage of its own, so the owner and the cashier can be signed in
    // side by side within one test. Inside this constructor the parameter hides the helper key().
    Till(const QUrl &url, const QString &key)
        : client(url, key, std::make_unique<MemorySessionStorage>())
    {}
    BackendClient client;
    QString email;
    // Set by the test itself, not by signIn(). It must be filled before fullLoad() or refresh(),
    // which take the business and the user's standing from it.
    sync::Identity identity;
    WorkspaceData data;
    // Kept beside data because loadLists() does not return the branches; refresh() hands both to
    // listsOf() so that they are patched together.
    QList<BranchRecord> branches;
    // Describes the lists above and carries the watermark from which the next refresh reads. It
    // has to be replaced together with the lists: an index newer than its lists would make a
    // refresh pass over rows they lack.
    SyncIndex index;
};

} // namespace

// Drives the sync functions without the rest of the store. A test prepares a business through
// m_db, gives a Till its identity, signs it in and calls fullLoad(); after further writes
// refresh() patches the held lists, and compareWithFullLoad() sets them against those of a new
// till. A refresh that returns false leaves the till needing another fullLoad().
class tst_WorkspaceSync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void refreshEqualsFullLoadAfterMixedWrites();
    void refreshAfterCheckoutReadsOnlyTheSale();
    void lateCommitIsNotSkipped();
    void ownMembershipChangeAsksForFullLoad();

private:
    QString createAccount(const QString &prefix, QJsonObject metadata, QString *email);
    void signIn(Till &till, const QString &email);
    void fullLoad(Till &till);
    // Refreshes; false when the refresh asked for a full load.
    bool refresh(Till &till, sync::ChangeSet *seen = nullptr);
    void compareWithFullLoad(Till &till, const QString &step);

    QUrl m_url;
    QString m_key;
    // A direct connection that goes round the backend client. It makes the changes a test needs
    // from outside a till, such as confirming an email, adding a member or writing a long history.
    std::unique_ptr<TestDatabase> m_db;
};

// Runs once, before the first test. A failure here makes Qt Test pass over the test functions, so
// they can rely on the address, the key and an open database.
void tst_WorkspaceSync::initTestCase()
{
    const QString url = qEnvironmentVariable("LEDGORA_BACKEND_URL");
    m_key = qEnvironmentVariable("LEDGORA_BACKEND_PUBLISHABLE_KEY");
    const QString databaseUrl = qEnvironmentVariable("LEDGORA_DATABASE_URL");
    if (url.isEmpty() || m_key.isEmpty() || databaseUrl.isEmpty())
        QFAIL("LEDGORA_BACKEND_URL, LEDGORA_BACKEND_PUBLISHABLE_KEY and LEDGORA_DATABASE_URL must be "
              "set: start the local stack and export what `scripts/local-backend env` prints.");
    m_url = QUrl(url);
    m_db = std::make_unique<TestDatabase>(databaseUrl);
    QVERIFY2(m_db->isOpen(), qPrintable(m_db->lastError()));
}

// Signs a new user up through the backend and confirms the email straight in the database, so no
// mail has to be read. Returns the user's id and puts the address made up for them in email, which
// must not be null.
QString tst_WorkspaceSync::createAccount(const QString &prefix, QJsonObject metadata, QString *email)
{
    *email = prefix + QLatin1Char('-') + newUuid().left(8) + QStringLiteral("@example.test");
    BackendClient signUpClient(m_url, m_key, std::make_unique<MemorySessionStorage>());
    QCoro::waitFor(signUpClient.signUp(*email, password, metadata));
    // coalesce() keeps a confirmation time that is already there, and the returning clause gives
    // the id in the same statement.
    return m_db->value(QStringLiteral("update auth.users set email_confirmed_at = "
                                      "coalesce(email_confirmed_at, now()) where email = $1 "
                                      "returning id::text"),
                       {*email});
}

void tst_WorkspaceSync::signIn(Till &till, const QString &email)
{
    till.email = email;
    QCoro::waitFor(till.client.signInWithPassword(email, password));
}

// Replaces everything the till holds with a fresh reading. The new lists are built aside first and
// moved in at the end.
void tst_WorkspaceSync::fullLoad(Till &till)
{
    // Read before any rows. A change that lands between this and the reads below is then read once
    // more by the next refresh; with the watermark taken afterwards, such a change could be
    // missing from the lists and yet count as seen.
    const qint64 watermark =
        QCoro::waitFor(sync::readWatermark(till.client, till.identity.businessId));
    const QJsonArray branchRows = QCoro::waitFor(till.client.selectAll(
        Query(key("branches")).whereEq(key("business_id"), till.identity.businessId)));
    sync::LoadedLists loaded =
        QCoro::waitFor(sync::loadLists(till.client, till.identity.businessId, watermark));
    // Must come before the index is moved into the till below, since the branch rows are converted
    // with that same index.
    till.branches = sync::branchesFromRows(branchRows, loaded.index);
    till.data = std::move(loaded.data);
    till.index = std::move(loaded.index);
}

// Takes the two steps of a refresh: fetch what changed since the index's watermark, then apply it
// to the held lists in place. A caller that gets false has to call fullLoad() before it compares
// the lists.
bool tst_WorkspaceSync::refresh(Till &till, sync::ChangeSet *seen)
{
    sync::ChangeSet changes =
        QCoro::waitFor(sync::fetchChanges(till.client, till.identity, till.index));
    // Copied before applyChanges() takes the set over by move; afterwards there would be nothing
    // dependable left to count.
    if (seen)
        *seen = changes;
    const sync::ApplyResult result =
        sync::applyChanges(std::move(changes), sync::listsOf(till.data, till.branches), till.index);
    // An empty reason means the changes were applied; a reason given means they could not be
    // patched in.
    return result.fullLoadReason.isEmpty();
}

// Signs in a second till as the same user with the same identity and loads it in full, so a
// difference comes from the refresh and not from who is reading. The list comparison includes the
// order of the elements. A failed check leaves this function alone, so a caller with more steps to
// run must ask QTest::currentTestFailed().
void tst_WorkspaceSync::compareWithFullLoad(Till &till, const QString &step)
{
    Till fresh(m_url, m_key);
    fresh.identity = till.identity;
    signIn(fresh, till.email);
    fullLoad(fresh);
    const QByteArray where = step.toUtf8();
    QVERIFY2(till.branches == fresh.branches, where + " branches");
    QVERIFY2(till.data.suppliers == fresh.data.suppliers, where + " suppliers");
    QVERIFY2(till.data.customers == fresh.data.customers, where + " customers");
    QVERIFY2(till.data.products == fresh.data.products, where + " products");
    QVERIFY2(till.data.purchases == fresh.data.purchases, where + " purchases");
    QVERIFY2(till.data.expenses == fresh.data.expenses, where + " expenses");
    // The counts are compared first because QCOMPARE prints both numbers, which tells a missing or
    // doubled sale from one whose content differs.
    QCOMPARE(till.data.sales.size(), fresh.data.sales.size());
    QVERIFY2(till.data.sales == fresh.data.sales, where + " sales");
    QVERIFY2(till.data.credit_payments == fresh.data.credit_payments, where + " credit payments");
    QVERIFY2(till.data.employees == fresh.data.employees, where + " employees");
    QVERIFY2(till.data.audit_logs == fresh.data.audit_logs, where + " audit");
}

// Plays 36 random writes by an owner who sees the whole business and a cashier tied to branch A.
// After a write both tills refresh and are compared with a full load, so the first step that goes
// wrong is the one reported.
void tst_WorkspaceSync::refreshEqualsFullLoadAfterMixedWrites()
{
    QString ownerEmail;
    const QString ownerId = createAccount(
        key("mix"),
        QJsonObject{{"account_type", "owner"}, {"full_name", "Mix Owner"},
                    {"business_name", "Mix Stores"}, {"business_type", "Supermarket / Grocery"},
                    {"business_address", "1 Marina"}, {"branch_name", "Marina"},
                    {"currency_code", "GHS"}, {"currency_symbol", "₵"}},
        &ownerEmail);
    // The sign-up data names a business and a branch, and both exist once the account does; they
    // are looked up here instead of being inserted.
    const QString businessId = m_db->value(
        key("select id::text from public.businesses where owner_user_id = $1"), {ownerId});
    const QString branchA =
        m_db->value(key("select id::text from public.branches where business_id = $1"), {businessId});
    const QString branchB = m_db->value(
        key("insert into public.branches (business_id, name, address) values ($1, 'Lekki', '') "
            "returning id::text"),
        {businessId});
    QString cashierEmail;
    const QString cashierId = createAccount(
        key("mixcashier"), QJsonObject{{"account_type", "employee"}, {"full_name", "Mix Cashier"}},
        &cashierEmail);
    m_db->exec(key("insert into public.business_members (business_id, user_id, branch_id, role, "
                   "active) values ($1, $2, $3, 'cashier', true)"),
               {businessId, cashierId, branchA});

    Till owner(m_url, m_key);
    // An owner's identity has the flag set and no role or branch; the cashier's below has the flag
    // clear and names both.
    owner.identity = sync::Identity{businessId, ownerId, true, {}, {}};
    signIn(owner, ownerEmail);
    Till cashier(m_url, m_key);
    cashier.identity = sync::Identity{businessId, cashierId, false, key("cashier"), branchA};
    signIn(cashier, cashierEmail);
    fullLoad(owner);
    fullLoad(cashier);

    QStringList suppliers;
    QStringList products;
    QStringList creditSales;
    // Adds a product through the owner's client and then gives it 40 units with the stock call, so
    // one step writes the product twice. It is linked to the supplier added last, if there is one.
    auto addProduct = [&](const QString &branch) {
        const QString supplier = suppliers.isEmpty() ? QString() : suppliers.last();
        QJsonObject row{{"business_id", businessId}, {"branch_id", branch},
                        {"name", key("Item ") + newUuid().left(4)}, {"cost_price", 50},
                        {"selling_price", 80}, {"quantity", 0}};
        if (!supplier.isEmpty())
            row.insert(key("supplier_id"), supplier);
        // The id is chosen here, so the stock call and later steps can name the product without
        // reading it back.
        const QString id = newUuid();
        row.insert(key("id"), id);
        QCoro::waitFor(owner.client.insert(key("products"), row));
        QCoro::waitFor(owner.client.rpc(key("adjust_product_stock"),
                                        QJsonObject{{"p_product_id", id}, {"p_delta", 40},
                                                    {"p_cost_price", 50}}));
        products.append(id);
    };
    // One product in each branch before the loop. Neither till has refreshed yet, so the first
    // step's refresh also has to bring these in, unless the till loads in full.
    addProduct(branchA);
    addProduct(branchB);

    // The fixed seed repeats the same draws on each run, so a step number from a failure message
    // leads to the same kind of write again.
    QRandomGenerator random(20261215);
    for (int step = 0; step < 36; ++step) {
        // Gives 0 to 10. Kind 9 has no branch of its own and ends in the last one, as do kinds 1,
        // 3 and 8 while there is no supplier to rename, no product to spare or no credit sale to
        // repay.
        const int kind = int(random.bounded(11));
        QString what;
        bool ownProfileChanged = false;
        if (kind == 0) {
            const QString id = newUuid();
            QCoro::waitFor(owner.client.insert(
                key("suppliers"), QJsonObject{{"id", id}, {"business_id", businessId},
                                              {"branch_id", random.bounded(2) ? branchA : branchB},
                                              {"name", key("Supplier ") + id.left(4)},
                                              {"phone", "0800"}}));
            suppliers.append(id);
            what = key("supplier added");
        } else if (kind == 1 && !suppliers.isEmpty()) {
            QCoro::waitFor(owner.client.update(
                Query(key("suppliers")).whereEq(key("id"), suppliers.first()),
                QJsonObject{{"name", key("Renamed ") + QString::number(step)}}));
            what = key("supplier renamed");
        } else if (kind == 2) {
            addProduct(random.bounded(2) ? branchA : branchB);
            what = key("product added");
        } else if (kind == 3 && products.size() > 2) {
            // Taken out of the list as well, so no later step edits a deleted product. The
            // condition above needs more than two products, so at least two remain and the random
            // picks from the list always have something to choose.
            const QString id = products.takeAt(int(random.bounded(products.size())));
            QCoro::waitFor(owner.client.remove(Query(key("products")).whereEq(key("id"), id)));
            what = key("product deleted");
        } else if (kind == 4) {
            const QString id = products.at(int(random.bounded(products.size())));
            // The price depends on the step, from 90 to 125, so an edit does not write the value
            // that an earlier edit left.
            QCoro::waitFor(owner.client.update(Query(key("products")).whereEq(key("id"), id),
                                               QJsonObject{{"selling_price", 90 + step}}));
            what = key("product edited");
        } else if (kind == 5) {
            const QString id = products.at(int(random.bounded(products.size())));
            QCoro::waitFor(owner.client.rpc(key("adjust_product_stock"),
                                            QJsonObject{{"p_product_id", id}, {"p_delta", 3},
                                                        {"p_cost_price", 55}}));
            what = key("stock received");
        } else if (kind == 6 || kind == 7) {
            // The cashier sells at branch A; some sales on credit to a named customer.
            const QList<Product> &held = cashier.data.products;
            QJsonArray lines;
            // Up to two lines of one unit each, from products with more than two units in the
            // cashier's own list. That list is current because both tills were brought up to date
            // at the end of the last step that wrote anything.
            for (const Product &product : held) {
                if (product.quantity > 2 && lines.size() < 2)
                    lines.append(QJsonObject{{"product_id", product.id}, {"quantity", 1}});
            }
            // Nothing to sell means nothing was written, so the step ends without a refresh or a
            // comparison.
            if (lines.isEmpty())
                continue;
            const bool credit = kind == 7;
            QJsonObject params{{"p_business_id", businessId}, {"p_branch_id", branchA},
                               {"p_payment_method", credit ? "Credit" : "Cash"}, {"p_lines", lines}};
            if (credit) {
                // The remainder gives three customers who come back: steps 4 and 7 both sell to
                // "Ama 1" with the same phone. Credit sales therefore reach known customers as
                // well as new ones.
                params.insert(key("p_customer_name"), key("Ama ") + QString::number(step % 3));
                params.insert(key("p_customer_phone"), key("024 000 00") + QString::number(step % 3));
            }
            const QJsonValue saleId = QCoro::waitFor(cashier.client.rpc(key("checkout_sale"), params));
            if (credit)
                creditSales.append(saleId.toString());
            what = credit ? key("credit sale") : key("cash sale");
        } else if (kind == 8 && !creditSales.isEmpty()) {
            // Always repays the oldest credit sale. Products here sell at 80 or more, so
            // repayments of 1 over at most 35 later steps stay below what it cost.
            QCoro::waitFor(owner.client.rpc(
                key("record_credit_payment"),
                QJsonObject{{"p_sale_id", creditSales.first()}, {"p_amount", 1},
                            {"p_payment_method", "Cash"}, {"p_note", "part"}}));
            what = key("repayment");
        } else if (kind == 10) {
            // The cashier renames themselves: the owner's staff list follows; the cashier's own
            // program loads in full, as it does whenever its user's standing may have changed.
            QCoro::waitFor(cashier.client.update(
                Query(key("profiles")).whereEq(key("user_id"), cashierId),
                QJsonObject{{"full_name", key("Mix Cashier ") + QString::number(step)}}));
            ownProfileChanged = true;
            what = key("cashier renamed");
        } else {
            QCoro::waitFor(owner.client.insert(
                key("expenses"), QJsonObject{{"business_id", businessId},
                                             {"branch_id", random.bounded(2) ? branchA : branchB},
                                             {"title", "Fuel"}, {"amount", 12.5}}));
            QCoro::waitFor(owner.client.insert(
                key("audit_logs"), QJsonObject{{"business_id", businessId}, {"branch_id", branchA},
                                               {"actor_user_id", ownerId}, {"actor_name", "Mix Owner"},
                                               {"action", "Product edited"}, {"details", "step"}}));
            what = key("expense and audit entry");
        }
        // Names the step and the write in each failure message; the number alone would not tell
        // which kind was drawn.
        const QString where = QStringLiteral("step %1 (%2)").arg(step).arg(what);
        QVERIFY2(refresh(owner), qPrintable(where + key(": owner refresh fell back")));
        if (ownProfileChanged) {
            // Here a refresh that succeeds would be the failure. The full load that follows gives
            // the cashier lists that can be compared again.
            QVERIFY2(!refresh(cashier), qPrintable(where + key(": cashier refresh missed it")));
            fullLoad(cashier);
        } else {
            QVERIFY2(refresh(cashier), qPrintable(where + key(": cashier refresh fell back")));
        }
        compareWithFullLoad(owner, where + key(" owner"));
        // The checks inside compareWithFullLoad() return from that function only. Without this the
        // loop would carry on with lists already known to be wrong.
        if (QTest::currentTestFailed())
            return;
        compareWithFullLoad(cashier, where + key(" cashier"));
        if (QTest::currentTestFailed())
            return;
    }
    // Guards against a run that proves little: there must have been a sale, and if any sale was on
    // credit, a repayment too.
    QVERIFY(!owner.data.sales.isEmpty());
    QVERIFY(!owner.data.credit_payments.isEmpty() || creditSales.isEmpty());
}

// Measures how much a refresh reads. Against a history of 2,500 sales, one checkout may cost a
// handful of rows, however long the history is.
void tst_WorkspaceSync::refreshAfterCheckoutReadsOnlyTheSale()
{
    QString email;
    const QString ownerId = createAccount(
        key("size"),
        QJsonObject{{"account_type", "owner"}, {"full_name", "Size Owner"},
                    {"business_name", "Size Stores"}, {"business_type", "Supermarket / Grocery"},
                    {"business_address", "2 Marina"}, {"branch_name", "Marina"}},
        &email);
    const QString businessId = m_db->value(
        key("select id::text from public.businesses where owner_user_id = $1"), {ownerId});
    const QString branchId =
        m_db->value(key("select id::text from public.branches where business_id = $1"), {businessId});
    const QString productId = m_db->value(
        key("insert into public.products (business_id, branch_id, name, cost_price, selling_price, "
            "quantity) values ($1, $2, 'Rice', 10, 20, 100) returning id::text"),
        {businessId, branchId});
    // A history of 2,500 sales with a line each, written before the store loads.
    m_db->exec(key("with s as (insert into public.sales (business_id, branch_id, cashier_name, "
                   "created_at) select $1, $2, 'Old', now() - (g || ' minutes')::interval "
                   "from generate_series(1, 2500) g returning id) "
                   "insert into public.sale_items (business_id, branch_id, sale_id, product_name, "
                   "quantity, unit_price) select $1, $2, s.id, 'Rice', 1, 20 from s"),
               {businessId, branchId});

    Till owner(m_url, m_key);
    owner.identity = sync::Identity{businessId, ownerId, true, {}, {}};
    signIn(owner, email);
    fullLoad(owner);
    // The whole history has to be held before the checkout, or the small count below would say
    // nothing about leaving it unread.
    QCOMPARE(owner.data.sales.size(), 2500);

    QCoro::waitFor(owner.client.rpc(
        key("checkout_sale"),
        QJsonObject{{"p_business_id", businessId}, {"p_branch_id", branchId},
                    {"p_payment_method", "Cash"},
                    {"p_lines", QJsonArray{QJsonObject{{"product_id", productId}, {"quantity", 2}}}}}));
    sync::ChangeSet seen;
    QVERIFY(refresh(owner, &seen));
    // Counts deleted rows and lines fetched again for known sales along with the changed rows of
    // each table, so reading the history by another way would show too.
    qsizetype rowsRead = seen.tombstones.size() + seen.relinedSaleLines.size();
    for (const QJsonArray &rows : std::as_const(seen.rows))
        rowsRead += rows.size();
    // The sale, its line, the product's new stock; nothing of the history.
    QVERIFY2(rowsRead <= 5, qPrintable(QString::number(rowsRead)));
    QCOMPARE(seen.rows.value(key("sales")).size(), 1);
    // The old sales lie 1 to 2,500 minutes back, so the new one is the latest and must stand last.
    // Its two units bring the stock from 100 to 98.
    QCOMPARE(owner.data.sales.size(), 2501);
    QCOMPARE(owner.data.sales.last().lines.size(), 1);
    QCOMPARE(owner.data.sales.last().lines.first().quantity, 2);
    QCOMPARE(owner.data.products.first().quantity, 98);
    compareWithFullLoad(owner, key("after checkout"));
}

// Covers both outcomes of an open transaction: one that commits while the refresh waits, and one
// that outlasts the wait.
void tst_WorkspaceSync::lateCommitIsNotSkipped()
{
    QString email;
    const QString ownerId = createAccount(
        key("late"),
        QJsonObject{{"account_type", "owner"}, {"full_name", "Late Owner"},
                    {"business_name", "Late Stores"}, {"business_type", "Supermarket / Grocery"},
                    {"business_address", "3 Marina"}, {"branch_name", "Marina"}},
        &email);
    const QString businessId = m_db->value(
        key("select id::text from public.businesses where owner_user_id = $1"), {ownerId});
    const QString branchId =
        m_db->value(key("select id::text from public.branches where business_id = $1"), {businessId});
    Till owner(m_url, m_key);
    owner.identity = sync::Identity{businessId, ownerId, true, {}, {}};
    signIn(owner, email);
    fullLoad(owner);

    // A slow writer stamps its row first; a quick one commits after it. The refresh's watermark
    // waits for the slow one (here: until it commits a moment later), so that the rows read after
    // it hold both.
    TestDatabase slow(qEnvironmentVariable("LEDGORA_DATABASE_URL"));
    const QString insertExpense = key("insert into public.expenses (business_id, branch_id, title, "
                                      "amount) values ($1, $2, $3, 1)");
    // The transaction needs a connection of its own. On m_db the quick insert would become part of
    // it and could not commit first.
    slow.exec(key("begin"));
    slow.exec(insertExpense, {businessId, branchId, key("Slow")});
    m_db->exec(insertExpense, {businessId, branchId, key("Quick")});
    // The timer fires inside the event loop that waitFor() runs during the refresh, so the commit
    // comes while the refresh is under way. A commit placed after the refresh would come too late.
    QTimer::singleShot(400, [&slow] { slow.exec(QStringLiteral("commit")); });
    QVERIFY(refresh(owner));
    QCOMPARE(owner.data.expenses.size(), 2);

    // A writer that stays open longer than the watermark waits: the refresh fails, asking to try
    // again, and what the store holds stays as it was; the next refresh after the commit reads it.
    const qint64 before = owner.index.watermark;
    slow.exec(key("begin"));
    slow.exec(insertExpense, {businessId, branchId, key("Very slow")});
    // (waitFor does not pass an exception on: the wrapper turns it into text.)
    auto failure = [](QCoro::Task<sync::ChangeSet> inner) -> QCoro::Task<QString> {
        try {
            co_await std::move(inner);
        } catch (const BackendError &error) {
            co_return error.message();
        }
        co_return QString();
    };
    // Calls fetchChanges() directly because refresh() has no way to hand the error text back.
    const QString refused = QCoro::waitFor(
        failure(sync::fetchChanges(owner.client, owner.identity, owner.index)));
    QVERIFY2(refused.contains(key("try again")), qPrintable(refused));
    QCOMPARE(owner.index.watermark, before);
    QCOMPARE(owner.data.expenses.size(), 2);
    slow.exec(key("commit"));
    QVERIFY(refresh(owner));
    QCOMPARE(owner.data.expenses.size(), 3);
    compareWithFullLoad(owner, key("after the late commits"));
}

// A cashier's identity is fixed when the till loads. Once the membership behind it changes,
// patching would mix lists read under two different standings.
void tst_WorkspaceSync::ownMembershipChangeAsksForFullLoad()
{
    QString ownerEmail;
    const QString ownerId = createAccount(
        key("moved"),
        QJsonObject{{"account_type", "owner"}, {"full_name", "Moved Owner"},
                    {"business_name", "Moved Stores"}, {"business_type", "Supermarket / Grocery"},
                    {"business_address", "4 Marina"}, {"branch_name", "Marina"}},
        &ownerEmail);
    const QString businessId = m_db->value(
        key("select id::text from public.businesses where owner_user_id = $1"), {ownerId});
    const QString branchA =
        m_db->value(key("select id::text from public.branches where business_id = $1"), {businessId});
    const QString branchB = m_db->value(
        key("insert into public.branches (business_id, name, address) values ($1, 'Ikeja', '') "
            "returning id::text"),
        {businessId});
    QString email;
    const QString cashierId = createAccount(
        key("movedcashier"), QJsonObject{{"account_type", "employee"}, {"full_name", "Moved Cashier"}},
        &email);
    m_db->exec(key("insert into public.business_members (business_id, user_id, branch_id, role, "
                   "active) values ($1, $2, $3, 'cashier', true)"),
               {businessId, cashierId, branchA});
    Till cashier(m_url, m_key);
    cashier.identity = sync::Identity{businessId, cashierId, false, key("cashier"), branchA};
    signIn(cashier, email);
    fullLoad(cashier);
    // With nothing changed the refresh must succeed; this shows that the refusals below come from
    // the membership and not from the setup.
    QVERIFY(refresh(cashier));

    // Moved to the other branch: the lists of the old branch must not be patched, but reloaded.
    m_db->exec(key("update public.business_members set branch_id = $1 where user_id = $2"),
               {branchB, cashierId});
    QVERIFY(!refresh(cashier));
    // Ended: the same.
    m_db->exec(key("update public.business_members set branch_id = $1, active = false "
                   "where user_id = $2"),
               {branchA, cashierId});
    QVERIFY(!refresh(cashier));
}

// Supplies main() with a QCoreApplication, whose event loop the coroutines and the timer need, and
// no display. The moc file is included because the test class is declared in this source file.
QTEST_GUILESS_MAIN(tst_WorkspaceSync)
#include "tst_workspace_sync.moc"
