-- Sales sent from a till's outbox: checkout_sale by the till's id (once, whatever the repeats;
-- refused when the id comes back with other content), the time rung up, a sale recorded offline
-- taken beyond stock and listed under sold_beyond_stock until stock is received, an online sale
-- refused beyond stock as before, and uploads on a seller's behalf.
begin;
select plan(28);
select tests.seed();

create function pg_temp.lines(p_product text, p_quantity integer) returns jsonb
    language sql
as $$
    select jsonb_build_array(jsonb_build_object('product_id', tests.id(p_product), 'quantity', p_quantity))
$$;
grant execute on function pg_temp.lines(text, integer) to authenticated;

create function pg_temp.stock(p_product text) returns integer
    language sql
as $$
    select quantity from public.products where id = tests.id(p_product)
$$;

select tests.remember('till_sale', gen_random_uuid());
select tests.remember('offline_1', gen_random_uuid());
select tests.remember('offline_2', gen_random_uuid());
select tests.remember('behalf', gen_random_uuid());
create temp table stock_at_start as select pg_temp.stock('a1.product') as quantity;

-- The same id twice: one sale, one stock change --------------------------------------------------
select tests.sign_in(tests.id('cashier'));
select is(public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Cash', pg_temp.lines('a1.product', 2),
                               p_sale_id => tests.id('till_sale'),
                               p_sold_at => now() - interval '2 hours'),
          tests.id('till_sale'), 'a sale takes the id made on the till');
select is(public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'cash', pg_temp.lines('a1.product', 2),
                               p_sale_id => tests.id('till_sale'),
                               p_sold_at => now() - interval '2 hours'),
          tests.id('till_sale'), 'the same sale sent again answers the same id');
reset role;
select is((select count(*)::integer from public.sales where id = tests.id('till_sale')), 1, 'one sale stored');
select is(pg_temp.stock('a1.product'), (select quantity - 2 from stock_at_start), 'stock lowered once');
select ok((select abs(extract(epoch from (created_at - (now() - interval '2 hours')))) < 1
           from public.sales where id = tests.id('till_sale')),
          'the sale keeps the time it was rung up');
select is((select recorded_offline from public.sales where id = tests.id('till_sale')), false,
          'a sale sent online is not marked offline');

select tests.sign_in(tests.id('cashier'));
select throws_ok(format($$select public.checkout_sale(%L, %L, 'Cash', %L, p_sale_id => %L)$$,
                        tests.id('biz_a'), tests.id('a1'), pg_temp.lines('a1.product', 3), tests.id('till_sale')),
                 '23505', 'sale id already used', 'the same id with other lines is refused');
select throws_ok(format($$select public.checkout_sale(%L, %L, 'Card / POS', %L, p_sale_id => %L)$$,
                        tests.id('biz_a'), tests.id('a1'), pg_temp.lines('a1.product', 2), tests.id('till_sale')),
                 '23505', 'sale id already used', 'the same id with another payment method is refused');
select throws_ok(format($$select public.checkout_sale(%L, %L, 'Cash', %L, p_sold_at => %L)$$,
                        tests.id('biz_a'), tests.id('a1'), pg_temp.lines('a1.product', 1), t.at),
                 '22023', 'sale time out of range', 'a sale time ' || t.what || ' is refused')
from (values (now() + interval '10 minutes', 'ahead of the clock'),
             (now() - interval '31 days', 'older than 30 days')) as t(at, what);
reset role;

-- Offline beyond stock, online not ------------------------------------------------------------
update public.products set quantity = 1 where id = tests.id('a2.product');
select tests.sign_in(tests.id('cashier_a2'));
select throws_ok(format($$select public.checkout_sale(%L, %L, 'Cash', %L)$$,
                        tests.id('biz_a'), tests.id('a2'), pg_temp.lines('a2.product', 2)),
                 'P0001', 'insufficient stock', 'an online sale beyond stock is refused as before');
-- Two tills each sold the last unit while offline.
select lives_ok(format($$select public.checkout_sale(%L, %L, 'Cash', %L, p_sale_id => %L, p_recorded_offline => true)$$,
                       tests.id('biz_a'), tests.id('a2'), pg_temp.lines('a2.product', 1), tests.id('offline_1')),
                'the first offline sale of the last unit is taken');
select lives_ok(format($$select public.checkout_sale(%L, %L, 'Credit', %L, p_customer_name => 'Ada', p_customer_phone => '0803 1',
                                                     p_sale_id => %L, p_recorded_offline => true)$$,
                       tests.id('biz_a'), tests.id('a2'), pg_temp.lines('a2.product', 1), tests.id('offline_2')),
                'the second offline sale of the same unit is taken too');
reset role;
select is(pg_temp.stock('a2.product'), -1, 'the stock goes below zero');
select is((select count(*)::integer from public.sales where id in (tests.id('offline_1'), tests.id('offline_2'))
             and recorded_offline), 2, 'both are stored as recorded offline');

select tests.sign_in(tests.id('manager'));
select is((select count(*)::integer from public.sold_beyond_stock(tests.id('biz_a'))), 0,
          'a manager of another branch sees none of it');
reset role;
select tests.sign_in(tests.id('owner'));
select results_eq($$select sale_id, short_by, quantity from public.sold_beyond_stock(tests.id('biz_a')) order by short_by$$,
                  format($$values (%L::uuid, 0, -1), (%L::uuid, 1, -1)$$, tests.id('offline_1'), tests.id('offline_2')),
                  'the owner sees both lines of the product below zero, with how many each was short');
-- Stock may not be lowered below zero any other way, but may be received while it is.
select throws_ok(format($$select public.adjust_product_stock(%L, -1, null)$$, tests.id('a2.product')),
                 'P0001', 'insufficient stock', 'lowering stock further is refused');
select is(public.adjust_product_stock(tests.id('a2.product'), 5, null), 4, 'receiving stock below zero is allowed');
select is((select count(*)::integer from public.sold_beyond_stock(tests.id('biz_a'))), 0,
          'received stock clears the list');
reset role;
select throws_ok($$update public.products set quantity = -3 where id = tests.id('a1.product')$$,
                 '23514', null, 'a direct write cannot put stock below zero');

-- A customer new on the till ------------------------------------------------------------------
select tests.remember('till_customer', gen_random_uuid());
select tests.remember('credit_1', gen_random_uuid());
select tests.remember('credit_2', gen_random_uuid());
select tests.sign_in(tests.id('cashier'));
select public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Credit', pg_temp.lines('a1.product', 1),
                            p_customer_name => 'Wanjiku', p_customer_phone => '0722 555 000',
                            p_sale_id => tests.id('credit_1'), p_recorded_offline => true,
                            p_new_customer_id => tests.id('till_customer'));
select public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Credit', pg_temp.lines('a1.product', 1),
                            p_customer_name => 'Wanjiku', p_customer_phone => '0722 555 000',
                            p_sale_id => tests.id('credit_1'), p_recorded_offline => true,
                            p_new_customer_id => tests.id('till_customer'));
-- Another till made the same customer while offline, with an id of its own.
select public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Credit', pg_temp.lines('a1.product', 1),
                            p_customer_name => 'Wanjiku W.', p_customer_phone => '0722555000',
                            p_sale_id => tests.id('credit_2'), p_recorded_offline => true,
                            p_new_customer_id => gen_random_uuid());
reset role;
select is((select id from public.customers where branch_id = tests.id('a1') and phone = '0722 555 000'),
          tests.id('till_customer'), 'a customer new on the till is added with the till''s id');
select is((select count(*)::integer from public.customers where branch_id = tests.id('a1') and name like 'Wanjiku%'),
          1, 'sent twice, and made again on another till, it is still one customer');
select is((select count(distinct customer_id)::integer from public.sales
           where id in (tests.id('credit_1'), tests.id('credit_2'))), 1,
          'both credit sales are that customer''s');

-- On a seller's behalf -------------------------------------------------------------------------
select tests.sign_in(tests.id('cashier'));
select throws_ok(format($$select public.checkout_sale(%L, %L, 'Cash', %L, p_seller_id => %L)$$,
                        tests.id('biz_a'), tests.id('a1'), pg_temp.lines('a1.product', 1), tests.id('manager')),
                 '42501', 'not allowed', 'a cashier cannot send a sale as someone else''s');
reset role;
select tests.sign_in(tests.id('manager'));
select is(public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Cash', pg_temp.lines('a1.product', 1),
                               p_sale_id => tests.id('behalf'), p_seller_id => tests.id('cashier'),
                               p_recorded_offline => true),
          tests.id('behalf'), 'a manager sends a cashier''s waiting sale');
select throws_ok(format($$select public.checkout_sale(%L, %L, 'Cash', %L, p_seller_id => %L)$$,
                        tests.id('biz_a'), tests.id('a1'), pg_temp.lines('a1.product', 1), tests.id('inactive')),
                 '42501', 'seller is not an active member of this branch',
                 'nor for someone who no longer works there');
reset role;
select results_eq($$select s.cashier_id, (select count(*)::integer from public.audit_logs a
                                         where a.action = 'Sale uploaded on behalf'
                                           and a.actor_user_id = tests.id('manager')
                                           and a.details like 'Sale ' || s.id::text || '%')
                   from public.sales s where s.id = tests.id('behalf')$$,
                  format($$values (%L::uuid, 1)$$, tests.id('cashier')),
                  'the sale is the cashier''s, and the upload is in the audit trail');

select * from finish();
rollback;
