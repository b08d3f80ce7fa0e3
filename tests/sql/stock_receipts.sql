-- receive_stock and correct_stock_receipt: a receipt and its stock change are one transaction, a
-- correction moves stock by the difference and never below zero, and deleting a product keeps the
-- receipts and sale lines that name it.
begin;
select plan(31);
select tests.seed();

-- a1.product: 100 in stock at cost 6; its supplier is "Supplier a1".
select tests.sign_in(tests.id('stock_manager'));
select tests.remember('r1', gen_random_uuid());
select is(public.receive_stock(tests.id('r1'), tests.id('a1.product'), 10, 7.5), 110,
          'a receipt adds its quantity and returns the new stock');
reset role;
select results_eq(
    format($$select branch_id, product_id, supplier_id, supplier_name, product_name, quantity,
                    unit_cost, received_by
             from public.purchases where id = %L$$, tests.id('r1')),
    format($$values (%L::uuid, %L::uuid, %L::uuid, 'Supplier a1', 'Rice a1', 10,
                     7.5::double precision, %L::uuid)$$,
           tests.id('a1'), tests.id('a1.product'), tests.id('a1.supplier'), tests.id('stock_manager')),
    'the receipt row takes branch, names and supplier from the product');
select results_eq(
    format($$select quantity, cost_price from public.products where id = %L$$, tests.id('a1.product')),
    $$values (110, 7.5::double precision)$$,
    'the product''s stock and cost price change with it');

select tests.sign_in(tests.id('stock_manager'));
select is(public.receive_stock(tests.id('r1'), tests.id('a1.product'), 10, 7.5), 110,
          'the same receipt sent again changes nothing');
reset role;
select is((select count(*)::integer from public.purchases where id = tests.id('r1')), 1,
          'and stores no second row');

-- Refusals: nothing is stored.
select is(tests.exec_as(tests.id('cashier'),
                        format($$select public.receive_stock(gen_random_uuid(), %L, 1, 1)$$, tests.id('a1.product'))),
          'error=42501', 'a cashier may not receive stock');
select is(tests.exec_as(tests.id('accountant'),
                        format($$select public.receive_stock(gen_random_uuid(), %L, 1, 1)$$, tests.id('a1.product'))),
          'error=42501', 'an accountant may not receive stock');
select tests.sign_in(tests.id('stock_manager'));
select throws_ok(format($$select public.receive_stock(gen_random_uuid(), %L, 1, 1)$$, tests.id('a2.product')),
                 'P0001', 'product not found', 'another branch''s product is not found');
select throws_ok(format($$select public.receive_stock(gen_random_uuid(), %L, 1, 1)$$, tests.id('b1.product')),
                 'P0001', 'product not found', 'another business''s product is not found');
select throws_ok(format($$select public.receive_stock(gen_random_uuid(), %L, 0, 1)$$, tests.id('a1.product')),
                 '22023', 'quantity must be a whole number greater than zero', 'a quantity of 0 is refused');
select throws_ok(format($$select public.receive_stock(gen_random_uuid(), %L, -3, 1)$$, tests.id('a1.product')),
                 '22023', 'quantity must be a whole number greater than zero', 'a negative quantity is refused');
select throws_ok(format($$select public.receive_stock(gen_random_uuid(), %L, 1, -1)$$, tests.id('a1.product')),
                 '22023', 'unit cost must be a number from 0 to 1000000000000', 'a negative unit cost is refused');
select throws_ok(format($$select public.receive_stock(gen_random_uuid(), %L, 1, 'NaN')$$, tests.id('a1.product')),
                 '22023', 'unit cost must be a number from 0 to 1000000000000', 'NaN is refused');
reset role;
select tests.sign_in(tests.id('owner'));
select throws_ok(format($$select public.receive_stock(%L, %L, 1, 1)$$, tests.id('a2.purchase'), tests.id('a1.product')),
                 '23505', 'stock receipt id already in use', 'a receipt id of another product is not reused');
reset role;
select results_eq(
    format($$select quantity, cost_price from public.products where id = %L$$, tests.id('a1.product')),
    $$values (110, 7.5::double precision)$$,
    'refused receipts changed nothing');

-- Corrections: r1 holds 10 and the product 110.
select tests.sign_in(tests.id('manager'));
select is(public.correct_stock_receipt(tests.id('r1'), 4, 8), 104,
          'a receipt of 10 corrected to 4 lowers the stock by 6');
select is(public.correct_stock_receipt(tests.id('r1'), 4, 8), 104,
          'the same correction again moves nothing: the difference is taken from the stored receipt');
reset role;
select results_eq(
    format($$select r.quantity, r.unit_cost, p.cost_price
             from public.purchases r join public.products p on p.id = r.product_id
             where r.id = %L$$, tests.id('r1')),
    $$values (4, 8::double precision, 8::double precision)$$,
    'the receipt and the cost price carry the correction');

-- Another till sold all but 2 units: a correction to 1 (3 fewer) would leave -1.
update public.products set quantity = 2 where id = tests.id('a1.product');
select tests.sign_in(tests.id('stock_manager'));
select throws_ok(format($$select public.correct_stock_receipt(%L, 1, 9)$$, tests.id('r1')),
                 'P0001', 'insufficient stock', 'a correction that would leave stock below zero is refused');
reset role;
select results_eq(
    format($$select r.quantity, r.unit_cost, p.quantity, p.cost_price
             from public.purchases r join public.products p on p.id = r.product_id
             where r.id = %L$$, tests.id('r1')),
    $$values (4, 8::double precision, 2, 8::double precision)$$,
    'the refused correction changed neither the receipt nor the stock');
select tests.sign_in(tests.id('stock_manager'));
select is(public.correct_stock_receipt(tests.id('r1'), 2, 8), 0, 'a correction may bring stock to zero');
select is(public.correct_stock_receipt(tests.id('r1'), 12, 8), 10, 'a correction upwards adds the difference');
reset role;

select is(tests.exec_as(tests.id('cashier'),
                        format($$select public.correct_stock_receipt(%L, 5, 1)$$, tests.id('r1'))),
          'error=42501', 'a cashier may not correct a receipt');
select tests.sign_in(tests.id('stock_manager'));
select throws_ok(format($$select public.correct_stock_receipt(%L, 5, 1)$$, tests.id('b1.purchase')),
                 'P0001', 'stock receipt not found', 'another business''s receipt is not found');
select throws_ok(format($$select public.correct_stock_receipt(%L, 0, 1)$$, tests.id('r1')),
                 '22023', 'quantity must be a whole number greater than zero', 'a correction to 0 is refused');
reset role;

-- Deleting a product keeps its receipts and sale lines, with the names they stored.
select tests.sign_in(tests.id('stock_manager'));
delete from public.products where id = tests.id('a1.product');
reset role;
select results_eq(
    format($$select product_id is null, product_name from public.purchases where id in (%L, %L) order by quantity$$,
           tests.id('r1'), tests.id('a1.purchase')),
    $$values (true, 'Rice a1'), (true, 'Rice a1')$$,
    'the product''s receipts stay, without the link, with its name');
select results_eq(
    format($$select product_id is null, product_name, quantity from public.sale_items where id = %L$$,
           tests.id('a1.sale_item')),
    $$values (true, 'Rice a1', 3)$$,
    'the product''s sale lines stay, without the link, with its name');
select tests.sign_in(tests.id('stock_manager'));
select throws_ok(format($$select public.correct_stock_receipt(%L, 5, 1)$$, tests.id('r1')),
                 'P0001', 'product not found', 'a receipt of a deleted product cannot move stock');
reset role;

-- Receipts are written by the procedures only: a receipt of -1,000,000 written straight into the
-- table and then corrected would raise stock by a million.
select results_eq(
    format($$select tests.exec_as(%1$L, %2$L), tests.exec_as(%1$L, %3$L), tests.exec_as(%1$L, %4$L),
                    tests.exec_as(%5$L, %3$L)$$,
           tests.id('stock_manager'),
           format($q$insert into public.purchases (id, business_id, branch_id, product_id, supplier_name, product_name,
                                                  quantity, unit_cost, received_by)
                     values (gen_random_uuid(), %L, %L, %L, 'S', 'P', -1000000, 1, %L)$q$,
                  tests.id('biz_a'), tests.id('a1'), tests.id('a1.product'), tests.id('stock_manager')),
           format($q$update public.purchases set quantity = -1000000 where branch_id = %L$q$, tests.id('a1')),
           format($q$delete from public.purchases where branch_id = %L$q$, tests.id('a1')),
           tests.id('owner')),
    $$values ('error=42501', 'error=42501', 'error=42501', 'error=42501')$$,
    'stock staff and the owner write no receipt straight into the table');
select throws_ok(
    format($$insert into public.purchases (business_id, branch_id, product_id, supplier_name, product_name,
                                           quantity, unit_cost)
             values (%L, %L, %L, 'S', 'P', 1, 1)$$, tests.id('biz_a'), tests.id('a1'), tests.id('a2.product')),
    'P0001', 'product not found', 'a receipt names a product of its own branch, whoever writes it');

select ok(not has_function_privilege('anon', 'public.receive_stock(uuid, uuid, integer, double precision)', 'execute')
          and not has_function_privilege('anon', 'public.correct_stock_receipt(uuid, integer, double precision)', 'execute')
          and has_function_privilege('authenticated', 'public.receive_stock(uuid, uuid, integer, double precision)', 'execute')
          and has_function_privilege('authenticated', 'public.correct_stock_receipt(uuid, integer, double precision)', 'execute'),
          'only signed-in users may call the stock receipt procedures');

select * from finish();
rollback;
