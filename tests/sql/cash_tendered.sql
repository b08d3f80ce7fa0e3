-- The cash handed over for a cash sale: stored with the sale through checkout_sale, kept the same
-- when the till sends the sale again (and refused when the repeat says another amount), refused
-- for other payment methods and outside its range; a call without it stores none.
begin;
select plan(9);
select tests.seed();

create function pg_temp.lines(p_product text, p_quantity integer) returns jsonb
    language sql
as $$
    select jsonb_build_array(jsonb_build_object('product_id', tests.id(p_product), 'quantity', p_quantity))
$$;
grant execute on function pg_temp.lines(text, integer) to authenticated;

select tests.remember('tendered', gen_random_uuid());

select tests.sign_in(tests.id('cashier'));
select is(public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Cash', pg_temp.lines('a1.product', 1),
                               p_sale_id => tests.id('tendered'), p_cash_received => 5000.5),
          tests.id('tendered'), 'a cash sale is stored with the cash received');
select is(public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Cash', pg_temp.lines('a1.product', 1),
                               p_sale_id => tests.id('tendered'), p_cash_received => 5000.5),
          tests.id('tendered'), 'sent again with the same amount: the same sale');
select throws_ok(format($$select public.checkout_sale(%L, %L, 'Cash', %L, p_sale_id => %L, p_cash_received => 6000)$$,
                        tests.id('biz_a'), tests.id('a1'), pg_temp.lines('a1.product', 1), tests.id('tendered')),
                 '23505', 'sale id already used', 'the same id with another amount received is refused');
select throws_ok(format($$select public.checkout_sale(%L, %L, 'Card / POS', %L, p_cash_received => 100)$$,
                        tests.id('biz_a'), tests.id('a1'), pg_temp.lines('a1.product', 1)),
                 '22023', 'cash received is only for cash sales', 'cash received with a card sale is refused');
select throws_ok(format($$select public.checkout_sale(%L, %L, 'Cash', %L, p_cash_received => %s)$$,
                        tests.id('biz_a'), tests.id('a1'), pg_temp.lines('a1.product', 1), v.amount),
                 '22023', 'cash received must be a number from 0 to 1000000000000',
                 'cash received of ' || v.amount || ' is refused')
from (values ('-1'), ('1e13')) as v(amount);
-- The call the till made before it knew of the cash received, positional as seed data calls it.
select isnt(public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Cash', pg_temp.lines('a1.product', 1),
                                 null, null, null),
            null, 'a call with only the earlier parameters still records a sale');
reset role;

select is((select cash_received from public.sales where id = tests.id('tendered')), 5000.5::double precision,
          'the sale keeps the amount received');
select is((select count(*)::integer from public.sales
           where business_id = tests.id('biz_a') and cash_received is not null), 1,
          'no other sale carries an amount received');

select * from finish();
rollback;
