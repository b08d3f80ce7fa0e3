-- The new-user trigger (owner and employee sign-up data) and business deletion.
begin;
select plan(21);
select tests.seed();

-- Owner sign-up: profile, business, first branch, owner membership.
select tests.create_user('new_owner', jsonb_build_object(
    'account_type', 'owner', 'full_name', 'Ada Obi', 'business_name', 'Ada Stores',
    'business_type', 'Pharmacy', 'business_address', '4 Allen Avenue', 'branch_name', 'Ikeja',
    'currency_code', 'GHS', 'currency_symbol', '₵'));

select results_eq(
    $$select full_name, email, phone from public.profiles where user_id = tests.id('new_owner')$$,
    $$values ('Ada Obi', 'new_owner@example.test', '')$$,
    'an owner''s profile carries the name and e-mail');
select results_eq(
    $$select name, business_type, address, currency_code, currency_symbol, auto_lock_minutes
      from public.businesses where owner_user_id = tests.id('new_owner')$$,
    $$values ('Ada Stores', 'Pharmacy', '4 Allen Avenue', 'GHS', '₵', 10)$$,
    'the business is created from the sign-up data');
select results_eq(
    $$select br.name from public.branches br
      join public.businesses b on b.id = br.business_id
      where b.owner_user_id = tests.id('new_owner')$$,
    $$values ('Ikeja')$$,
    'its first branch has the given name');
select results_eq(
    $$select m.role, m.active, m.branch_id is null, m.login_count from public.business_members m
      join public.businesses b on b.id = m.business_id
      where b.owner_user_id = tests.id('new_owner') and m.user_id = tests.id('new_owner')$$,
    $$values ('owner', true, true, 0)$$,
    'the owner is an active member with role owner');

-- The first workspace load as the new owner finds everything.
select tests.sign_in(tests.id('new_owner'));
select is((select count(*)::integer from public.businesses), 1, 'the new owner sees their business');
select is((select name from public.branches), 'Ikeja', 'the new owner sees the first branch');
select is((select full_name from public.profiles where user_id = tests.id('new_owner')), 'Ada Obi',
          'the new owner reads their profile');
reset role;

-- An empty branch name and missing currency.
select tests.create_user('bare_owner', '{"account_type": "owner", "full_name": " Bo ", "business_name": " Bo Shop ", "branch_name": "  "}');
select results_eq(
    $$select b.name, br.name, b.currency_code is null, b.currency_symbol is null
      from public.businesses b join public.branches br on br.business_id = b.id
      where b.owner_user_id = tests.id('bare_owner')$$,
    $$values ('Bo Shop', 'Main Branch', true, true)$$,
    'a blank branch name becomes Main Branch; texts are trimmed; no currency stays empty');
select is((select full_name from public.profiles where user_id = tests.id('bare_owner')), 'Bo',
          'the owner''s name is trimmed');

-- Employee account: profile with name and phone, nothing else.
select tests.create_user('new_employee', jsonb_build_object(
    'account_type', 'employee', 'full_name', 'Chidi', 'phone', ' 0803 555 0101 ', 'business_id', tests.id('biz_a')));
select results_eq(
    $$select full_name, phone, email from public.profiles where user_id = tests.id('new_employee')$$,
    $$values ('Chidi', '0803 555 0101', 'new_employee@example.test')$$,
    'an employee''s profile carries the name and phone');
select is_empty(
    $$select 1 from public.businesses where owner_user_id = tests.id('new_employee')
      union all select 1 from public.business_members where user_id = tests.id('new_employee')$$,
    'an employee sign-up creates no business and no membership');

-- The owner then adds the membership, and the employee sees the business.
select tests.sign_in(tests.id('owner'));
select lives_ok(
    format($$insert into public.business_members (business_id, user_id, branch_id, role, active)
             values (%L, %L, %L, 'cashier', true)$$,
           tests.id('biz_a'), tests.id('new_employee'), tests.id('a1')),
    'the owner adds the new employee to a branch');
select tests.sign_in(tests.id('new_employee'));
select is((select name from public.businesses), 'Alpha', 'the employee now sees the business');
reset role;

-- Sign-up data that is not an object, or no account type at all: only a profile.
select tests.create_user('odd', '"just text"'::jsonb);
select tests.create_user('no_data', null);
select is((select count(*)::integer from public.profiles where user_id in (tests.id('odd'), tests.id('no_data'))), 2,
          'odd or missing sign-up data still gives a profile');

-- The profile follows a change of the login e-mail.
update auth.users set email = 'chidi@example.test' where id = tests.id('new_employee');
select is((select email from public.profiles where user_id = tests.id('new_employee')),
          'chidi@example.test', 'the profile follows the account''s e-mail');

-- Deleting a business removes every row that belongs to it, and nothing of the other business.
create temp table counts_before as
select c.table_name::text as tbl,
       (xpath('/row/n/text()',
              query_to_xml(format('select count(*) as n from public.%I where business_id = %L',
                                  c.table_name, tests.id('biz_b')), false, true, '')))[1]::text::integer as n
from information_schema.columns c
where c.table_schema = 'public' and c.column_name = 'business_id';

select is(tests.exec_as(tests.id('cashier'),
                      format('delete from public.businesses where id = %L', tests.id('biz_a'))),
          'rows=0', 'an employee cannot delete the business');
select tests.sign_in(tests.id('owner'));
delete from public.businesses where id = tests.id('biz_a');
reset role;
select is_empty(format('select 1 from public.businesses where id = %L', tests.id('biz_a')),
                'the owner deletes the business');

select is(
    (select sum((xpath('/row/n/text()',
                       query_to_xml(format('select count(*) as n from public.%I where business_id = %L',
                                           c.table_name, tests.id('biz_a')), false, true, '')))[1]::text::integer)::integer
     from information_schema.columns c
     where c.table_schema = 'public' and c.column_name = 'business_id'),
    0, 'no row of the deleted business is left in any table');
select is_empty(
    format($$select 1 from public.business_members where user_id = %L$$, tests.id('cashier')),
    'its memberships are gone');
select results_eq(
    $$select c.table_name::text,
             (xpath('/row/n/text()',
                    query_to_xml(format('select count(*) as n from public.%I where business_id = %L',
                                        c.table_name, tests.id('biz_b')), false, true, '')))[1]::text::integer
      from information_schema.columns c
      where c.table_schema = 'public' and c.column_name = 'business_id'
      order by 1$$,
    $$select tbl, n from counts_before order by 1$$,
    'the other business keeps all of its rows');
select isnt((select count(*)::integer from public.profiles where user_id = tests.id('cashier')), 0,
            'accounts and their profiles stay');

select * from finish();
rollback;
