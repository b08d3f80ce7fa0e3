-- Receipt numbers: per branch, consecutive, no gap after a refused or rolled-back checkout, fixed
-- once given, and the migration's numbering of older sales in their time order (applied again
-- here, twice, over sales stored without a number).
begin;
select plan(12);
select tests.seed();

create function pg_temp.one(p_product text, p_quantity integer) returns jsonb
    language sql
as $$
    select jsonb_build_array(jsonb_build_object('product_id', tests.id(p_product), 'quantity', p_quantity))
$$;
grant execute on function pg_temp.one(text, integer) to authenticated;

create function pg_temp.numbers(p_branch text) returns text
    language sql
as $$
    select string_agg(s.receipt_no::text, ',' order by s.receipt_no)
    from public.sales s where s.branch_id = tests.id(p_branch)
$$;

select is(pg_temp.numbers('a1') || ' ' || pg_temp.numbers('a2') || ' ' || pg_temp.numbers('b1'),
          '1 1 1', 'every branch numbers its own sales from 1');

select tests.sign_in(tests.id('cashier'));
select tests.remember('s2', public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Cash',
                                                 pg_temp.one('a1.product', 1)));
select throws_ok(
    format($$select public.checkout_sale(%L, %L, 'Cash', %L)$$, tests.id('biz_a'), tests.id('a1'),
           pg_temp.one('a1.product', 100000)),
    'P0001', 'insufficient stock', 'a refused checkout');
-- A checkout that succeeded and was then rolled back with its transaction.
savepoint undone;
select public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Cash', pg_temp.one('a1.product', 1));
rollback to savepoint undone;
select tests.remember('s3', public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Card / POS',
                                                 pg_temp.one('a1.product', 1)));
select is((select string_agg(s.receipt_no::text, ',' order by s.receipt_no) from public.sales s
           where s.branch_id = tests.id('a1')),
          '1,2,3', 'the cashier reads consecutive numbers: no gap after a refused or rolled-back checkout');
reset role;

select tests.sign_in(tests.id('cashier_a2'));
select public.checkout_sale(tests.id('biz_a'), tests.id('a2'), 'Cash', pg_temp.one('a2.product', 1));
reset role;
select is(pg_temp.numbers('a2') || ' ' || pg_temp.numbers('a1'), '1,2 1,2,3',
          'another branch of the business counts on its own');

select index_is_unique('public', 'sales', 'sales_branch_receipt_no_idx',
                       'two sales of a branch never share a number');

update public.sales set receipt_no = 99, payment_method = 'Bank Transfer' where id = tests.id('s2');
select is((select receipt_no from public.sales where id = tests.id('s2')), 2::bigint,
          'a given number never changes');

select tests.sign_in(tests.id('cashier'));
select throws_ok('select * from private.receipt_counters', '42501', null,
                 'the counters are out of reach of request roles');
select throws_ok(format($$update public.sales set receipt_no = 7 where id = %L$$, tests.id('s3')),
                 '42501', null, 'a member cannot renumber a sale');
reset role;

-- The migration over sales stored before it: a branch with numbered sales and newer ones
-- without, stored out of time order, and a branch with none numbered and no counter.
alter table public.sales disable trigger assign_receipt_no;
alter table public.sales alter column receipt_no drop not null;
insert into public.sales (business_id, branch_id, payment_method, created_at)
select tests.id('biz_a'), tests.id(v.branch), v.method, now() + v.after
from (values ('a1', 'late', interval '3 hours'), ('a1', 'early', interval '1 hour'),
             ('a1', 'middle', interval '2 hours'),
             ('a_empty', 'second', interval '2 minutes'), ('a_empty', 'first', interval '1 minute'))
     as v(branch, method, after);
delete from private.receipt_counters where branch_id = tests.id('a_empty');

\ir ../../supabase/migrations/20250601091200_receipt_numbers.sql

select is((select string_agg(s.payment_method || '=' || s.receipt_no, ',' order by s.receipt_no)
           from public.sales s where s.branch_id = tests.id('a1') and s.receipt_no > 3),
          'early=4,middle=5,late=6', 'older sales are numbered after the branch''s last number, in time order');
select is(pg_temp.numbers('a_empty'), '1,2', 'a branch without numbers starts from 1 in time order');

\ir ../../supabase/migrations/20250601091200_receipt_numbers.sql

select is(pg_temp.numbers('a1') || ' ' || pg_temp.numbers('a_empty'), '1,2,3,4,5,6 1,2',
          'applied again, the migration changes no number');

select tests.sign_in(tests.id('manager'));
select tests.remember('after', public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Cash',
                                                    pg_temp.one('a1.product', 1)));
reset role;
select is((select receipt_no from public.sales where id = tests.id('after')), 7::bigint,
          'the next checkout continues after the numbered older sales');

select * from finish();
rollback;
