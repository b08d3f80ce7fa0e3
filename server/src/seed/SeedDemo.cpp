#include "seed/SeedDemo.h"

#include "Crypto.h"
#include "DbPool.h"
#include "auth/AuthService.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace ledgora::seed {

using nlohmann::json;

namespace {

// The demo accounts. Their passwords are made at random when the accounts are created and are
// only printed then: a local stack may be a shop's real server, so no password is built in.
struct DemoLogin
{
    const char *role;
    const char *email;
    const char *fullName;
    const char *phone;
};
const DemoLogin kOwner{"owner", "owner@demo-shop.example", "Amina Odhiambo", "+254 700 100100"};
const DemoLogin kManager{"manager", "manager@demo-shop.example", "Brian Kamau", "+254 711 200200"};
const DemoLogin kCashier{"cashier", "cashier@demo-shop.example", "Cynthia Wanjiru", "+254 722 300300"};

struct DemoPasswords
{
    std::string owner = crypto::randomToken(12);
    std::string manager = crypto::randomToken(12);
    std::string cashier = crypto::randomToken(12);
};

constexpr int kDays = 90;

struct CatalogItem
{
    const char *name;
    const char *sku;
    double cost;
    double price;
};

// A grocery's shelf; both branches stock it, each with its own rows and stock.
const CatalogItem kCatalog[] = {
    {"Maize Flour 2kg", "MF-2K", 150, 185},       {"Rice Pishori 5kg", "RP-5K", 820, 950},
    {"Sugar 2kg", "SG-2K", 280, 320},             {"Cooking Oil 1L", "CO-1L", 290, 340},
    {"Wheat Flour 2kg", "WF-2K", 160, 195},       {"Milk 500ml", "MK-500", 50, 60},
    {"Bread 400g", "BR-400", 55, 65},             {"Eggs Tray (30)", "EG-30", 380, 450},
    {"Tea Leaves 250g", "TL-250", 110, 140},      {"Coffee 200g", "CF-200", 350, 420},
    {"Salt 1kg", "ST-1K", 35, 50},                {"Spaghetti 500g", "SP-500", 95, 120},
    {"Tomato Paste 70g", "TP-70", 30, 45},        {"Baked Beans 420g", "BB-420", 110, 140},
    {"Margarine 500g", "MG-500", 210, 250},       {"Bar Soap 800g", "BS-800", 150, 180},
    {"Toothpaste 100ml", "TP-100", 120, 150},     {"Toilet Paper 10-pack", "TP-10", 380, 450},
    {"Laundry Powder 1kg", "LP-1K", 240, 290},    {"Dishwashing Liquid 750ml", "DL-750", 160, 199},
    {"Bottled Water 1L", "BW-1L", 40, 60},        {"Soda 500ml", "SD-500", 45, 70},
    {"Mango Juice 1L", "MJ-1L", 150, 190},        {"Biscuits 200g", "BC-200", 60, 80},
    {"Chocolate Bar 80g", "CH-80", 90, 120},      {"Peanut Butter 400g", "PB-400", 280, 340},
    {"Honey 500g", "HN-500", 420, 520},           {"Corn Flakes 500g", "CF-500", 380, 450},
    {"Yoghurt 500ml", "YG-500", 110, 140},        {"Batteries AA (4)", "BA-4", 160, 220},
};

struct Person
{
    const char *name;
    const char *phone;
};
const Person kMainSuppliers[] = {{"Bidco Distributors", "+254 20 555 0101"},
                                 {"Unga Wholesalers", "+254 20 555 0102"},
                                 {"Fresh Dairy Ltd", "+254 20 555 0103"}};
const Person kSecondSuppliers[] = {{"Nairobi Cash & Carry", "+254 20 555 0201"},
                                   {"Westlands Wholesale", "+254 20 555 0202"},
                                   {"Brookside Dairy Depot", "+254 20 555 0203"}};
const Person kMainCustomers[] = {{"Mary Njeri", "+254 701 234 567"},   {"John Otieno", "+254 702 345 678"},
                                 {"Grace Achieng", "+254 703 456 789"}, {"Peter Mwangi", "+254 704 567 890"},
                                 {"Faith Chebet", "+254 705 678 901"},  {"Samuel Kiprono", "+254 706 789 012"},
                                 {"Lucy Wambui", "+254 707 890 123"},   {"David Ochieng", "+254 708 901 234"}};
const Person kSecondCustomers[] = {{"Esther Nyambura", "+254 709 012 345"},
                                   {"James Mutua", "+254 710 123 456"},
                                   {"Alice Atieno", "+254 712 234 567"},
                                   {"Kevin Barasa", "+254 713 345 678"}};

// EAN-13 with the Kenyan prefix 616 and a valid check digit.
std::string barcodeFor(int index)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "616%09d", (100000 + index * 37) % 1000000000);
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += (digits[i] - '0') * (i % 2 ? 3 : 1);
    return std::string(digits, 12) + char('0' + (10 - sum % 10) % 10);
}

struct Product
{
    std::string id;
    std::string branchId;
    std::string name;
    double price;
    double cost;
    int stock;
};

// The transaction's identity: a demo user (role authenticated with their claims, as a request of
// theirs would run) or the database owner again.
void actAs(pqxx::transaction_base &tx, const std::string &userId, const std::string &email)
{
    const json claims = {{"sub", userId}, {"role", "authenticated"}, {"email", email}, {"aud", "authenticated"}};
    tx.exec_params("select set_config('role', 'authenticated', true), set_config('request.jwt.claims', $1, true)",
                   claims.dump());
}

void actAsOwnerOfDatabase(pqxx::transaction_base &tx)
{
    tx.exec("reset role");
    tx.exec("select set_config('request.jwt.claims', '', true)");
}

class Seeder
{
public:
    Seeder(pqxx::transaction_base &tx, std::ostream &log, const DemoPasswords &passwords)
        : m_tx(tx)
        , m_log(log)
        , m_passwords(passwords)
        , m_rng(20260101)
    {
    }

    void run();

    std::string businessId, mainBranch, secondBranch, ownerId, managerId, cashierId;

private:
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_rng) < p; }

    void as(const std::string &userId)
    {
        const std::string &email = userId == ownerId     ? kOwner.email
                                   : userId == managerId ? kManager.email
                                                         : kCashier.email;
        actAs(m_tx, userId, email);
    }
    // Seconds before now of a moment on `daysAgo`, during opening hours.
    long long momentOn(int daysAgo) { return daysAgo * 86400LL + uniform(0, 10 * 3600); }

    void createAccounts();
    void createCatalog();
    void receiveStock(int daysAgo, const std::string &branchId);
    void addExpenses(int daysAgo);
    void sellDay(int daysAgo, const std::string &branchId, int sales);
    void repay(int daysAgo);
    void backdate();

    struct CreditSale
    {
        std::string saleId;
        std::string branchId;
        double remaining;
        int dueDay;
    };

    pqxx::transaction_base &m_tx;
    std::ostream &m_log;
    const DemoPasswords &m_passwords;
    std::mt19937 m_rng;
    std::vector<Product> m_products;
    std::map<std::string, std::vector<Person>> m_customers; // by branch
    std::map<std::string, std::vector<std::string>> m_suppliers;
    std::vector<CreditSale> m_credit;
    // (id, seconds before now) of rows whose time is moved into the past at the end.
    json m_saleTimes = json::array(), m_paymentTimes = json::array(), m_purchaseTimes = json::array(),
         m_expenseTimes = json::array();
    int m_saleCount = 0;
};

void Seeder::createAccounts()
{
    ownerId = auth::AuthService::createConfirmedUser(m_tx,
                                                     kOwner.email,
                                                     m_passwords.owner,
                                                     {{"account_type", "owner"},
                                                      {"full_name", kOwner.fullName},
                                                      {"business_name", "Demo Shop"},
                                                      {"business_type", "Supermarket / Grocery"},
                                                      {"business_address", "Moi Avenue 12, Nairobi"},
                                                      {"branch_name", "Main Branch"},
                                                      {"currency_code", "KES"},
                                                      {"currency_symbol", "KSh"}});
    auto r = m_tx.exec_params("select b.id::text, br.id::text from public.businesses b "
                              "join public.branches br on br.business_id = b.id "
                              "where b.owner_user_id = $1 order by br.created_at limit 1",
                              ownerId);
    if (r.empty())
        throw std::runtime_error("the new-user trigger did not create the owner's business "
                                 "(are the migrations applied?)");
    businessId = r[0][0].as<std::string>();
    mainBranch = r[0][1].as<std::string>();

    // Employees sign up as the app's employee form does: only their profile comes from the data,
    // and the business they are made for (only such a login can be added to it).
    managerId = auth::AuthService::createConfirmedUser(
        m_tx, kManager.email, m_passwords.manager,
        {{"account_type", "employee"}, {"full_name", kManager.fullName}, {"phone", kManager.phone},
         {"business_id", businessId}});
    cashierId = auth::AuthService::createConfirmedUser(
        m_tx, kCashier.email, m_passwords.cashier,
        {{"account_type", "employee"}, {"full_name", kCashier.fullName}, {"phone", kCashier.phone},
         {"business_id", businessId}});

    as(ownerId);
    secondBranch = crypto::uuidV4();
    m_tx.exec_params("insert into public.branches (id, business_id, name, address) values ($1, $2, $3, $4)",
                     secondBranch, businessId, "Westlands Branch", "Waiyaki Way 48, Westlands");
    for (const auto &[user, role] : {std::pair{managerId, "manager"}, std::pair{cashierId, "cashier"}})
        m_tx.exec_params("insert into public.business_members (business_id, user_id, branch_id, role, active) "
                         "values ($1, $2, $3, $4, true)",
                         businessId, user, mainBranch, role);
}

void Seeder::createCatalog()
{
    as(ownerId);
    auto addPeople = [&](const char *table, const std::string &branch, const Person *people, size_t count,
                         std::vector<std::string> *ids) {
        for (size_t i = 0; i < count; ++i) {
            const std::string id = crypto::uuidV4();
            m_tx.exec_params(std::string("insert into public.") + table
                                 + " (id, business_id, branch_id, name, phone, created_by) values ($1, $2, $3, $4, $5, $6)",
                             id, businessId, branch, people[i].name, people[i].phone, ownerId);
            if (ids)
                ids->push_back(id);
        }
    };
    addPeople("suppliers", mainBranch, kMainSuppliers, std::size(kMainSuppliers), &m_suppliers[mainBranch]);
    addPeople("suppliers", secondBranch, kSecondSuppliers, std::size(kSecondSuppliers), &m_suppliers[secondBranch]);
    addPeople("customers", mainBranch, kMainCustomers, std::size(kMainCustomers), nullptr);
    addPeople("customers", secondBranch, kSecondCustomers, std::size(kSecondCustomers), nullptr);
    m_customers[mainBranch].assign(std::begin(kMainCustomers), std::end(kMainCustomers));
    m_customers[secondBranch].assign(std::begin(kSecondCustomers), std::end(kSecondCustomers));

    int index = 0;
    for (const std::string &branch : {mainBranch, secondBranch}) {
        for (const auto &item : kCatalog) {
            Product p{crypto::uuidV4(), branch, item.name, item.price, item.cost, uniform(120, 220)};
            const auto &suppliers = m_suppliers[branch];
            m_tx.exec_params("insert into public.products (id, business_id, branch_id, supplier_id, name, sku, barcode, "
                             "cost_price, selling_price, quantity, created_by, updated_by) "
                             "values ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $11)",
                             p.id, businessId, branch, suppliers[index % suppliers.size()], p.name, item.sku,
                             barcodeFor(index % static_cast<int>(std::size(kCatalog))), item.cost, item.price,
                             p.stock, ownerId);
            m_products.push_back(std::move(p));
            ++index;
        }
    }
}

void Seeder::receiveStock(int daysAgo, const std::string &branchId)
{
    // The owner restocks the eight emptiest shelves of the branch, as the stock screen would (the
    // receipt from the product's own supplier and the stock increase, in one procedure call).
    as(ownerId);
    std::vector<Product *> shelf;
    for (auto &p : m_products)
        if (p.branchId == branchId)
            shelf.push_back(&p);
    std::sort(shelf.begin(), shelf.end(), [](const Product *a, const Product *b) { return a->stock < b->stock; });
    for (size_t i = 0; i < 8 && i < shelf.size(); ++i) {
        Product &p = *shelf[i];
        const int quantity = uniform(60, 120);
        const std::string id = crypto::uuidV4();
        // Through the procedure, as the app receives stock: receipts are written by nothing else.
        m_tx.exec_params("select public.receive_stock($1, $2, $3, $4)", id, p.id, quantity, p.cost);
        p.stock += quantity;
        m_purchaseTimes.push_back({{"id", id}, {"secs", momentOn(daysAgo)}});
    }
}

void Seeder::addExpenses(int daysAgo)
{
    as(ownerId);
    struct Expense
    {
        const char *title;
        double amount;
    };
    std::vector<std::pair<std::string, Expense>> due;
    if (daysAgo % 30 == 0) {
        due.push_back({mainBranch, {"Shop rent", 45000}});
        due.push_back({secondBranch, {"Shop rent", 38000}});
        due.push_back({mainBranch, {"Electricity", 6200.0 + uniform(0, 900)}});
        due.push_back({secondBranch, {"Electricity", 4100.0 + uniform(0, 700)}});
    }
    if (daysAgo % 7 == 3) {
        due.push_back({mainBranch, {"Delivery transport", 1500.0 + uniform(0, 800)}});
        due.push_back({secondBranch, {"Cleaning supplies", 600.0 + uniform(0, 300)}});
    }
    for (const auto &[branch, expense] : due) {
        const std::string id = crypto::uuidV4();
        m_tx.exec_params("insert into public.expenses (id, business_id, branch_id, title, amount, created_by) "
                         "values ($1, $2, $3, $4, $5, $6)",
                         id, businessId, branch, expense.title, expense.amount, ownerId);
        m_expenseTimes.push_back({{"id", id}, {"secs", momentOn(daysAgo)}});
    }
}

void Seeder::sellDay(int daysAgo, const std::string &branchId, int sales)
{
    static const char *methods[] = {"Cash", "Cash", "Cash", "Cash", "Cash", "Cash",
                                    "Bank Transfer", "Bank Transfer", "Card / POS", "Card / POS",
                                    "Credit", "Credit"};
    std::vector<Product *> shelf;
    for (auto &p : m_products)
        if (p.branchId == branchId)
            shelf.push_back(&p);
    for (int s = 0; s < sales; ++s) {
        const std::string seller = branchId == secondBranch ? ownerId : (chance(0.7) ? cashierId : managerId);
        as(seller);
        json lines = json::array();
        std::map<Product *, int> taken;
        double total = 0;
        const int lineCount = uniform(1, 4);
        for (int l = 0; l < lineCount; ++l) {
            Product *p = shelf[uniform(0, static_cast<int>(shelf.size()) - 1)];
            const int quantity = uniform(1, 3);
            if (p->stock - taken[p] < quantity)
                continue; // the till never sells what is not on the shelf
            taken[p] += quantity;
            total += p->price * quantity;
            lines.push_back({{"product_id", p->id}, {"quantity", quantity}});
        }
        if (lines.empty())
            continue;
        const std::string method = methods[uniform(0, static_cast<int>(std::size(methods)) - 1)];
        // Every credit sale, and some others, name a customer; checkout links it.
        const bool credit = method == "Credit";
        const Person *customer = nullptr;
        if (credit || chance(0.15)) {
            const auto &customers = m_customers[branchId];
            customer = &customers[uniform(0, static_cast<int>(customers.size()) - 1)];
        }
        auto r = m_tx.exec_params("select public.checkout_sale($1, $2, $3, $4::jsonb, null, $5, $6)::text",
                                  businessId, branchId, method, lines.dump(),
                                  customer ? customer->name : "", customer ? customer->phone : "");
        const std::string saleId = r[0][0].as<std::string>();
        for (const auto &[p, quantity] : taken)
            p->stock -= quantity;
        if (credit)
            m_credit.push_back({saleId, branchId, total, std::max(0, daysAgo - uniform(1, 12))});
        m_saleTimes.push_back({{"id", saleId}, {"secs", momentOn(daysAgo)}});
        ++m_saleCount;
    }
}

void Seeder::repay(int daysAgo)
{
    for (auto &sale : m_credit) {
        if (sale.dueDay != daysAgo || sale.remaining <= 0.005)
            continue;
        // Most debts are paid off, some in part, a few not at all.
        const double roll = std::uniform_real_distribution<double>(0, 1)(m_rng);
        if (roll < 0.15) {
            sale.dueDay = -1;
            continue;
        }
        double amount = roll < 0.6 ? sale.remaining : std::floor(sale.remaining * 0.5);
        amount = std::floor(amount * 100) / 100;
        if (amount <= 0)
            continue;
        as(sale.branchId == mainBranch && chance(0.5) ? managerId : ownerId);
        m_tx.exec_params("select public.record_credit_payment($1, $2, $3, $4)",
                         sale.saleId, amount, chance(0.7) ? "Cash" : "Bank Transfer",
                         amount >= sale.remaining - 0.005 ? "Paid in full" : "Part payment");
        auto r = m_tx.exec_params("select id::text from public.credit_payments where sale_id = $1 "
                                  "order by created_at desc, id desc limit 1",
                                  sale.saleId);
        m_paymentTimes.push_back({{"id", r[0][0].as<std::string>()}, {"secs", momentOn(daysAgo)}});
        sale.remaining -= amount;
        if (sale.remaining > 0.005 && daysAgo > 0)
            sale.dueDay = std::max(0, daysAgo - uniform(3, 15));
    }
}

// The procedures stamp rows with the current time; move the history to the days it belongs to.
void Seeder::backdate()
{
    actAsOwnerOfDatabase(m_tx);
    const char *rowsOf = " from json_to_recordset($1::json) as x(id uuid, secs bigint) where t.id = x.id";
    m_tx.exec_params(std::string("update public.sales t set created_at = now() - x.secs * interval '1 second'") + rowsOf,
                     m_saleTimes.dump());
    m_tx.exec_params("update public.sale_items t set created_at = s.created_at + (t.line_no - 1) * interval '1 microsecond' "
                     "from public.sales s where s.id = t.sale_id and s.business_id = $1",
                     businessId);
    m_tx.exec_params(std::string("update public.credit_payments t set created_at = now() - x.secs * interval '1 second'")
                         + rowsOf,
                     m_paymentTimes.dump());
    m_tx.exec_params(std::string("update public.purchases t set created_at = now() - x.secs * interval '1 second'") + rowsOf,
                     m_purchaseTimes.dump());
    m_tx.exec_params(std::string("update public.expenses t set created_at = now() - x.secs * interval '1 second'") + rowsOf,
                     m_expenseTimes.dump());
    for (const char *table : {"products", "suppliers", "customers", "branches"})
        m_tx.exec_params(std::string("update public.") + table
                             + " set created_at = now() - interval '95 days' where business_id = $1",
                         businessId);
}

void Seeder::run()
{
    createAccounts();
    m_log << "seed-demo: accounts and branches created\n";
    createCatalog();
    m_log << "seed-demo: " << m_products.size() << " products, suppliers and customers created\n";
    for (int day = kDays - 1; day >= 0; --day) {
        if (day % 15 == 0) {
            receiveStock(day, mainBranch);
            receiveStock(day, secondBranch);
        }
        addExpenses(day);
        repay(day);
        sellDay(day, mainBranch, uniform(5, 11));
        sellDay(day, secondBranch, uniform(2, 6));
    }
    for (const std::string &user : {ownerId, managerId, cashierId}) {
        as(user);
        m_tx.exec("select public.record_login()");
    }
    backdate();
    m_log << "seed-demo: " << m_saleCount << " sales over " << kDays << " days, " << m_credit.size()
          << " on credit\n";
}

void printLogins(std::ostream &out, const DemoPasswords &passwords)
{
    out << kOwner.role << " " << kOwner.email << " " << passwords.owner << "\n"
        << kManager.role << " " << kManager.email << " " << passwords.manager << "\n"
        << kCashier.role << " " << kCashier.email << " " << passwords.cashier << "\n";
}

} // namespace

int runSeedDemo(const Settings &settings, std::ostream &out, std::ostream &log)
{
    auto conn = DbPool::connect(settings.databaseUrl);
    pqxx::work tx(*conn);
    // Two seeders at once would both find no Demo Shop; the second waits for the first.
    tx.exec("select pg_advisory_xact_lock(hashtextextended('ledgora.seed-demo', 0))");
    auto existing = tx.exec_params("select 1 from public.businesses b join auth.users u on u.id = b.owner_user_id "
                                   "where u.email = $1 and b.name = 'Demo Shop'",
                                   kOwner.email);
    if (!existing.empty()) {
        log << "seed-demo: Demo Shop already exists; nothing was changed"
            << (settings.scale > 1 ? " (--scale applies only to a fresh stack)" : "")
            << "; its logins were printed when it was made\n";
        return 0;
    }
    const DemoPasswords passwords;
    Seeder seeder(tx, log, passwords);
    seeder.run();
    if (settings.scale > 1)
        addScaledData(tx, seeder.businessId, seeder.mainBranch, seeder.secondBranch, seeder.cashierId,
                      seeder.ownerId, settings.scale, log);
    tx.commit();
    // Current statistics, as a shop's database has them from autovacuum: until it gets to the
    // freshly filled tables, the planner would be guessing their sizes.
    pqxx::nontransaction analyse(*conn);
    for (const auto &row : analyse.exec("select format('%I.%I', schemaname, tablename) from pg_catalog.pg_tables "
                                        "where schemaname = 'public' order by tablename"))
        analyse.exec("analyze " + row[0].as<std::string>());
    log << "seed-demo: Demo Shop is ready\n";
    printLogins(out, passwords);
    return 0;
}

} // namespace ledgora::seed
