-- return_sale_items: partial then full return of a line, over-returns refused, restock or not,
-- credit sales (the debt first, then a refund), who may return, the audit entry, and
-- record_credit_payment counting what returns took off a debt.
begin;
select plan(26);
select tests.seed();

create function pg_temp.one(p_product text, p_quantity integer) returns jsonb
    language sql
as $$
    select jsonb_build_array(jsonb_build_object('product_id', tests.id(p_product), 'quantity', p_quantity))
$$;
create function pg_temp.back(p_item uuid, p_quantity integer, p_restock boolean default true) returns jsonb
    language sql
as $$
    select jsonb_build_array(jsonb_build_object('sale_item_id', p_item, 'quantity', p_quantity, 'restock', p_restock))
$$;
create function pg_temp.item_of(p_sale text) returns uuid
    language sql
as $$
    select i.id from public.sale_items i where i.sale_id = tests.id(p_sale) order by i.line_no limit 1
$$;
create function pg_temp.stock() returns integer
    language sql
as $$
    select quantity from public.products where id = tests.id('a1.product')
$$;
grant execute on function pg_temp.one(text, integer) to authenticated;
grant execute on function pg_temp.back(uuid, integer, boolean) to authenticated;
grant execute on function pg_temp.item_of(text) to authenticated;

-- A cash sale of three units (stock 100 -> 97).
select tests.sign_in(tests.id('cashier'));
select tests.remember('cash', public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Cash',
                                                   pg_temp.one('a1.product', 3)));
reset role;
select tests.remember('cash.item', pg_temp.item_of('cash'));

-- Who may take items back.
select tests.sign_in(tests.id('cashier'));
select throws_ok(format($$select public.return_sale_items(%L, %L, 'Cash', 'Wrong size')$$,
                        tests.id('cash'), pg_temp.back(tests.id('cash.item'), 1)),
                 '42501', 'not allowed', 'a cashier cannot take items back');
reset role;
select tests.sign_in(tests.id('accountant'));
select throws_ok(format($$select public.return_sale_items(%L, %L, 'Cash', 'Wrong size')$$,
                        tests.id('cash'), pg_temp.back(tests.id('cash.item'), 1)),
                 '42501', 'not allowed', 'nor can an accountant');
reset role;
select tests.sign_in(tests.id('owner_b'));
select throws_ok(format($$select public.return_sale_items(%L, %L, 'Cash', 'Wrong size')$$,
                        tests.id('cash'), pg_temp.back(tests.id('cash.item'), 1)),
                 'P0001', 'sale not found', 'another business''s sale does not exist for its owner');
reset role;
select is(pg_temp.stock(), 97, 'refused returns change no stock');

-- Partial, then the rest of the line.
select tests.sign_in(tests.id('manager'));
select tests.remember('r1', public.return_sale_items(tests.id('cash'), pg_temp.back(tests.id('cash.item'), 1),
                                                     'Cash', ' Wrong size '));
reset role;
select is(pg_temp.stock(), 98, 'a restocked item goes back to stock');
select results_eq(
    format($$select amount, debt_reduction, refund_amount, refund_method, reason, returned_by
             from public.sale_returns where id = %L$$, tests.id('r1')),
    format($$values (10::double precision, 0::double precision, 10::double precision, 'Cash', 'Wrong size', %L::uuid)$$,
           tests.id('manager')),
    'a cash sale''s return refunds its worth');

select tests.sign_in(tests.id('owner'));
select throws_ok(format($$select public.return_sale_items(%L, %L, 'Cash', 'Again')$$,
                        tests.id('cash'), pg_temp.back(tests.id('cash.item'), 3)),
                 'P0001', 'return exceeds quantity sold', 'never more than sold minus already returned');
select throws_ok(format($$select public.return_sale_items(%L, %L, 'Cash', 'Twice')$$, tests.id('cash'),
                        pg_temp.back(tests.id('cash.item'), 1) || pg_temp.back(tests.id('cash.item'), 2)),
                 'P0001', 'return exceeds quantity sold', 'a line named twice counts once against what was sold');
select tests.remember('r2', public.return_sale_items(tests.id('cash'), pg_temp.back(tests.id('cash.item'), 2, false),
                                                     'Bank Transfer', 'Damaged'));
select throws_ok(format($$select public.return_sale_items(%L, %L, 'Cash', 'More')$$,
                        tests.id('cash'), pg_temp.back(tests.id('cash.item'), 1)),
                 'P0001', 'return exceeds quantity sold', 'a line returned in full takes nothing more');
reset role;
select is(pg_temp.stock(), 98, 'damaged goods do not go back to stock');
select results_eq(
    format($$select quantity, restocked, unit_price, unit_cost, product_name from public.sale_return_items
             where sale_id = %L order by created_at$$, tests.id('cash')),
    $$values (1, true, 10::double precision, 6::double precision, 'Rice a1'),
             (2, false, 10::double precision, 6::double precision, 'Rice a1')$$,
    'return lines keep the price and cost sold at, and whether they were restocked');
select is((select details from public.audit_logs where action = 'Sale returned' and details like '%Damaged'),
          format('Sale %s • Receipt No. %s • Items: Rice a1 ×2 (not restocked) • Refund: 20.00 (Bank Transfer) • Reason: Damaged',
                 tests.id('cash'), (select receipt_no from public.sales where id = tests.id('cash'))),
          'each return is in the audit trail');

-- Input refused.
select tests.sign_in(tests.id('manager'));
select throws_ok(format($$select public.return_sale_items(%L, %L, 'Cash', '  ')$$,
                        tests.id('cash'), pg_temp.back(tests.id('cash.item'), 1)),
                 '22023', 'a return needs a reason', 'a reason is required');
select throws_ok(format($$select public.return_sale_items(%L, %L, 'Credit', 'x')$$,
                        tests.id('cash'), pg_temp.back(tests.id('cash.item'), 1)),
                 '22023', null, 'a refund is not paid on credit');
select throws_ok(format($$select public.return_sale_items(%L, %L, 'Cash', 'x')$$,
                        tests.id('cash'), pg_temp.back(tests.id('a1.sale_item'), 1)),
                 'P0001', 'sale line not found', 'a line of another sale is refused');
select throws_ok(format($$select public.return_sale_items(%L, '[{"sale_item_id": "%s", "quantity": 0}]', 'Cash', 'x')$$,
                        tests.id('cash'), tests.id('cash.item')),
                 '22023', null, 'a quantity of zero is refused');
reset role;

-- A credit sale of 40, 15 repaid, returned in full: 25 off the debt, 15 refunded, nothing owed.
select tests.sign_in(tests.id('owner'));
select tests.remember('credit', public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Credit',
                                                     pg_temp.one('a1.product', 4), tests.id('a1.customer')));
reset role;
select tests.sign_in(tests.id('accountant'));
select public.record_credit_payment(tests.id('credit'), 15, 'Cash', 'part');
reset role;
select tests.sign_in(tests.id('manager'));
select tests.remember('r3', public.return_sale_items(tests.id('credit'), pg_temp.back(pg_temp.item_of('credit'), 4),
                                                     'Cash', 'Changed mind'));
select results_eq(format($$select amount, debt_reduction, refund_amount from public.sale_returns where id = %L$$,
                         tests.id('r3')),
                  $$values (40::double precision, 25::double precision, 15::double precision)$$,
                  'a credit sale returned in full clears the debt and refunds what was paid');
select throws_ok(format($$select public.record_credit_payment(%L, 0.01, 'Cash', '')$$, tests.id('credit')),
                 'P0001', 'payment exceeds remaining balance', 'nothing is owed after the return');
reset role;

-- A credit sale of 40 with one unit returned before any repayment: 30 left to pay.
select tests.sign_in(tests.id('owner'));
select tests.remember('credit2', public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Credit',
                                                      pg_temp.one('a1.product', 4), tests.id('a1.customer')));
select tests.remember('r4', public.return_sale_items(tests.id('credit2'), pg_temp.back(pg_temp.item_of('credit2'), 1),
                                                     'Cash', 'Too many'));
select results_eq(format($$select debt_reduction, refund_amount from public.sale_returns where id = %L$$,
                         tests.id('r4')),
                  $$values (10::double precision, 0::double precision)$$,
                  'a return of an unpaid credit sale only lowers the debt');
select throws_ok(format($$select public.record_credit_payment(%L, 30.01, 'Cash', '')$$, tests.id('credit2')),
                 'P0001', 'payment exceeds remaining balance', 'a repayment is held to the debt after returns');
select lives_ok(format($$select public.record_credit_payment(%L, 30, 'Cash', '')$$, tests.id('credit2')),
                'the rest of the debt can be repaid');
reset role;

-- Staff of the branch read the returns; another branch's cashier does not.
select tests.sign_in(tests.id('cashier'));
select is((select count(*)::integer from public.sale_returns where sale_id = tests.id('cash')), 2,
          'the branch''s cashier reads the returns of its sales');
reset role;
select tests.sign_in(tests.id('cashier_a2'));
select is((select count(*)::integer from public.sale_return_items where sale_id = tests.id('cash')), 0,
          'another branch''s cashier reads none');
reset role;
select isnt((select change_id from public.sale_returns where id = tests.id('r4')), null::bigint,
            'returns carry the change marker');

-- A large return: 150 lines of long names, each taken back, the longest reason allowed. The full
-- list would pass the 2,000 characters an audit entry holds: the entry summarises it instead.
insert into public.products (business_id, branch_id, name, quantity, selling_price, cost_price)
select p.business_id, p.branch_id, 'Long product name for a large return, number ' || g, 10, 2, 1
from public.products p, generate_series(1, 150) g
where p.id = tests.id('a1.product');
select tests.sign_in(tests.id('owner'));
select tests.remember('large', public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Cash',
    (select jsonb_agg(jsonb_build_object('product_id', p.id, 'quantity', 1) order by p.name)
     from public.products p where p.name like 'Long product name%')));
select lives_ok(
    format($$select public.return_sale_items(%L, %L, 'Cash', %L)$$, tests.id('large'),
           (select jsonb_agg(jsonb_build_object('sale_item_id', i.id, 'quantity', 1) order by i.line_no)
            from public.sale_items i where i.sale_id = tests.id('large')),
           repeat('r', 1000)),
    'a return of every line of a large sale is stored');
reset role;
select ok(char_length(a.details) <= 2000
          and a.details like '%Items: 150 lines: Long product name for a large return, number %, and % more • Refund: 300.00 (Cash) • Reason: rrr%'
          and a.details not like '%number 150 ×%',
          'its audit entry gives the count of lines, the first names and how many more')
from public.audit_logs a
where a.action = 'Sale returned' and a.details like '%' || tests.id('large')::text || '%';

select * from finish();
rollback;
