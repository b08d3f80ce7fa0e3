-- checkout_sale, attach_sale_customer, record_credit_payment and adjust_product_stock: the main
-- paths and every refusal with the texts the client's error translation looks for.
begin;
select plan(68);
select tests.seed();

-- A second product on a1 so that a cart can have two lines: Sugar, 5 in stock, sells at 2.5.
insert into public.products (business_id, branch_id, supplier_id, name, cost_price, selling_price, quantity)
values (tests.id('biz_a'), tests.id('a1'), tests.id('a1.supplier'), 'Sugar', 1.5, 2.5, 5)
returning tests.remember('sugar', id);

create function pg_temp.cart(variadic p_lines text[]) returns jsonb
    language sql
as $$
    -- pairs of (fixture name, quantity as JSON)
    select jsonb_agg(jsonb_build_object('product_id', tests.id(p_lines[i]), 'quantity', p_lines[i + 1]::jsonb)
                     order by i)
    from generate_series(1, array_length(p_lines, 1), 2) as i
$$;
grant execute on function pg_temp.cart(text[]) to authenticated;

-- checkout_sale: main path ----------------------------------------------------------------------
select tests.sign_in(tests.id('cashier'));
select tests.remember('sale1', public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Cash',
                                                      pg_temp.cart('sugar', '2', 'a1.product', '3')));
reset role;

select results_eq(
    format($$select business_id, branch_id, cashier_id, cashier_name, payment_method, customer_id
             from public.sales where id = %L$$, tests.id('sale1')),
    format($$values (%L::uuid, %L::uuid, %L::uuid, 'cashier', 'Cash', null::uuid)$$,
           tests.id('biz_a'), tests.id('a1'), tests.id('cashier')),
    'checkout stores the sale with the cashier''s name');
select results_eq(
    format($$select product_name, quantity, unit_price, unit_cost, line_no from public.sale_items
             where sale_id = %L order by created_at, id$$, tests.id('sale1')),
    $$values ('Sugar', 2, 2.5::double precision, 1.5::double precision, 1),
             ('Rice a1', 3, 10::double precision, 6::double precision, 2)$$,
    'lines snapshot name, price and cost, and come back in cart order');
select results_eq(
    format($$select quantity from public.products where id in (%L, %L) order by name$$,
           tests.id('a1.product'), tests.id('sugar')),
    $$values (97), (3)$$,
    'stock is lowered by the quantities sold');
select is((select count(distinct branch_id)::integer from public.sale_items where sale_id = tests.id('sale1')),
          1, 'lines carry the sale''s branch');

-- The cashier reads the new sale back, as the workspace load does.
select tests.sign_in(tests.id('cashier'));
select is((select count(*)::integer from public.sale_items where sale_id = tests.id('sale1')), 2,
          'the cashier reads the lines of the new sale');
reset role;

-- Without a profile name the cashier's e-mail is stored.
update public.profiles set full_name = '' where user_id = tests.id('manager');
select tests.sign_in(tests.id('manager'));
select tests.remember('sale2', public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Card / POS',
                                                      pg_temp.cart('a1.product', '1')));
reset role;
select is((select cashier_name from public.sales where id = tests.id('sale2')), 'manager@example.test',
          'a cashier without a name is recorded by e-mail');

-- The owner sells on any branch of the business.
select tests.sign_in(tests.id('owner'));
select lives_ok(
    format($$select public.checkout_sale(%L, %L, 'Bank Transfer', %L)$$,
           tests.id('biz_a'), tests.id('a2'), pg_temp.cart('a2.product', '1')),
    'the owner sells on the second branch');
reset role;

-- checkout_sale: refusals ------------------------------------------------------------------------
create temp table refusals (actor text, branch text, cart jsonb, method text, code text, message text, description text);
insert into refusals values
('cashier', 'a1', pg_temp.cart('a2.product', '1'), 'Cash', 'P0001', 'product not found', 'a product of another branch'),
('cashier', 'a1', pg_temp.cart('b1.product', '1'), 'Cash', 'P0001', 'product not found', 'a product of another business'),
('cashier', 'a1', jsonb_build_array(jsonb_build_object('product_id', gen_random_uuid(), 'quantity', 1)), 'Cash', 'P0001', 'product not found', 'an unknown product'),
('cashier', 'a1', '[{"product_id": "not-a-uuid", "quantity": 1}]', 'Cash', 'P0001', 'product not found', 'a malformed product id'),
('cashier', 'a1', pg_temp.cart('a1.product', '0'), 'Cash', '22023', 'quantity must be a whole number greater than zero', 'a quantity of 0'),
('cashier', 'a1', pg_temp.cart('a1.product', '-2'), 'Cash', '22023', 'quantity must be a whole number greater than zero', 'a negative quantity'),
('cashier', 'a1', pg_temp.cart('a1.product', '1.5'), 'Cash', '22023', 'quantity must be a whole number greater than zero', 'a fractional quantity'),
('cashier', 'a1', pg_temp.cart('sugar', '4'), 'Cash', 'P0001', 'insufficient stock', 'more than the stock'),
('cashier', 'a1', pg_temp.cart('sugar', '2', 'a1.product', '1', 'sugar', '2'), 'Cash', 'P0001', 'insufficient stock', 'one product on two lines over its stock'),
('cashier', 'a1', '[]', 'Cash', '22023', 'a sale needs at least one line', 'an empty cart'),
('cashier', 'a1', pg_temp.cart('a1.product', '1'), 'Bitcoin', '22023', 'unknown payment method: Bitcoin', 'an unknown payment method'),
('accountant', 'a1', pg_temp.cart('a1.product', '1'), 'Cash', '42501', 'not allowed', 'an accountant'),
('stock_manager', 'a1', pg_temp.cart('a1.product', '1'), 'Cash', '42501', 'not allowed', 'a stock manager'),
('inactive', 'a1', pg_temp.cart('a1.product', '1'), 'Cash', '42501', 'not allowed', 'a deactivated cashier'),
('cashier_a2', 'a1', pg_temp.cart('a1.product', '1'), 'Cash', '42501', 'not allowed', 'a cashier of another branch'),
('owner_b', 'a1', pg_temp.cart('a1.product', '1'), 'Cash', '42501', 'not allowed', 'the owner of another business'),
('outsider', 'a1', pg_temp.cart('a1.product', '1'), 'Cash', '42501', 'not allowed', 'an account without a business'),
('cashier', 'b1', pg_temp.cart('b1.product', '1'), 'Cash', '42501', 'not allowed', 'a branch of another business');

grant select on refusals to authenticated;

create temp table stock_before as select id, quantity from public.products;

-- Each refusal is reported by throws_ok, which runs the call in a subtransaction.
select tests.sign_in(tests.id('cashier'));
select throws_ok(format('select public.checkout_sale(%L, %L, %L, %L)', tests.id('biz_a'), tests.id(r.branch), r.method, r.cart),
                 r.code, r.message, 'checkout refuses ' || r.description)
from refusals r where r.actor = 'cashier' order by r.description;
select tests.sign_in(tests.id('accountant'));
select throws_ok(format('select public.checkout_sale(%L, %L, %L, %L)', tests.id('biz_a'), tests.id(r.branch), r.method, r.cart),
                 r.code, r.message, 'checkout refuses ' || r.description)
from refusals r where r.actor = 'accountant';
select tests.sign_in(tests.id('stock_manager'));
select throws_ok(format('select public.checkout_sale(%L, %L, %L, %L)', tests.id('biz_a'), tests.id(r.branch), r.method, r.cart),
                 r.code, r.message, 'checkout refuses ' || r.description)
from refusals r where r.actor = 'stock_manager';
select tests.sign_in(tests.id('inactive'));
select throws_ok(format('select public.checkout_sale(%L, %L, %L, %L)', tests.id('biz_a'), tests.id(r.branch), r.method, r.cart),
                 r.code, r.message, 'checkout refuses ' || r.description)
from refusals r where r.actor = 'inactive';
select tests.sign_in(tests.id('cashier_a2'));
select throws_ok(format('select public.checkout_sale(%L, %L, %L, %L)', tests.id('biz_a'), tests.id(r.branch), r.method, r.cart),
                 r.code, r.message, 'checkout refuses ' || r.description)
from refusals r where r.actor = 'cashier_a2';
select tests.sign_in(tests.id('owner_b'));
select throws_ok(format('select public.checkout_sale(%L, %L, %L, %L)', tests.id('biz_a'), tests.id(r.branch), r.method, r.cart),
                 r.code, r.message, 'checkout refuses ' || r.description)
from refusals r where r.actor = 'owner_b';
select tests.sign_in(tests.id('outsider'));
select throws_ok(format('select public.checkout_sale(%L, %L, %L, %L)', tests.id('biz_a'), tests.id(r.branch), r.method, r.cart),
                 r.code, r.message, 'checkout refuses ' || r.description)
from refusals r where r.actor = 'outsider';
reset role;

select is_empty(
    $$select p.id from public.products p join stock_before b using (id) where p.quantity <> b.quantity$$,
    'refused checkouts leave every stock as it was');

-- attach_sale_customer ---------------------------------------------------------------------------
-- The a1 fixture customer has phone "+234 801 000 a1"; the same key written differently matches.
-- (A credit sale takes its customer at checkout; the manager links it again here.)
select tests.sign_in(tests.id('cashier'));
select tests.remember('credit1', public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Credit',
                                                        pg_temp.cart('a1.product', '2'),
                                                        p_customer_id => tests.id('a1.customer')));
select tests.sign_in(tests.id('manager'));
select lives_ok(format($$select public.attach_sale_customer(%L, 'Customer A1', '234-801-000(A1)')$$, tests.id('credit1')),
                'a customer is attached by phone');
reset role;
select results_eq(
    format($$select customer_id, customer_name, customer_phone, credit_customer_name, credit_customer_phone
             from public.sales where id = %L$$, tests.id('credit1')),
    format($$values (%L::uuid, 'Customer A1', '234-801-000(A1)', 'Customer A1', '234-801-000(A1)')$$,
           tests.id('a1.customer')),
    'the phone key finds the saved customer, and a credit sale gets the credit fields');

-- By name, when no phone is given; case and blanks do not matter.
select tests.sign_in(tests.id('cashier'));
select tests.remember('cash1', public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Cash',
                                                      pg_temp.cart('a1.product', '1')));
select lives_ok(format($$select public.attach_sale_customer(%L, '  customer a1 ', '')$$, tests.id('cash1')),
                'a customer is attached by name');
reset role;
select results_eq(
    format($$select customer_id, customer_name, customer_phone, credit_customer_name, credit_customer_phone
             from public.sales where id = %L$$, tests.id('cash1')),
    format($$values (%L::uuid, 'customer a1', '+234 801 000 a1', null::text, null::text)$$, tests.id('a1.customer')),
    'the name finds the saved customer; a cash sale leaves the credit fields empty');

-- No match: a new customer of the sale's branch. The same phone in another branch does not count.
select tests.sign_in(tests.id('cashier'));
select tests.remember('cash2', public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Cash',
                                                      pg_temp.cart('a1.product', '1')));
select lives_ok(format($$select public.attach_sale_customer(%L, 'Dayo', '+234 801 000 a2')$$, tests.id('cash2')),
                'an unknown customer is attached');
reset role;
select results_eq(
    format($$select c.branch_id, c.name, c.phone, c.created_by from public.sales s
             join public.customers c on c.id = s.customer_id where s.id = %L$$, tests.id('cash2')),
    format($$values (%L::uuid, 'Dayo', '+234 801 000 a2', %L::uuid)$$, tests.id('a1'), tests.id('cashier')),
    'a new customer is created in the sale''s branch');
select is((select count(*)::integer from public.customers where branch_id = tests.id('a1')), 2,
          'exactly one customer was added');

-- A phone alone links by phone and keeps the customer's name.
select tests.sign_in(tests.id('cashier'));
select tests.remember('cash3', public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Cash',
                                                      pg_temp.cart('a1.product', '1')));
select lives_ok(format($$select public.attach_sale_customer(%L, '', '234801000A2')$$, tests.id('cash3')),
                'a customer is attached by phone alone');
reset role;
select is((select customer_name from public.sales where id = tests.id('cash3')), 'Dayo',
          'the sale takes the saved customer''s name when none is given');

select tests.sign_in(tests.id('cashier'));
select throws_ok(format($$select public.attach_sale_customer(%L, 'X', '1')$$, gen_random_uuid()),
                 'P0001', 'sale not found', 'attaching to an unknown sale is refused');
select throws_ok(format($$select public.attach_sale_customer(%L, 'X', '1')$$, tests.id('b1.sale')),
                 'P0001', 'sale not found', 'attaching to another business''s sale is refused');
select throws_ok(format($$select public.attach_sale_customer(%L, ' ', ' ')$$, tests.id('cash1')),
                 '22023', 'customer name or phone is required', 'attaching nobody is refused');
select tests.sign_in(tests.id('accountant'));
select throws_ok(format($$select public.attach_sale_customer(%L, 'X', '1')$$, tests.id('cash1')),
                 '42501', 'not allowed', 'an accountant does not attach customers');
reset role;

-- record_credit_payment -------------------------------------------------------------------------
-- credit1: 2 units at 10 = 20.00, nothing paid yet.
select tests.sign_in(tests.id('accountant'));
select lives_ok(format($$select public.record_credit_payment(%L, 7.5, 'Bank Transfer', '  first part ')$$, tests.id('credit1')),
                'the accountant records a repayment');
reset role;
select results_eq(
    format($$select business_id, branch_id, amount, payment_method, note, received_by, received_by_name
             from public.credit_payments where sale_id = %L$$, tests.id('credit1')),
    format($$values (%L::uuid, %L::uuid, 7.5::double precision, 'Bank Transfer', 'first part', %L::uuid, 'accountant')$$,
           tests.id('biz_a'), tests.id('a1'), tests.id('accountant')),
    'the repayment row carries the sale''s business and branch and the receiver''s name');

select tests.sign_in(tests.id('manager'));
select throws_ok(format($$select public.record_credit_payment(%L, 12.51, 'Cash', '')$$, tests.id('credit1')),
                 'P0001', 'payment exceeds remaining balance', 'a payment a cent above the balance is refused');
select lives_ok(format($$select public.record_credit_payment(%L, 12.504, 'Cash', '')$$, tests.id('credit1')),
                'a payment within half a cent of the balance is accepted');
select throws_ok(format($$select public.record_credit_payment(%L, 0.01, 'Cash', '')$$, tests.id('credit1')),
                 'P0001', 'payment exceeds remaining balance', 'a settled sale takes no more payments');
select throws_ok(format($$select public.record_credit_payment(%L, 0, 'Cash', '')$$, tests.id('credit1')),
                 '22023', 'payment amount must be greater than zero', 'a payment of 0 is refused');
select throws_ok(format($$select public.record_credit_payment(%L, -5, 'Cash', '')$$, tests.id('credit1')),
                 '22023', 'payment amount must be greater than zero', 'a negative payment is refused');
select throws_ok(format($$select public.record_credit_payment(%L, 'NaN', 'Cash', '')$$, tests.id('credit1')),
                 '22023', 'payment amount must be greater than zero', 'a payment that is not a number is refused');
select throws_ok(format($$select public.record_credit_payment(%L, 1, 'Cash', '')$$, tests.id('cash1')),
                 'P0001', 'credit sale not found', 'a cash sale takes no repayment');
select throws_ok(format($$select public.record_credit_payment(%L, 1, 'Cash', '')$$, gen_random_uuid()),
                 'P0001', 'credit sale not found', 'an unknown sale takes no repayment');
select throws_ok(format($$select public.record_credit_payment(%L, 1, 'Cash', '')$$, tests.id('b1.sale')),
                 'P0001', 'credit sale not found', 'another business''s sale is not found');
select tests.sign_in(tests.id('cashier'));
select throws_ok(format($$select public.record_credit_payment(%L, 1, 'Cash', '')$$, tests.id('a1.sale')),
                 '42501', 'not allowed', 'a cashier may not record repayments');
select tests.sign_in(tests.id('stock_manager'));
select throws_ok(format($$select public.record_credit_payment(%L, 1, 'Cash', '')$$, tests.id('a1.sale')),
                 '42501', 'not allowed', 'a stock manager may not record repayments');
select tests.sign_in(tests.id('accountant'));
select throws_ok(format($$select public.record_credit_payment(%L, 1, 'Cash', '')$$, tests.id('a2.sale')),
                 'P0001', 'credit sale not found', 'an accountant does not reach another branch''s sales');
select tests.sign_in(tests.id('owner'));
select lives_ok(format($$select public.record_credit_payment(%L, 25, '', '')$$, tests.id('a2.sale')),
                'the owner pays exactly the remaining balance (30 - 5)');
reset role;
select ok((select abs(sum(amount) - 20.004) < 1e-9 from public.credit_payments where sale_id = tests.id('credit1')),
          'the paid total of a sale stays within its total plus half a cent');
select is((select payment_method from public.credit_payments where sale_id = tests.id('a2.sale') and amount = 25), 'Cash',
          'an empty payment method is stored as Cash');

-- Any letter case of "credit" is a credit sale.
update public.sales set payment_method = 'CREDIT' where id = tests.id('a1.sale');
select tests.sign_in(tests.id('manager'));
select lives_ok(format($$select public.record_credit_payment(%L, 1, 'Cash', '')$$, tests.id('a1.sale')),
                'a sale stored as CREDIT takes repayments');
reset role;

-- adjust_product_stock --------------------------------------------------------------------------
update public.products set quantity = 100, cost_price = 6 where id = tests.id('a1.product');
select tests.sign_in(tests.id('stock_manager'));
select is(public.adjust_product_stock(tests.id('a1.product'), 10, 7), 110, 'a receipt adds stock and returns the new quantity');
select is(public.adjust_product_stock(tests.id('a1.product'), -4, null), 106, 'a correction removes stock');
select throws_ok(format($$select public.adjust_product_stock(%L, -107, null)$$, tests.id('a1.product')),
                 'P0001', 'insufficient stock', 'stock never goes below zero');
select is(public.adjust_product_stock(tests.id('a1.product'), -106, null), 0, 'stock may reach zero');
select throws_ok(format($$select public.adjust_product_stock(%L, 1, null)$$, tests.id('a2.product')),
                 'P0001', 'product not found', 'another branch''s product is not found');
select throws_ok(format($$select public.adjust_product_stock(%L, 1, null)$$, tests.id('b1.product')),
                 'P0001', 'product not found', 'another business''s product is not found');
select throws_ok(format($$select public.adjust_product_stock(%L, 1, null)$$, gen_random_uuid()),
                 'P0001', 'product not found', 'an unknown product is not found');
select tests.sign_in(tests.id('cashier'));
select throws_ok(format($$select public.adjust_product_stock(%L, 1, null)$$, tests.id('a1.product')),
                 '42501', 'not allowed', 'a cashier may not change stock');
select tests.sign_in(tests.id('manager'));
select is(public.adjust_product_stock(tests.id('a1.product'), 5, null), 5, 'a manager receives stock');
reset role;
select results_eq(
    format($$select quantity, cost_price, updated_by from public.products where id = %L$$, tests.id('a1.product')),
    format($$values (5, 7::double precision, %L::uuid)$$, tests.id('manager')),
    'the cost price is the receipt''s, kept when none is given');

-- Execute rights: signed-in users only.
select ok(not has_function_privilege('anon', 'public.checkout_sale(uuid, uuid, text, jsonb, uuid, text, text, uuid, timestamptz, boolean, uuid, uuid, double precision)', 'execute')
          and not has_function_privilege('anon', 'public.record_credit_payment(uuid, double precision, text, text)', 'execute')
          and not has_function_privilege('anon', 'public.adjust_product_stock(uuid, integer, double precision)', 'execute')
          and has_function_privilege('authenticated', 'public.checkout_sale(uuid, uuid, text, jsonb, uuid, text, text, uuid, timestamptz, boolean, uuid, uuid, double precision)', 'execute')
          and has_function_privilege('authenticated', 'public.attach_sale_customer(uuid, text, text)', 'execute'),
          'only signed-in users may call the till procedures');

select * from finish();
rollback;
