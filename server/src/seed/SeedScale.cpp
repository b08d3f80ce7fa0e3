#include "seed/SeedDemo.h"

#include <chrono>

namespace ledgora::seed {

// Benchmark volumes. Set-based inserts as the database owner: the per-sale procedure path would
// take many minutes for 50,000 sales on a small machine, and these rows only need to look like
// a busy shop's history (valid keys, prices copied from the products, lines in cart order).
void addScaledData(pqxx::transaction_base &tx,
                   const std::string &businessId,
                   const std::string &mainBranchId,
                   const std::string &secondBranchId,
                   const std::string &cashierId,
                   const std::string &ownerId,
                   int scale,
                   std::ostream &log)
{
    const auto started = std::chrono::steady_clock::now();
    const int extraProducts = 60 * (scale - 1);
    const int extraSales = 1000 * (scale - 1);
    tx.exec("reset role");
    tx.exec("select set_config('request.jwt.claims', '', true)");

    // Two thirds of everything in the main branch, one third in the second.
    tx.exec_params(
        "insert into public.products (business_id, branch_id, name, sku, barcode, cost_price, selling_price, "
        "  quantity, created_by, updated_by, created_at) "
        "select $1, case when g % 3 = 0 then $3::uuid else $2::uuid end, 'Catalogue item ' || g, "
        "  'SKU-' || lpad(g::text, 6, '0'), '2' || lpad(g::text, 12, '0'), c.cost, "
        "  round((c.cost * (1.15 + random() * 0.25))::numeric, 0)::double precision, 100000, $4, $4, "
        "  now() - interval '95 days' "
        "from generate_series(1, $5::int) g, "
        "  lateral (select round((20 + random() * 980 + g * 0)::numeric, 0)::double precision as cost) c",
        businessId, mainBranchId, secondBranchId, ownerId, extraProducts);

    tx.exec_params("create temp table seed_products on commit drop as "
                   "select p.id, p.branch_id, p.name, p.selling_price, p.cost_price, "
                   "  row_number() over (partition by p.branch_id order by p.id) as rn "
                   "from public.products p where p.business_id = $1",
                   businessId);
    tx.exec("create index on seed_products (branch_id, rn)");
    tx.exec("create temp table seed_counts on commit drop as "
            "select branch_id, count(*)::int as n from seed_products group by branch_id");

    tx.exec_params("create temp table seed_sales on commit drop as "
                   "select gen_random_uuid() as id, case when g % 3 = 0 then $2::uuid else $1::uuid end as branch_id, "
                   "  now() - random() * interval '90 days' as created_at, "
                   "  (array['Cash', 'Cash', 'Cash', 'Cash', 'Bank Transfer', 'Card / POS', 'Credit'])"
                   "    [1 + floor(random() * 7)::int] as payment_method, "
                   "  (g % 200) as customer_no "
                   "from generate_series(1, $3::int) g",
                   mainBranchId, secondBranchId, extraSales);

    tx.exec_params(
        "insert into public.sales (id, business_id, branch_id, cashier_id, cashier_name, payment_method, "
        "  customer_name, customer_phone, credit_customer_name, credit_customer_phone, created_at) "
        "select s.id, $1, s.branch_id, case when s.branch_id = $2::uuid then $3::uuid else $4::uuid end, "
        "  case when s.branch_id = $2::uuid then 'Cynthia Wanjiru' else 'Amina Odhiambo' end, s.payment_method, "
        "  c.name, c.phone, case when s.payment_method = 'Credit' then c.name end, "
        "  case when s.payment_method = 'Credit' then c.phone end, s.created_at "
        "from seed_sales s, lateral (select case when s.payment_method = 'Credit' "
        "    then 'Credit customer ' || s.customer_no end as name, "
        "  case when s.payment_method = 'Credit' then '+254 799 ' || lpad(s.customer_no::text, 6, '0') end as phone) c",
        businessId, mainBranchId, cashierId, ownerId);

    tx.exec_params(
        "insert into public.sale_items (business_id, branch_id, sale_id, product_id, line_no, product_name, "
        "  quantity, unit_price, unit_cost, created_at) "
        "select $1, s.branch_id, s.id, p.id, l.line_no, p.name, l.quantity, p.selling_price, p.cost_price, "
        "  s.created_at + (l.line_no - 1) * interval '1 microsecond' "
        "from seed_sales s join seed_counts c on c.branch_id = s.branch_id "
        "cross join lateral (select gs as line_no, 1 + floor(random() * c.n)::int as rn, "
        "    1 + floor(random() * 3)::int as quantity "
        "  from generate_series(1, 1 + floor(random() * 4 + c.n * 0)::int) gs) l "
        "join seed_products p on p.branch_id = s.branch_id and p.rn = l.rn",
        businessId);

    // Six in ten credit sales are paid off within ten days.
    tx.exec_params(
        "insert into public.credit_payments (business_id, branch_id, sale_id, amount, payment_method, note, "
        "  received_by, received_by_name, created_at) "
        "select $1, s.branch_id, s.id, t.total, 'Cash', 'Paid in full', $2, 'Amina Odhiambo', "
        "  least(now(), s.created_at + random() * interval '10 days') "
        "from seed_sales s join (select i.sale_id, sum(i.quantity * i.unit_price) as total "
        "    from public.sale_items i join seed_sales x on x.id = i.sale_id and x.payment_method = 'Credit' "
        "    group by i.sale_id) t on t.sale_id = s.id "
        "where random() < 0.6",
        businessId, ownerId);

    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    log << "seed-demo: scale " << scale << ": added " << extraProducts << " products and " << extraSales
        << " sales in " << seconds << " s\n";
}

} // namespace ledgora::seed
