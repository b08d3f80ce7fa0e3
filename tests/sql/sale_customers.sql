-- The customer of a sale: taken by checkout_sale in the same transaction (saved customer, name and
-- phone, phone alone), refused for a credit sale without one, and rolled back with the sale when it
-- cannot be stored; attach_sale_customer by role and age of the sale, with its audit entry.
begin;
select plan(32);
select tests.seed();

create function pg_temp.one(p_product text, p_quantity integer) returns jsonb
    language sql
as $$
    select jsonb_build_array(jsonb_build_object('product_id', tests.id(p_product), 'quantity', p_quantity))
$$;
grant execute on function pg_temp.one(text, integer) to authenticated;

create function pg_temp.sale_customer(p_sale text) returns text
    language sql
as $$
    select concat_ws(' | ', coalesce(c.name, '-'), s.customer_name, s.customer_phone,
                     coalesce(s.credit_customer_name, '-'), coalesce(s.credit_customer_phone, '-'))
    from public.sales s left join public.customers c on c.id = s.customer_id
    where s.id = tests.id(p_sale)
$$;

-- checkout_sale with a customer ----------------------------------------------------------------
-- The a1 fixture customer is "Customer a1", phone "+234 801 000 a1".
select tests.sign_in(tests.id('cashier'));
select tests.remember('by_id', public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Cash',
    pg_temp.one('a1.product', 1), p_customer_id => tests.id('a1.customer')));
select tests.remember('new_credit', public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Credit',
    pg_temp.one('a1.product', 1), p_customer_name => ' Ngozi Eze ', p_customer_phone => '+234 803 111 2222'));
select tests.remember('by_phone', public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Credit',
    pg_temp.one('a1.product', 1), p_customer_name => '', p_customer_phone => '2348031112222'));
select tests.remember('by_name', public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Card / POS',
    pg_temp.one('a1.product', 1), p_customer_name => '  CUSTOMER A1 ', p_customer_phone => null));
select tests.remember('id_and_texts', public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'credit',
    pg_temp.one('a1.product', 1), tests.id('a1.customer'), 'Mrs A1', ''));
reset role;

select results_eq(
    $$select x.sale, pg_temp.sale_customer(x.sale)
      from unnest(array['by_id', 'new_credit', 'by_phone', 'by_name', 'id_and_texts']) as x(sale)$$,
    $$values ('by_id', 'Customer a1 | Customer a1 | +234 801 000 a1 | - | -'),
             ('new_credit', 'Ngozi Eze | Ngozi Eze | +234 803 111 2222 | Ngozi Eze | +234 803 111 2222'),
             ('by_phone', 'Ngozi Eze | Ngozi Eze | 2348031112222 | Ngozi Eze | 2348031112222'),
             ('by_name', 'Customer a1 | CUSTOMER A1 | +234 801 000 a1 | - | -'),
             ('id_and_texts', 'Customer a1 | Mrs A1 | +234 801 000 a1 | Mrs A1 | +234 801 000 a1')$$,
    'checkout links a saved customer by id, by phone key, by name, or a new one, as attaching does');
select results_eq(
    $$select name, phone, created_by from public.customers where branch_id = tests.id('a1') order by created_at, name$$,
    format($$values ('Customer a1', '+234 801 000 a1', %L::uuid), ('Ngozi Eze', '+234 803 111 2222', %L::uuid)$$,
           tests.id('owner'), tests.id('cashier')),
    'one new customer, in the sale''s branch, by the cashier');
select is((select quantity from public.products where id = tests.id('a1.product')), 95,
          'every linked sale lowered the stock');

-- The four-parameter call of earlier clients, by position and by name.
select tests.sign_in(tests.id('cashier'));
select lives_ok(format($$select public.checkout_sale(%L, %L, 'Cash', %L)$$,
                       tests.id('biz_a'), tests.id('a1'), pg_temp.one('a1.product', 1)),
                'the four-parameter call still sells');
select lives_ok(format($$select public.checkout_sale(p_business_id => %L, p_branch_id => %L,
                                                     p_payment_method => 'Bank Transfer', p_lines => %L)$$,
                       tests.id('biz_a'), tests.id('a1'), pg_temp.one('a1.product', 1)),
                'the four named parameters still sell');
reset role;
select is((select count(*)::integer from public.sales
           where branch_id = tests.id('a1') and cashier_id = tests.id('cashier') and customer_id is null
             and customer_name is null and credit_customer_name is null), 2,
          'a sale without a customer carries none');

-- Refusals ---------------------------------------------------------------------------------------
create temp table stock_before as select id, quantity from public.products;
create temp table sales_before as select id from public.sales;
-- A customer that cannot be stored (a rule of the customers table refuses it).
alter table public.customers add constraint test_refused_customer check (name <> 'Refused');

select tests.sign_in(tests.id('cashier'));
select throws_ok(format($$select public.checkout_sale(%L, %L, %L, %L, %L, %L, %L)$$,
                        tests.id('biz_a'), tests.id('a1'), c.method, pg_temp.one('a1.product', 1),
                        c.customer_id, c.name, c.phone),
                 c.code, c.message, 'checkout refuses ' || c.description)
from (values
    ('Credit', null::uuid, null, null, '22023', 'a credit sale needs a customer', 'a credit sale without a customer'),
    ('CREDIT', null::uuid, '  ', ' ', '22023', 'a credit sale needs a customer', 'a credit sale with blank customer fields'),
    ('Cash', tests.id('a2.customer'), null, null, 'P0001', 'customer not found', 'a customer of another branch'),
    ('Credit', tests.id('b1.customer'), 'Customer b1', null, 'P0001', 'customer not found', 'a customer of another business'),
    ('Cash', gen_random_uuid(), null, null, 'P0001', 'customer not found', 'an unknown customer id'),
    ('Credit', null::uuid, 'Refused', '0700 999', '23514', null, 'a credit sale whose new customer cannot be stored')
) as c(method, customer_id, name, phone, code, message, description);
reset role;

select is_empty($$select id from public.sales except select id from sales_before$$,
                'a refused checkout leaves no sale');
select is_empty($$select p.id from public.products p join stock_before b using (id) where p.quantity <> b.quantity$$,
                'a refused checkout leaves every stock as it was');
select is_empty($$select 1 from public.customers where name = 'Refused' or phone = '0700 999'$$,
                'and no customer');
alter table public.customers drop constraint test_refused_customer;

-- attach_sale_customer: who may link which sale -------------------------------------------------
select tests.sign_in(tests.id('cashier'));
select tests.remember('fresh', public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Cash', pg_temp.one('a1.product', 1)));
select tests.remember('nine_minutes', public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Cash', pg_temp.one('a1.product', 1)));
select tests.remember('old', public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Cash', pg_temp.one('a1.product', 1)));
select tests.sign_in(tests.id('manager'));
select tests.remember('managers', public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Cash', pg_temp.one('a1.product', 1)));
reset role;
update public.sales set created_at = now() - interval '9 minutes' where id = tests.id('nine_minutes');
update public.sales set created_at = now() - interval '11 minutes' where id = tests.id('old');
-- A stock manager does not sell at the till, but a sale of theirs would be theirs to link.
insert into public.sales (business_id, branch_id, cashier_id, cashier_name, payment_method)
values (tests.id('biz_a'), tests.id('a1'), tests.id('stock_manager'), 'stock_manager', 'Cash')
returning tests.remember('stock_managers', id);

create temp table link_cases (actor text, sale text, expected text, description text);
insert into link_cases values
('cashier', 'fresh', 'rows=1', 'a cashier links their own new sale'),
('cashier', 'nine_minutes', 'rows=1', 'a cashier links their own sale of nine minutes ago'),
('cashier', 'old', 'error=42501', 'a cashier may not link their own sale of eleven minutes ago'),
('cashier', 'by_id', 'error=42501', 'a cashier may not relink their own sale that has a customer'),
('cashier', 'managers', 'error=42501', 'a cashier may not link someone else''s new sale'),
('cashier', 'a1.sale', 'error=42501', 'a cashier may not relink an old credit sale of the branch'),
('stock_manager', 'stock_managers', 'rows=1', 'a stock manager links their own new sale'),
('stock_manager', 'fresh', 'error=42501', 'a stock manager may not link a cashier''s sale'),
('accountant', 'fresh', 'error=42501', 'an accountant links no sale'),
('manager', 'a1.sale', 'rows=1', 'a manager relinks an old credit sale of the branch'),
('manager', 'old', 'rows=1', 'a manager links a cashier''s older sale'),
('manager', 'a2.sale', 'error=P0001', 'a manager does not reach another branch''s sale'),
('owner', 'a2.sale', 'rows=1', 'the owner links a sale of any branch'),
('cashier_a2', 'fresh', 'error=P0001', 'a cashier of another branch does not find the sale'),
('owner_b', 'fresh', 'error=P0001', 'the owner of another business does not find the sale');

select is(tests.exec_as(tests.id(c.actor),
                        format($$select public.attach_sale_customer(%L, 'Ama', '0700 123')$$, tests.id(c.sale))),
          c.expected, c.description)
from link_cases c order by c.description;

-- Every link leaves an audit entry; what the sale carried before is part of it.
select tests.sign_in(tests.id('cashier'));
select public.attach_sale_customer(tests.id('fresh'), 'Ama', '0700 123');
select tests.sign_in(tests.id('manager'));
select public.attach_sale_customer(tests.id('fresh'), '', '+234 801 000 A1');
reset role;
select results_eq(
    format($$select business_id, branch_id, actor_user_id, actor_name, action, details from public.audit_logs
             where action = 'Sale customer linked' order by created_at, actor_name$$),
    format($$values (%L::uuid, %L::uuid, %L::uuid, 'cashier', 'Sale customer linked',
                     'Sale %s • Customer: Ama • Phone: 0700 123'),
                    (%L::uuid, %L::uuid, %L::uuid, 'manager', 'Sale customer linked',
                     'Sale %s • Customer: Customer a1 • Phone: +234 801 000 A1 | Before: Ama • Phone: 0700 123')$$,
           tests.id('biz_a'), tests.id('a1'), tests.id('cashier'), tests.id('fresh'),
           tests.id('biz_a'), tests.id('a1'), tests.id('manager'), tests.id('fresh')),
    'each link is recorded with the actor, the customer and what it replaced');
select is(pg_temp.sale_customer('fresh'), 'Customer a1 | Customer a1 | +234 801 000 A1 | - | -',
          'the sale carries the last link');

select * from finish();
rollback;
