-- The assistant on shifts: the expected cash in the asker's drawer, and the till differences of a
-- period as each role may see them; other questions still reach the composer.
begin;
select plan(8);
select tests.seed();

create function pg_temp.ask(p_user text, p_question text) returns text
    language sql
as $$
    select tests.query_as(tests.id(p_user),
        format($q$select public.assistant_answer(%L, '[]', 0, %L, 'NGN', '₦') ->> 'answer'$q$,
               p_question, tests.id('a1')))
$$;

select is(private.assistant_shift_question(q), kind, q)
from (values ('What is the expected cash in my drawer?', 'expected_cash'),
             ('What were the till differences this week?', 'differences'),
             ('How much did I sell today?', null)) as t(q, kind);

select matches(pg_temp.ask('cashier', 'What is the expected cash in my drawer?'), '^You have no open shift',
               'without an open shift the cashier is told to open one');

-- The cashier opens with 200, sells 3 units in cash (30) and pays out 10.
select tests.sign_in(tests.id('cashier'));
select tests.remember('s', public.open_shift(tests.id('biz_a'), tests.id('a1'), 200));
select public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Cash',
                            jsonb_build_array(jsonb_build_object('product_id', tests.id('a1.product'), 'quantity', 3)));
select public.record_cash_move(tests.id('s'), 'out', 10, 'Porter');
reset role;
select matches(pg_temp.ask('cashier', 'What is the expected cash in my drawer?'),
               'Expected cash in the drawer: ₦220 \(float ₦200 \+ cash sales ₦30 - cash refunds ₦0 \+ pay-ins ₦0 - pay-outs ₦10\)',
               'the expected cash of the asker''s open shift, with how it adds up');

select tests.sign_in(tests.id('cashier'));
select public.close_shift(tests.id('s'), 215, 'Five short');
reset role;
select matches(pg_temp.ask('manager', 'What were the till differences this week?'),
               '1 of [0-9]+ shifts? closed with a difference, -₦5 in all\.\n- .*counted ₦215, expected ₦220, difference -₦5 \(Five short\)',
               'the manager hears the branch''s differences with their notes');
select matches(pg_temp.ask('accountant', 'What were the till differences this week?'), '^No shifts were closed',
               'an accountant reads no shifts');
select matches(pg_temp.ask('manager', 'How much did I sell today?'), 'sales|sold|Sales',
               'other questions still reach the composer');

select * from finish();
rollback;
