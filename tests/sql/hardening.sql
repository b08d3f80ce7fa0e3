-- Limits the schema keeps whoever writes: money and prices finite and in range, texts bounded,
-- repayments of at least 0.01, procedures that check their inputs, and the owner's business made
-- only once the address is confirmed.
begin;
select tests.seed();

-- Runs one statement (as the test's superuser, so that only the constraints can refuse it) and
-- undoes it. 'ok' or 'error=SQLSTATE'.
create function pg_temp.outcome(p_sql text) returns text
    language plpgsql
as $$
begin
    begin
        execute p_sql;
        raise exception using errcode = 'LT000';
    exception
        when sqlstate 'LT000' then
            return 'ok';
        when others then
            return 'error=' || sqlstate;
    end;
end
$$;

create temp table cases (description text, stmt text, expected text);
insert into cases
select format('products.%s = %s', c.col, v.val), format('update public.products set %I = %s where id = %L',
              c.col, v.val, tests.id('a1.product')), v.expected
from (values ('cost_price'), ('selling_price')) as c(col)
cross join (values ($$'NaN'$$, 'error=23514'), ($$'Infinity'$$, 'error=23514'), ($$'-Infinity'$$, 'error=23514'),
                   ('1e308', 'error=23514'), ('-1e308', 'error=23514'), ('-0.01', 'error=23514'),
                   ('1e12 + 1', 'error=23514'), ('0', 'ok'), ('1e12', 'ok'), ('2499.99', 'ok')) as v(val, expected);

insert into cases values
('expenses.amount = NaN', format($$update public.expenses set amount = 'NaN' where id = %L$$, tests.id('a1.expense')), 'error=23514'),
('expenses.amount = 1e308', format($$update public.expenses set amount = 1e308 where id = %L$$, tests.id('a1.expense')), 'error=23514'),
('expenses.amount = 35.5', format($$update public.expenses set amount = 35.5 where id = %L$$, tests.id('a1.expense')), 'ok'),
('purchases.unit_cost = Infinity', format($$update public.purchases set unit_cost = 'Infinity' where id = %L$$, tests.id('a1.purchase')), 'error=23514'),
('sale_items.unit_price = NaN', format($$update public.sale_items set unit_price = 'NaN' where id = %L$$, tests.id('a1.sale_item')), 'error=23514'),
('credit_payments.amount = 1e-320', format($$update public.credit_payments set amount = 1e-320 where id = %L$$, tests.id('a1.credit_payment')), 'error=23514'),
('credit_payments.amount = 0.009', format($$update public.credit_payments set amount = 0.009 where id = %L$$, tests.id('a1.credit_payment')), 'error=23514'),
('credit_payments.amount = 0.01', format($$update public.credit_payments set amount = 0.01 where id = %L$$, tests.id('a1.credit_payment')), 'ok'),
('a customer name of 201 characters', format($$update public.customers set name = repeat('n', 201) where id = %L$$, tests.id('a1.customer')), 'error=23514'),
('a customer name of 200 characters', format($$update public.customers set name = repeat('n', 200) where id = %L$$, tests.id('a1.customer')), 'ok'),
('a business name of 800 kB', format($$update public.businesses set name = repeat('n', 800000) where id = %L$$, tests.id('biz_a')), 'error=23514'),
('a product barcode of 101 characters', format($$update public.products set barcode = repeat('1', 101) where id = %L$$, tests.id('a1.product')), 'error=23514'),
('an audit entry of 2001 characters', format($$update public.audit_logs set details = repeat('d', 2001) where id = %L$$, tests.id('a1.audit')), 'error=23514'),
('a branch address of 500 characters', format($$update public.branches set address = repeat('a', 500) where id = %L$$, tests.id('a1')), 'ok'),
('a profile phone of 51 characters', format($$update public.profiles set phone = repeat('0', 51) where user_id = %L$$, tests.id('cashier')), 'error=23514');

select plan((select count(*)::integer from cases) + 15);
select is(pg_temp.outcome(c.stmt), c.expected, c.description) from cases c order by c.description;

-- Every money and price column has a range check, so that a column added later is not forgotten.
select is_empty(
    $$select c.table_name || '.' || c.column_name
      from information_schema.columns c
      where c.table_schema = 'public' and c.data_type = 'double precision'
        and not exists (select 1 from pg_catalog.pg_constraint k
                        where k.conrelid = format('public.%I', c.table_name)::regclass and k.contype = 'c'
                          and pg_catalog.pg_get_constraintdef(k.oid) like '%' || c.column_name || '%<=%')$$,
    'every double precision column of the public tables has an upper bound');


-- Procedures check their inputs.
select tests.sign_in(tests.id('owner'));
select throws_ok(format($$select public.record_credit_payment(%L, 1e-320, 'Cash', '')$$, tests.id('a1.sale')),
                 '22023', 'payment amount must be at least 0.01', 'a repayment below 0.01 is refused');
select throws_ok(format($$select public.record_credit_payment(%L, 1e308, 'Cash', '')$$, tests.id('a1.sale')),
                 '22023', 'payment amount is too large (at most 1000000000000)', 'a repayment of 1e308 is refused');
select throws_ok(format($$select public.record_credit_payment(%L, 'NaN', 'Cash', '')$$, tests.id('a1.sale')),
                 '22023', 'payment amount must be greater than zero', 'a repayment that is not a number is refused');
select throws_ok(format($$select public.record_credit_payment(%L, 0.01, 'Cash', repeat('n', 1001))$$, tests.id('a1.sale')),
                 '22001', 'note is too long (at most 1000 characters)', 'a repayment note over 1000 characters is refused');
select lives_ok(format($$select public.record_credit_payment(%L, 0.01, 'Cash', '')$$, tests.id('a1.sale')),
                'a repayment of 0.01 is taken');
select throws_ok(format($$select public.adjust_product_stock(%L, 1, 'NaN')$$, tests.id('a1.product')),
                 '22023', 'cost price must be a number from 0 to 1000000000000', 'a stock receipt at a cost of NaN is refused');
select throws_ok(format($$select public.adjust_product_stock(%L, 1, '-Infinity')$$, tests.id('a1.product')),
                 '22023', 'cost price must be a number from 0 to 1000000000000', 'a stock receipt at a cost of -Infinity is refused');
select lives_ok(format($$select public.adjust_product_stock(%L, 1, null)$$, tests.id('a1.product')),
                'a stock receipt without a cost keeps the price');
reset role;

-- An owner's sign-up makes the business only when the address is confirmed.
insert into auth.users (email, encrypted_password, raw_user_meta_data)
values ('pending_owner@example.test', 'x', tests.owner_meta('Pending Shop', 'Front'))
returning tests.remember('pending_owner', id);
select is((select full_name from public.profiles where user_id = tests.id('pending_owner')), 'Owner of Pending Shop',
          'an unconfirmed sign-up gets its profile');
select is_empty(format($$select 1 from public.businesses where owner_user_id = %L
                         union all select 1 from public.business_members where user_id = %L$$,
                       tests.id('pending_owner'), tests.id('pending_owner')),
                'an unconfirmed sign-up holds no business and no membership');

-- A later sign-up for the same address replaces the data; the profile follows.
update auth.users
set raw_user_meta_data = tests.owner_meta('Rightful Shop', repeat('b', 300))
                         || jsonb_build_object('full_name', ' Rightful Owner ', 'business_address', repeat('a', 5000))
where id = tests.id('pending_owner');
select is((select full_name from public.profiles where user_id = tests.id('pending_owner')), 'Rightful Owner',
          'the profile follows the newer sign-up data while unconfirmed');

update auth.users set email_confirmed_at = now() where id = tests.id('pending_owner');
select results_eq(
    format($$select b.name, char_length(br.name), char_length(b.address), m.role
             from public.businesses b
             join public.branches br on br.business_id = b.id
             join public.business_members m on m.business_id = b.id and m.user_id = b.owner_user_id
             where b.owner_user_id = %L$$, tests.id('pending_owner')),
    $$values ('Rightful Shop', 200, 500, 'owner')$$,
    'confirming the address makes the business from the newest data, texts cut to their limits');

update auth.users set raw_user_meta_data = raw_user_meta_data || '{"business_name": "Other"}'::jsonb,
                      email_confirmed_at = now()
where id = tests.id('pending_owner');
select results_eq(
    format($$select count(*)::integer, min(name) from public.businesses where owner_user_id = %L$$, tests.id('pending_owner')),
    $$values (1, 'Rightful Shop')$$,
    'a confirmed account''s later changes make no second business');

-- An employee's confirmation makes nothing but the profile it already had.
select tests.create_user('confirmed_employee', tests.employee_meta('Femi'));
select is_empty(format($$select 1 from public.businesses where owner_user_id = %L$$, tests.id('confirmed_employee')),
                'an employee account never gets a business');

select * from finish();
rollback;
