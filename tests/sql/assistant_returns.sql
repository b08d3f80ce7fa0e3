-- The assistant's figures net of returns: revenue, units, cost and profit of a day whose sales were
-- partly returned (one return restocked, one not), the same per product, the day of the returns
-- left alone, and what a credit customer owes as returns take their part off the debt.
--
-- Main Branch (a1), sales made by checkout_sale and moved to 2025-03-12 (UTC); the returns are
-- taken now, by the owner, through return_sale_items:
--   A  Cash: Rice a1 ×5 (10, cost 6), Oil ×2 (150, cost 100)  350 / 230
--        Rice a1 ×2 back to stock, Oil ×1 damaged (not restocked)
--   B  Cash: Beans ×1 (30, cost 20), returned in full to stock  30 /  20
--   net: 2 sales, revenue 180, units 4, cost 250 - 12 - 20 = 218, profit -38, average 90
--   C  Credit to Ada on 2025-03-05: Rice a1 ×4 = 40, 15 repaid, then 1 unit and then 3 returned
begin;
select plan(8);
select tests.seed();

-- The fixture's own sales (and their return) to another month.
update public.sales set created_at = '2025-01-15 10:00+00';
update public.sale_items set created_at = '2025-01-15 10:00+00';

insert into public.products (business_id, branch_id, name, cost_price, selling_price, quantity)
values (tests.id('biz_a'), tests.id('a1'), 'Oil', 100, 150, 50),
       (tests.id('biz_a'), tests.id('a1'), 'Beans', 20, 30, 10);

create function pg_temp.lines(p_lines jsonb) returns jsonb
    language sql
as $$
    select jsonb_agg(jsonb_build_object('product_id', p.id, 'quantity', (l.value ->> 1)::integer) order by l.n)
    from jsonb_array_elements(p_lines) with ordinality l(value, n)
    join public.products p on p.branch_id = tests.id('a1') and p.name = l.value ->> 0
$$;
-- Moves a sale and its lines to p_at, as if it had been made then.
create function pg_temp.move(p_sale text, p_at timestamptz) returns void
    language sql
as $$
    update public.sales set created_at = p_at where id = tests.id(p_sale);
    update public.sale_items set created_at = p_at + (line_no - 1) * interval '1 microsecond'
    where sale_id = tests.id(p_sale);
$$;
create function pg_temp.back(p_sale text, p_product text, p_quantity integer, p_restock boolean)
    returns jsonb
    language sql
as $$
    select jsonb_build_array(jsonb_build_object('sale_item_id', i.id, 'quantity', p_quantity, 'restock', p_restock))
    from public.sale_items i where i.sale_id = tests.id(p_sale) and i.product_name = p_product
$$;
-- A figure function called by the owner, its jsonb answer as text.
create function pg_temp.figures(p_call text) returns jsonb
    language sql
as $$
    select tests.query_as(tests.id('owner'), format('select (%s)::text', p_call))::jsonb
$$;

select tests.sign_in(tests.id('owner'));
select tests.remember('A', public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Cash',
                                                pg_temp.lines('[["Rice a1", 5], ["Oil", 2]]')));
select tests.remember('B', public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Cash',
                                                pg_temp.lines('[["Beans", 1]]')));
select tests.remember('C', public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Credit',
                                                pg_temp.lines('[["Rice a1", 4]]'), null, 'Ada', '0803'));
reset role;
select pg_temp.move('A', '2025-03-12 09:00+00');
select pg_temp.move('B', '2025-03-12 10:00+00');
select pg_temp.move('C', '2025-03-05 12:00+00');

select tests.sign_in(tests.id('owner'));
select public.return_sale_items(tests.id('A'), pg_temp.back('A', 'Rice a1', 2, true), 'Cash', 'Too many');
select public.return_sale_items(tests.id('A'), pg_temp.back('A', 'Oil', 1, false), 'Cash', 'Leaking');
select public.return_sale_items(tests.id('B'), pg_temp.back('B', 'Beans', 1, true), 'Cash', 'Changed mind');
reset role;

-- Sales figures --------------------------------------------------------------------------------------
select is(pg_temp.figures(format($$private.assistant_sales_figures(%L, %L, '2025-03-12 00:00+00', '2025-03-13 00:00+00')$$,
                                 tests.id('biz_a'), tests.id('a1'))),
          '{"sales": 2, "revenue": 180, "cost": 218, "profit": -38, "units": 4, "average_sale": 90}'::jsonb,
          'the day of the sales is net of their returns; a damaged item stays a cost; a sale returned in full still counts');
select is(pg_temp.figures(format($$private.assistant_sales_figures(%L, null, date_trunc('day', now()), date_trunc('day', now()) + interval '1 day')$$,
                                 tests.id('biz_a'))),
          '{"sales": 0, "revenue": 0, "cost": 0, "profit": 0, "units": 0, "average_sale": 0}'::jsonb,
          'the day the items came back has no sales and takes nothing off');
select is(pg_temp.figures(format($$private.assistant_payment_split(%L, %L, '2025-03-12 00:00+00', '2025-03-13 00:00+00')$$,
                                 tests.id('biz_a'), tests.id('a1'))),
          '[{"method": "Cash", "sales": 2, "revenue": 180}]'::jsonb,
          'per-sale totals (payment methods, staff, busiest hours) are net as well');
select is(tests.query_as(tests.id('owner'),
              format($$select private.assistant_compose('How much did I sell today?', '[]', 0, %L, 'NGN', '₦', '2025-03-12 12:00+00') ->> 'answer'$$,
                     tests.id('a1'))),
          'Sales today (2025-03-12) at Main Branch: ₦180 from 2 sales (4 items sold). Profit -₦38, average sale ₦90.',
          'the answer gives the net figures');

-- Per product ------------------------------------------------------------------------------------------
-- Oil is deleted afterwards: its sale line loses the product, and its return must go with the line.
delete from public.products where branch_id = tests.id('a1') and name = 'Oil';
select is(pg_temp.figures(format($$private.assistant_product_ranking(%L, %L, '2025-03-12 00:00+00', '2025-03-13 00:00+00', 5)$$,
                                 tests.id('biz_a'), tests.id('a1'))) -> 'best_by_revenue',
          '[{"product": "Oil", "revenue": 150, "units": 1, "profit": -50},
            {"product": "Rice a1", "revenue": 30, "units": 3, "profit": 12},
            {"product": "Beans", "revenue": 0, "units": 0, "profit": 0}]'::jsonb,
          'products are ranked on net revenue, units and profit, a returned line with its product');

-- Debts ------------------------------------------------------------------------------------------------
-- Ada's 40: 15 repaid, then one unit (10) back off the debt: 15 left.
select tests.sign_in(tests.id('owner'));
select public.record_credit_payment(tests.id('C'), 15, 'Cash', 'part');
select public.return_sale_items(tests.id('C'), pg_temp.back('C', 'Rice a1', 1, true), 'Cash', 'Too many');
reset role;
select is(pg_temp.figures(format($$private.assistant_debts(%L, %L, 5)$$, tests.id('biz_a'), tests.id('a1'))),
          '{"outstanding": 40, "open_credit_sales": 2, "debtors": 2,
            "largest_debtors": [{"customer": "Customer a1", "phone": "+234 801 000 a1", "owed": 25, "sales": 1},
                                {"customer": "Ada", "phone": "0803", "owed": 15, "sales": 1}]}'::jsonb,
          'a return takes its part off what a credit customer owes');
-- The other three units: 15 off the debt, 15 refunded; Ada owes nothing.
select tests.sign_in(tests.id('owner'));
select public.return_sale_items(tests.id('C'), pg_temp.back('C', 'Rice a1', 3, false), 'Cash', 'Spoilt');
reset role;
select is(pg_temp.figures(format($$private.assistant_debts(%L, %L, 5)$$, tests.id('biz_a'), tests.id('a1'))),
          '{"outstanding": 25, "open_credit_sales": 1, "debtors": 1,
            "largest_debtors": [{"customer": "Customer a1", "phone": "+234 801 000 a1", "owed": 25, "sales": 1}]}'::jsonb,
          'a credit sale returned in full is no longer owed');
select is(pg_temp.figures(format($$private.assistant_sales_figures(%L, %L, '2025-03-05 00:00+00', '2025-03-06 00:00+00')$$,
                                 tests.id('biz_a'), tests.id('a1'))),
          '{"sales": 1, "revenue": 0, "cost": 18, "profit": -18, "units": 0, "average_sale": 0}'::jsonb,
          'the credit sale''s day: nothing sold in the end, the spoilt units still a cost');

select * from finish();
rollback;
