-- Reorder levels: the column's range, who may set it, and the assistant's stock answer with and
-- without levels: running low is what the app lists (a level set and the quantity at or below it),
-- and a number named in the question holds for every product, levels or not.
begin;
select plan(11);
select tests.seed();

-- Main Branch (a1): Rice a1 (100 in stock, from the fixture), Beans 4, Oil 12, Salt 0.
insert into public.products (business_id, branch_id, name, cost_price, selling_price, quantity)
values (tests.id('biz_a'), tests.id('a1'), 'Beans', 20, 30, 4),
       (tests.id('biz_a'), tests.id('a1'), 'Oil', 100, 150, 12),
       (tests.id('biz_a'), tests.id('a1'), 'Salt', 2, 3, 0);

create function pg_temp.ask(p_question text) returns text
    language sql
as $$
    select case when r like 'error=%' then r else r::jsonb ->> 'answer' end
    from tests.query_as(tests.id('owner'),
        format('select private.assistant_compose(%L, %L::jsonb, %s, %L::uuid, %L, %L, %L::timestamptz)::text',
               p_question, '[]', 0, tests.id('a1'), 'NGN', '₦', '2025-03-12 12:00+00')) r
$$;

select has_column('public', 'products', 'reorder_level', 'products carry a reorder level');
select is(tests.exec_as(tests.id('manager'),
              format('update public.products set reorder_level = -1 where id = %L', tests.id('a1.product'))),
          'error=23514', 'a level below 0 is refused');
select is(tests.exec_as(tests.id('stock_manager'),
              format('update public.products set reorder_level = 10, updated_by = %L where id = %L',
                     tests.id('stock_manager'), tests.id('a1.product'))),
          'rows=1', 'a stock manager sets a level');
select isnt(tests.exec_as(tests.id('cashier'),
              format('update public.products set reorder_level = 10 where id = %L', tests.id('a1.product'))),
            'rows=1', 'a cashier does not');

select is(pg_temp.ask('Which products are running low?'),
          E'Stock alerts at Main Branch:\nOut of stock (1): Salt.\nNo product at Main Branch has a reorder level, so none is listed as running low. Set one for a product under Inventory, or ask for a number, such as "Which products have fewer than 10 units?".',
          'without levels nothing is running low, as in the app''s list');
select is((select r::jsonb -> 'facts' -> 'figures' -> 'stock' ->> 'with_reorder_level'
           from tests.query_as(tests.id('owner'),
               format('select private.assistant_compose(%L, %L::jsonb, 0, %L::uuid, %L, %L, %L::timestamptz)::text',
                      'Which products are running low?', '[]', tests.id('a1'), 'NGN', '₦', '2025-03-12 12:00+00')) r),
          '0', 'its facts say that no product has a level');

-- At the level counts as low; a product without one is never low.
update public.products set reorder_level = 12 where name = 'Oil' and branch_id = tests.id('a1');
update public.products set reorder_level = 100 where id = tests.id('a1.product');
select is(pg_temp.ask('Which products are running low?'),
          E'Stock alerts at Main Branch:\nOut of stock (1): Salt.\nRunning low (at or below the reorder level): Oil 12 left (reorder at 12), Rice a1 100 left (reorder at 100).',
          'at the level is low; Beans, without one, is not');
select is(pg_temp.ask('Which products have fewer than 13 units?'),
          E'Stock alerts at Main Branch:\nOut of stock (1): Salt.\nRunning low (12 or fewer left): Beans 4 left, Oil 12 left.',
          'a number in the question wins over the levels, for products with and without one');

-- Above the level is not low, even below the threshold.
update public.products set reorder_level = 3 where name = 'Beans' and branch_id = tests.id('a1');
update public.products set reorder_level = 11 where name = 'Oil' and branch_id = tests.id('a1');
update public.products set reorder_level = 0 where name = 'Salt' and branch_id = tests.id('a1');
select is(pg_temp.ask('Which products are running low?'),
          E'Stock alerts at Main Branch:\nOut of stock (1): Salt.\nRunning low (at or below the reorder level): Rice a1 100 left (reorder at 100).',
          'above the level is not low; every product has a level');

update public.products set reorder_level = 99 where id = tests.id('a1.product');
update public.products set quantity = 5 where name = 'Salt' and branch_id = tests.id('a1');
select is(pg_temp.ask('Which products are running low?'),
          'Nothing is running low at Main Branch: every product with a reorder level is above it.',
          'nothing low with levels');

update public.products set reorder_level = null where name = 'Beans' and branch_id = tests.id('a1');
update public.products set quantity = 9 where name = 'Beans' and branch_id = tests.id('a1');
select is(pg_temp.ask('Which products are running low?'),
          'Nothing is running low at Main Branch: every product with a reorder level is above it.',
          'nothing low, some without a level');

select * from finish();
rollback;
