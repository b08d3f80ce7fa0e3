-- Stock counts: who may count, the expected figure with sales, receipts and returns between the
-- count and the apply, a late offline sale, a corrected receipt that asks for a recount, the
-- apply (adjustments, audit entry, "Sold beyond stock" settled) and its refusals.
begin;
select plan(40);
select tests.seed();

create function pg_temp.stock(p_id uuid) returns integer
    language sql
as $$
    select quantity from public.products where id = p_id
$$;
grant execute on function pg_temp.stock(uuid) to authenticated;

create function pg_temp.product(p_name text, p_quantity integer, p_cost double precision) returns uuid
    language plpgsql
as $$
declare
    v uuid;
begin
    insert into public.products (business_id, branch_id, supplier_id, name, cost_price, selling_price, quantity)
    values (tests.id('biz_a'), tests.id('a1'), tests.id('a1.supplier'), p_name, p_cost, p_cost * 2, p_quantity)
    returning id into v;
    return tests.remember(p_name, v);
end
$$;

create function pg_temp.sell(p_product text, p_quantity integer, p_sold_at timestamptz, p_offline boolean)
    returns uuid
    language sql
as $$
    select public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Cash',
                                jsonb_build_array(jsonb_build_object('product_id', tests.id(p_product),
                                                                     'quantity', p_quantity)),
                                p_sale_id => gen_random_uuid(), p_sold_at => p_sold_at,
                                p_recorded_offline => p_offline)
$$;
grant execute on function pg_temp.sell(text, integer, timestamptz, boolean) to authenticated;

-- Products on a1: Flour sold and received during the count, Sugar whose receipt is corrected,
-- Salt sold offline before its count and uploaded after, Oil sold beyond stock offline.
select pg_temp.product('Flour', 50, 4);
select pg_temp.product('Sugar', 20, 3);
select pg_temp.product('Salt', 10, 1);
select pg_temp.product('Oil', 1, 10);
select tests.remember('sugar_receipt', gen_random_uuid());
select tests.remember('count_1', gen_random_uuid());
select tests.remember('count_2', gen_random_uuid());

-- Who may count -------------------------------------------------------------------------------
select is(tests.exec_as(tests.id(a.actor),
                        format($$select public.start_stock_count(gen_random_uuid(), %L, %L)$$,
                               tests.id('biz_a'), tests.id('a1'))),
          a.result, a.actor || ' starting a count: ' || a.result)
from (values ('cashier', 'error=42501'), ('accountant', 'error=42501'), ('cashier_a2', 'error=42501'),
             ('owner_b', 'error=42501'), ('outsider', 'error=42501'), ('manager', 'rows=1'),
             ('owner', 'rows=1')) as a(actor, result);

select tests.sign_in(tests.id('stock_manager'));
select lives_ok(format($$select public.receive_stock(%L, %L, 5, 3)$$, tests.id('sugar_receipt'), tests.id('Sugar')),
                'Sugar received before the count');
select is(public.start_stock_count(tests.id('count_1'), tests.id('biz_a'), tests.id('a1'), 'all'),
          tests.id('count_1'), 'a stock manager starts a count of the branch');
select is(public.start_stock_count(tests.id('count_1'), tests.id('biz_a'), tests.id('a1'), 'all'),
          tests.id('count_1'), 'starting it again answers the same count');
select throws_ok(format($$select public.start_stock_count(gen_random_uuid(), %L, %L, 'all')$$,
                        tests.id('biz_a'), tests.id('a1')),
                 'P0001', 'a stock count is already open', 'a second open count of the branch is refused');
select throws_ok(format($$select public.count_stock(%L, %L, -1)$$, tests.id('count_1'), tests.id('Flour')),
                 '22023', null, 'a counted quantity below zero is refused');
select throws_ok(format($$select public.count_stock(%L, %L, 1)$$, tests.id('count_1'), tests.id('a2.product')),
                 'P0001', 'product not found', 'a product of another branch cannot be counted');
reset role;
select is(tests.exec_as(tests.id('cashier'),
                        format($$select public.count_stock(%L, %L, 1)$$, tests.id('count_1'), tests.id('Flour'))),
          'error=42501', 'a cashier cannot count');

-- Counting, then the shop goes on -------------------------------------------------------------
select tests.sign_in(tests.id('stock_manager'));
select is(public.count_stock(tests.id('count_1'), tests.id('Flour'), 45), 50, 'Flour: 45 counted, 50 on record');
select is(public.count_stock(tests.id('count_1'), tests.id('Sugar'), 25), 25, 'Sugar: 25 counted, as on record');
select is(public.count_stock(tests.id('count_1'), tests.id('Salt'), 7), 10, 'Salt: 7 counted, 10 on record');
reset role;
-- Oil: the last unit sold offline three times over before the count; stock -2.
select tests.sign_in(tests.id('cashier'));
select pg_temp.sell('Oil', 3, now() - interval '3 hours', true);
reset role;
select tests.sign_in(tests.id('stock_manager'));
select is(public.count_stock(tests.id('count_1'), tests.id('Oil'), 0), -2, 'Oil: none on the shelf, -2 on record');
reset role;

-- During the count: Flour sold twice online and received; Salt's three units sold an hour before
-- the count at a till that was offline arrive now.
select tests.sign_in(tests.id('cashier'));
select pg_temp.sell('Flour', 2, null, false);
select pg_temp.sell('Flour', 1, null, false);
select pg_temp.sell('Salt', 3, now() - interval '1 hour', true);
reset role;
select tests.sign_in(tests.id('stock_manager'));
select public.receive_stock(gen_random_uuid(), tests.id('Flour'), 10, 4);
reset role;

select tests.sign_in(tests.id('stock_manager'));
select results_eq(
    format($$select product_name, counted_quantity, expected_quantity, difference, sold_since,
                    received_since, current_quantity, new_quantity, needs_recount
             from public.stock_count_review(%L) order by product_name$$, tests.id('count_1')),
    $$values ('Flour'::text, 45, 50, -5, 3, 10, 57, 52, false),
             ('Oil'::text, 0, -2, 2, 0, 0, -2, 0, false),
             ('Salt'::text, 7, 7, 0, 0, 0, 7, 7, false),
             ('Sugar'::text, 25, 25, 0, 0, 0, 25, 25, false)$$,
    'expected: the stock when counted, sales and receipts since kept apart, a late offline sale part of it');
select is((select value from public.stock_count_review(tests.id('count_1')) where product_name = 'Flour'),
          -20::double precision, 'a difference is valued at cost');

-- A corrected receipt moves Sugar in a way the count cannot explain.
select public.correct_stock_receipt(tests.id('sugar_receipt'), 3, 3);
select is((select needs_recount from public.stock_count_review(tests.id('count_1')) where product_name = 'Sugar'),
          true, 'a corrected receipt after the count asks for a recount');
select throws_ok(format($$select public.apply_stock_count(%L, 'damaged')$$, tests.id('count_1')),
                 'P0001', 'recount needed: Sugar', 'the apply is refused, naming the product to count again');
select is(pg_temp.stock(tests.id('Flour')), 57, 'nothing changed by the refused apply');
select is(public.count_stock(tests.id('count_1'), tests.id('Sugar'), 23), 23, 'Sugar counted again');

select throws_ok(format($$select public.apply_stock_count(%L, 'lost')$$, tests.id('count_1')),
                 '22023', null, 'an unknown default reason is refused');
select throws_ok(format($$select public.apply_stock_count(%L, 'damaged', %L)$$, tests.id('count_1'),
                        jsonb_build_object(tests.id('Flour'), 'stolen')),
                 '22023', null, 'an unknown reason for a line is refused');

-- Apply ---------------------------------------------------------------------------------------
select is((public.apply_stock_count(tests.id('count_1'), 'counting error',
                                    jsonb_build_object(tests.id('Flour'), 'theft', tests.id('Oil'), 'found')))
              ->> 'adjusted', '2', 'the apply changes the two products with a difference');
reset role;
select results_eq(
    format($$select product_name, quantity_before, quantity_after, reason, unit_cost, user_id
             from public.stock_adjustments where count_id = %L order by product_name$$, tests.id('count_1')),
    format($$values ('Flour'::text, 57, 52, 'theft'::text, 4::double precision, %L::uuid),
                    ('Oil'::text, -2, 0, 'found'::text, 10::double precision, %L::uuid)$$,
           tests.id('stock_manager'), tests.id('stock_manager')),
    'one adjustment per changed product: before, after, reason, cost, user');
select results_eq(
    format($$select pg_temp.stock(id) from public.products where id in (%L, %L, %L, %L) order by name$$,
           tests.id('Flour'), tests.id('Oil'), tests.id('Salt'), tests.id('Sugar')),
    $$values (52), (0), (7), (23)$$,
    'stock is what the shelf held, moved by what was sold and received since');
select is((select count(*)::integer from public.audit_logs
           where branch_id = tests.id('a1') and action = 'Stock counted'
             and details = '4 products counted • 2 adjusted • Loss: 20.00 • Gain: 20.00'),
          1, 'one audit entry "Stock counted" with the summary');
select is((select status from public.stock_counts where id = tests.id('count_1')), 'applied', 'the count is closed');
select is((select count(*)::integer from private.stock_shortfalls where product_id = tests.id('Oil')),
          0, 'the "Sold beyond stock" lines of a counted product are settled');
select tests.sign_in(tests.id('owner'));
select throws_ok(format($$select public.apply_stock_count(%L)$$, tests.id('count_1')),
                 'P0001', 'stock count already applied', 'a count is applied once');
select lives_ok(format($$select public.start_stock_count(%L, %L, %L, 'supplier', %L)$$, tests.id('count_2'),
                       tests.id('biz_a'), tests.id('a1'), tests.id('a1.supplier')),
                'a new count may start once the last one is applied');
reset role;

-- Reading: stock staff and the owner see the adjustments, accountants too; cashiers see nothing.
select is(tests.query_as(tests.id(a.actor), 'select count(*)::text from public.stock_adjustments'),
          a.seen, a.actor || ' reads ' || a.seen || ' adjustments')
from (values ('accountant', '2'), ('cashier', '0')) as a(actor, seen);

-- The assistant: "How much stock did we lose this month?" from the adjustments the asker may read.
create function pg_temp.ask(p_user text, p_question text) returns text
    language sql
as $$
    select tests.query_as(tests.id(p_user),
        format($q$select public.assistant_answer(%L, '[]', 0, %L, 'NGN', '₦') ->> 'answer'$q$,
               p_question, tests.id('a1')))
$$;
select is(private.assistant_stock_loss_question(q), yes, q)
from (values ('How much stock did we lose this month?', true),
             ('How many products did we sell today?', false)) as t(q, yes);
select matches(pg_temp.ask('owner', 'How much stock did we lose this month?'),
               '^Stock lost this month \(.*\): 5 units worth ₦20 at cost; 2 units found, worth ₦20; net ₦0\.\n- Theft: 5 units lost, ₦20\n- Found: 2 units found, ₦20$',
               'the owner hears the units and value lost this month, by reason');
select matches(pg_temp.ask('cashier', 'How much stock did we lose this month?'), '^No stock was adjusted',
               'a cashier reads no adjustments');

select * from finish();
rollback;
