-- Shifts: expected cash over a table of cases (cash, transfer and credit sales, returns refunded in
-- cash or not, pay-ins and pay-outs, a pay-out as an expense), who may open, move and close, the
-- note a difference needs, repeats by till-made ids, and a shift whose sales arrive out of order
-- (before it opened on the backend, after it closed).
begin;
select plan(34);
select tests.seed();

-- One manager per case, so each case has its own shift on branch a1 (products sell at 10).
create temp table cases (
    no integer primary key, name text, opening_float double precision,
    cash_units integer, transfer_units integer, credit_units integer,
    cash_back_units integer, transfer_back_units integer, credit_back_units integer,
    pay_in double precision, pay_out double precision, out_as_expense boolean,
    counted double precision, expected double precision);
insert into cases values
    (1, 'cash sales add to the float',                 100, 3, 0, 0, 0, 0, 0,  0,  0, false, 130, 130),
    (2, 'transfer and credit sales move no cash',       50, 1, 2, 2, 0, 0, 0,  0,  0, false,  60,  60),
    (3, 'a cash refund comes out of the drawer',       100, 3, 0, 0, 1, 0, 0,  0,  0, false, 115, 120),
    (4, 'a refund by transfer leaves the drawer alone', 100, 3, 0, 0, 0, 1, 0,  0,  0, false, 130, 130),
    (5, 'pay-ins add, pay-outs take away',             100, 2, 0, 0, 0, 0, 0, 50, 30, false, 150, 140),
    (6, 'a pay-out recorded as an expense counts once',  0, 5, 0, 0, 0, 0, 0,  0, 20, true,   30,  30),
    (7, 'a credit sale taken back pays no cash',        20, 0, 0, 3, 0, 0, 1,  0,  0, false,  20,  20);
select tests.add_member('case_' || c.no, tests.id('biz_a'), tests.id('a1'), 'manager', true) from cases c;

create function pg_temp.units(p_units integer) returns jsonb
    language sql
as $$
    select jsonb_build_array(jsonb_build_object('product_id', tests.id('a1.product'), 'quantity', p_units))
$$;
create function pg_temp.back(p_sale uuid, p_units integer) returns jsonb
    language sql
as $$
    select jsonb_build_array(jsonb_build_object(
        'sale_item_id', (select i.id from public.sale_items i where i.sale_id = p_sale limit 1),
        'quantity', p_units))
$$;

-- Runs one case as its manager and answers the closed shift's figures.
create function pg_temp.run_case(c cases) returns text
    language plpgsql
as $$
declare
    v_shift uuid;
    v_sale uuid;
    v_row public.shifts%rowtype;
begin
    perform tests.sign_in(tests.id('case_' || c.no));
    v_shift := public.open_shift(tests.id('biz_a'), tests.id('a1'), c.opening_float);
    if c.cash_units > 0 then
        v_sale := public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Cash', pg_temp.units(c.cash_units));
        if c.cash_back_units > 0 then
            perform public.return_sale_items(v_sale, pg_temp.back(v_sale, c.cash_back_units), 'Cash', 'Faulty');
        end if;
        if c.transfer_back_units > 0 then
            perform public.return_sale_items(v_sale, pg_temp.back(v_sale, c.transfer_back_units),
                                             'Bank Transfer', 'Faulty');
        end if;
    end if;
    if c.transfer_units > 0 then
        perform public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Bank Transfer', pg_temp.units(c.transfer_units));
    end if;
    if c.credit_units > 0 then
        v_sale := public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Credit', pg_temp.units(c.credit_units),
                                       p_customer_name => 'Ada ' || c.no);
        if c.credit_back_units > 0 then
            perform public.return_sale_items(v_sale, pg_temp.back(v_sale, c.credit_back_units), 'Cash', 'Faulty');
        end if;
    end if;
    if c.pay_in > 0 then
        perform public.record_cash_move(v_shift, 'in', c.pay_in, 'Change from the bank');
    end if;
    if c.pay_out > 0 then
        perform public.record_cash_move(v_shift, 'out', c.pay_out, 'Porter', c.out_as_expense);
    end if;
    v_row := public.close_shift(v_shift, c.counted, 'Counted twice');
    return format('expected %s, difference %s', v_row.expected_cash, v_row.difference);
end
$$;
grant execute on function pg_temp.units(integer), pg_temp.back(uuid, integer), pg_temp.run_case(cases)
    to authenticated;

select is(pg_temp.run_case(c), format('expected %s, difference %s', c.expected, c.counted - c.expected), c.name)
from cases c order by c.no;
reset role;

select is((select count(*)::integer from public.expenses e
           join public.shift_cash_moves m on m.expense_id = e.id
           where e.title = 'Porter' and e.amount = 20 and m.kind = 'out'),
          1, 'the pay-out recorded as an expense is one expense, linked to its move');
select is((select count(*)::integer from public.sales s join public.shifts sh on sh.id = s.shift_id
           where sh.user_id = tests.id('case_2')),
          3, 'every sale of a shift records it');
select is((select count(*)::integer from public.sale_returns r join public.shifts sh on sh.id = r.shift_id
           where sh.user_id = tests.id('case_3')),
          1, 'a return records the shift of whoever took the items back');

-- Who may open, move and close.
select tests.sign_in(tests.id('stock_manager'));
select throws_ok(format($$select public.open_shift(%L, %L, 10)$$, tests.id('biz_a'), tests.id('a1')),
                 '42501', 'not allowed', 'a stock manager opens no shift');
reset role;
select tests.sign_in(tests.id('owner_b'));
select throws_ok(format($$select public.open_shift(%L, %L, 10)$$, tests.id('biz_a'), tests.id('a1')),
                 '42501', 'not allowed', 'nobody opens a shift in another business');
reset role;
select tests.sign_in(tests.id('cashier'));
select tests.remember('c.shift', public.open_shift(tests.id('biz_a'), tests.id('a1'), 25,
                                                   'aaaaaaaa-0000-4000-8000-000000000001'));
select is(public.open_shift(tests.id('biz_a'), tests.id('a1'), 25, 'aaaaaaaa-0000-4000-8000-000000000001'),
          tests.id('c.shift'), 'opening again with the till''s id answers the same shift');
select throws_ok(format($$select public.open_shift(%L, %L, 25)$$, tests.id('biz_a'), tests.id('a1')),
                 'P0001', 'a shift is already open', 'one open shift per user and branch');
select throws_ok(format($$select public.open_shift(%L, %L, -1)$$, tests.id('biz_a'), tests.id('a1')),
                 '22023', 'opening float must be a number of at least 0', 'a float is never negative');
select tests.remember('c.sale', public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Cash',
                                                     pg_temp.units(4)));
select is(public.record_cash_move(tests.id('c.shift'), 'out', 5, 'Porter', false,
                                  'bbbbbbbb-0000-4000-8000-000000000001'),
          'bbbbbbbb-0000-4000-8000-000000000001'::uuid, 'a cashier pays out of their own shift');
select is(public.record_cash_move(tests.id('c.shift'), 'out', 5, 'Porter', false,
                                  'bbbbbbbb-0000-4000-8000-000000000001'),
          'bbbbbbbb-0000-4000-8000-000000000001'::uuid, 'a repeated pay-out answers its id');
select throws_ok(format($$select public.record_cash_move(%L, 'out', 7, 'Porter', false, 'bbbbbbbb-0000-4000-8000-000000000001')$$,
                        tests.id('c.shift')),
                 '23505', 'cash move id already used', 'a move id names one move');
select throws_ok(format($$select public.record_cash_move(%L, 'in', 5, '  ')$$, tests.id('c.shift')),
                 '22023', 'a cash move needs a reason', 'a move needs a reason');
select throws_ok(format($$select public.record_cash_move(%L, 'in', 5, 'Change', true)$$, tests.id('c.shift')),
                 '22023', 'only a pay-out can be an expense', 'a pay-in is no expense');
select is((select count(*)::integer from public.shift_cash_moves m where m.shift_id = tests.id('c.shift')),
          1, 'the repeat added nothing');
reset role;
select tests.sign_in(tests.id('cashier_a2'));
select throws_ok(format($$select public.record_cash_move(%L, 'in', 5, 'Change')$$, tests.id('c.shift')),
                 'P0001', 'shift not found', 'a cashier of another branch does not find the shift');
reset role;
select tests.sign_in(tests.id('accountant'));
select throws_ok(format($$select public.close_shift(%L, 45, 'x')$$, tests.id('c.shift')),
                 '42501', 'not allowed', 'an accountant closes no one''s shift');
reset role;
select is(tests.query_as(tests.id('cashier'), format($$select expected_cash::text from public.shift_cash(%L)$$,
                                                    tests.id('c.shift'))),
          '60', 'the X figures while open: float 25 + cash sale 40 - pay-out 5');
select tests.sign_in(tests.id('cashier'));
select throws_ok(format($$select public.close_shift(%L, 58, '  ', null, 60)$$, tests.id('c.shift')),
                 '22023', 'a difference needs a note', 'a difference needs a note');
reset role;
select tests.sign_in(tests.id('manager'));
select is((public.close_shift(tests.id('c.shift'), 58, 'Two short')).difference, -2::double precision,
          'a manager closes a cashier''s shift; the difference is counted - expected');
select is((public.close_shift(tests.id('c.shift'), 58, 'again')).note, 'Two short',
          'closing again with the same count answers the shift unchanged');
select throws_ok(format($$select public.close_shift(%L, 60, 'x')$$, tests.id('c.shift')),
                 'P0001', 'shift is already closed', 'a closed shift keeps its count');
reset role;

-- A till that was offline: its shift opened at 08:00 and closed at 12:00 (till time), with a
-- sale at 09:00 sent before the shift and one at 11:00 sent after it was closed, and a pay-out
-- at 10:00. The till expected 100 + 10 + 20 - 5; the backend ends up with the same.
select tests.sign_in(tests.id('cashier_a2'));
select tests.remember('o.early', public.checkout_sale(tests.id('biz_a'), tests.id('a2'), 'Cash',
    jsonb_build_array(jsonb_build_object('product_id', tests.id('a2.product'), 'quantity', 1)),
    p_sale_id => 'cccccccc-0000-4000-8000-000000000001', p_sold_at => date_trunc('day', now()) - interval '15 hours',
    p_recorded_offline => true));
select is((select shift_id from public.sales where id = tests.id('o.early')), null,
          'a sale sent before its shift has none yet');
select tests.remember('o.shift', public.open_shift(tests.id('biz_a'), tests.id('a2'), 100,
    'cccccccc-0000-4000-8000-0000000000aa', date_trunc('day', now()) - interval '16 hours', true));
select is((select shift_id from public.sales where id = tests.id('o.early')), tests.id('o.shift'),
          'the shift claims the sale of its time when it arrives');
select public.record_cash_move(tests.id('o.shift'), 'out', 5, 'Porter', false, null,
                               date_trunc('day', now()) - interval '14 hours');
select is((public.close_shift(tests.id('o.shift'), 125, '', date_trunc('day', now()) - interval '12 hours',
                              125, true)).expected_cash,
          105::double precision, 'closed with what the backend knew then');
select public.checkout_sale(tests.id('biz_a'), tests.id('a2'), 'Cash',
    jsonb_build_array(jsonb_build_object('product_id', tests.id('a2.product'), 'quantity', 2)),
    p_sale_id => 'cccccccc-0000-4000-8000-000000000002', p_sold_at => date_trunc('day', now()) - interval '13 hours',
    p_recorded_offline => true);
set constraints all immediate;
select results_eq(
    format($$select expected_cash, till_expected_cash, counted_cash, difference, recorded_offline
             from public.shifts where id = %L$$, tests.id('o.shift')),
    $$values (125::double precision, 125::double precision, 125::double precision, 0::double precision, true)$$,
    'a late sale of a closed shift recomputes it; the till''s figure stays beside the backend''s');
reset role;

-- Reading: the cashier sees their own shifts only; another branch's manager sees none of a1's.
select is(tests.query_as(tests.id('cashier'), 'select count(*)::text from public.shifts'), '2',
          'a cashier reads their own shift only');
select is(tests.query_as(tests.id('manager'),
                         format($$select count(*)::text from public.shifts where branch_id = %L$$, tests.id('a2'))),
          '0', 'a manager reads no other branch''s shifts');

select * from finish();
rollback;
