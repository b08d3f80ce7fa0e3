-- Data for the row-security benchmark: one large business ("Large": one branch, 50,000 sales with
-- three lines each) beside nine other businesses of 5,000 sales each, all created the way sign-up
-- creates them (auth.users insert -> new-user trigger). Bulk inserts, as the superuser.
\set ON_ERROR_STOP 1

insert into auth.users (email, encrypted_password, email_confirmed_at, raw_user_meta_data)
select format('bench-owner-%s@example.test', n), 'x', now(),
       jsonb_build_object('account_type', 'owner', 'full_name', 'Owner ' || n,
                          'business_name', case when n = 0 then 'Large' else 'Other ' || n end,
                          'business_type', 'Supermarket', 'branch_name', 'Main Branch',
                          'currency_code', 'NGN', 'currency_symbol', '₦')
from generate_series(0, 9) as n;

create temp table bench_shape as
select b.id as business_id, br.id as branch_id, b.owner_user_id,
       case when b.name = 'Large' then 50000 else 5000 end as sales
from public.businesses b
join public.branches br on br.business_id = b.id
where b.name = 'Large' or b.name like 'Other %';

-- Twenty products per business.
insert into public.products (business_id, branch_id, name, sku, barcode, cost_price, selling_price,
                             quantity, created_by, updated_by)
select s.business_id, s.branch_id, 'Product ' || p, 'SKU' || p, '600' || p, 4 + p, 6 + p, 1000000,
       s.owner_user_id, s.owner_user_id
from bench_shape s cross join generate_series(1, 20) as p;

-- Sales spread over 90 days, a tenth of them on credit.
insert into public.sales (business_id, branch_id, cashier_id, cashier_name, payment_method,
                          customer_name, customer_phone, created_at)
select s.business_id, s.branch_id, s.owner_user_id, 'Owner',
       case when n % 10 = 0 then 'Credit' when n % 3 = 0 then 'Card / POS' else 'Cash' end,
       case when n % 10 = 0 then 'Customer ' || (n % 97) end,
       case when n % 10 = 0 then '0803 000 ' || (n % 97) end,
       now() - interval '90 days' + n * (interval '90 days' / s.sales)
from bench_shape s cross join lateral generate_series(1, s.sales) as n;

-- Three lines per sale, stamped like checkout_sale stamps them.
insert into public.sale_items (business_id, branch_id, sale_id, product_id, line_no, product_name,
                               quantity, unit_price, unit_cost, created_at)
select sa.business_id, sa.branch_id, sa.id, p.id, l, p.name, 1 + (l % 3), p.selling_price,
       p.cost_price, sa.created_at + (l - 1) * interval '1 microsecond'
from public.sales sa
cross join generate_series(1, 3) as l
join lateral (select pr.id, pr.name, pr.selling_price, pr.cost_price
              from public.products pr
              where pr.business_id = sa.business_id
              order by pr.name
              offset ((hashtext(sa.id::text) & 1023) + l) % 20
              limit 1) p on true;

vacuum analyze;
