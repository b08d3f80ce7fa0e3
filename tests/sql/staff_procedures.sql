-- record_login and the owner's staff tools: update_employee_details, deactivate_employee,
-- replace_employee_login.
begin;
select plan(31);
select tests.seed();
delete from public.employee_login_events;

-- record_login -----------------------------------------------------------------------------------
select tests.sign_in(tests.id('cashier'));
select lives_ok('select public.record_login()', 'an employee''s login is recorded');
reset role;
select results_eq(
    format($$select login_count, last_login_at is not null from public.business_members where user_id = %L$$,
           tests.id('cashier')),
    $$values (1, true)$$,
    'the membership counts the login and keeps its time');
select results_eq(
    format($$select business_id, user_id, branch_id from public.employee_login_events$$),
    format($$values (%L::uuid, %L::uuid, %L::uuid)$$, tests.id('biz_a'), tests.id('cashier'), tests.id('a1')),
    'one login event is written for the login');

select tests.sign_in(tests.id('cashier'));
select public.record_login();
reset role;
select is((select login_count from public.business_members where user_id = tests.id('cashier')), 2,
          'a second login counts again');

-- Someone who owns one business and works in another: both memberships count.
insert into public.business_members (business_id, user_id, branch_id, role, active)
values (tests.id('biz_a'), tests.id('owner_b'), tests.id('a2'), 'manager', true);
select tests.sign_in(tests.id('owner_b'));
select public.record_login();
reset role;
select is((select count(*)::integer from public.employee_login_events where user_id = tests.id('owner_b')), 2,
          'each active membership gets its login event');

select tests.sign_in(tests.id('inactive'));
select lives_ok('select public.record_login()', 'a deactivated member signing in is not an error');
reset role;
select results_eq(
    format($$select login_count, (select count(*)::integer from public.employee_login_events where user_id = %L)
             from public.business_members where user_id = %L$$, tests.id('inactive'), tests.id('inactive')),
    $$values (0, 0)$$,
    'an inactive membership is not counted');

-- The employee reads their own login history; the owner reads everybody's.
select tests.sign_in(tests.id('cashier'));
select is((select count(*)::integer from public.employee_login_events), 2, 'an employee reads their own logins');
select tests.sign_in(tests.id('owner'));
select is((select count(*)::integer from public.employee_login_events), 3, 'the owner reads every login of the business');
reset role;

-- update_employee_details ------------------------------------------------------------------------
select tests.sign_in(tests.id('owner'));
select lives_ok(format($$select public.update_employee_details(%L, %L, 'Kemi Ade', '0809 000 1111', 'manager', %L)$$,
                       tests.id('biz_a'), tests.id('cashier'), tests.id('a2')),
                'the owner updates an employee');
reset role;
select results_eq(
    format($$select m.role, m.branch_id, p.full_name, p.phone, m.active from public.business_members m
             join public.profiles p on p.user_id = m.user_id
             where m.business_id = %L and m.user_id = %L$$, tests.id('biz_a'), tests.id('cashier')),
    format($$values ('manager', %L::uuid, 'Kemi Ade', '0809 000 1111', true)$$, tests.id('a2')),
    'role, branch, name and phone are changed');

select tests.sign_in(tests.id('owner'));
select throws_ok(format($$select public.update_employee_details(%L, %L, 'X', '', 'owner', %L)$$,
                        tests.id('biz_a'), tests.id('cashier'), tests.id('a1')),
                 '22023', 'invalid employee role: owner', 'nobody is made an owner');
select throws_ok(format($$select public.update_employee_details(%L, %L, 'X', '', 'cashier', %L)$$,
                        tests.id('biz_a'), tests.id('cashier'), tests.id('b1')),
                 'P0001', 'branch not found', 'a branch of another business is refused');
select throws_ok(format($$select public.update_employee_details(%L, %L, 'X', '', 'cashier', %L)$$,
                        tests.id('biz_a'), tests.id('owner'), tests.id('a1')),
                 'P0001', 'employee not found', 'the owner''s own membership is never touched');
select throws_ok(format($$select public.update_employee_details(%L, %L, 'X', '', 'cashier', %L)$$,
                        tests.id('biz_a'), tests.id('cashier_b'), tests.id('a1')),
                 'P0001', 'employee not found', 'a member of another business is not found');
select tests.sign_in(tests.id('manager'));
select throws_ok(format($$select public.update_employee_details(%L, %L, 'X', '', 'cashier', %L)$$,
                        tests.id('biz_a'), tests.id('stock_manager'), tests.id('a1')),
                 '42501', 'not allowed', 'a manager may not edit employees');
select tests.sign_in(tests.id('owner_b'));
select throws_ok(format($$select public.update_employee_details(%L, %L, 'X', '', 'cashier', %L)$$,
                        tests.id('biz_a'), tests.id('stock_manager'), tests.id('a1')),
                 '42501', 'not allowed', 'another business''s owner may not edit employees');
reset role;

-- deactivate_employee ----------------------------------------------------------------------------
select tests.sign_in(tests.id('manager'));
select throws_ok(format($$select public.deactivate_employee(%L, %L)$$, tests.id('biz_a'), tests.id('accountant')),
                 '42501', 'not allowed', 'a manager may not remove employees');
select tests.sign_in(tests.id('owner'));
select throws_ok(format($$select public.deactivate_employee(%L, %L)$$, tests.id('biz_a'), tests.id('owner')),
                 'P0001', 'employee not found', 'the owner cannot deactivate themselves');
select lives_ok(format($$select public.deactivate_employee(%L, %L)$$, tests.id('biz_a'), tests.id('accountant')),
                'the owner removes an employee''s access');
reset role;
select is((select active from public.business_members where user_id = tests.id('accountant')), false,
          'the member is no longer active');
select tests.sign_in(tests.id('accountant'));
select results_eq(
    $$select (select count(*)::integer from public.businesses), (select count(*)::integer from public.branches),
             (select count(*)::integer from public.business_members where active),
             (select count(*)::integer from public.expenses)$$,
    $$values (1, 0, 0, 0)$$,
    'a removed employee still sees the business row and nothing else');
reset role;

-- replace_employee_login -------------------------------------------------------------------------
select tests.create_user('new_login', tests.invited_meta('New Login', tests.id('biz_a')));
select tests.sign_in(tests.id('owner'));
select lives_ok(format($$select public.replace_employee_login(%L, %L, %L, 'Sade Bello', '0802 123', 'stock_manager', %L)$$,
                       tests.id('biz_a'), tests.id('stock_manager'), tests.id('new_login'), tests.id('a1')),
                'the owner moves an employee to a new login');
reset role;
select results_eq(
    format($$select m.user_id, m.role, m.branch_id, m.active, m.login_count from public.business_members m
             where m.business_id = %L and m.user_id in (%L, %L) order by m.active$$,
           tests.id('biz_a'), tests.id('stock_manager'), tests.id('new_login')),
    format($$values (%L::uuid, 'stock_manager', %L::uuid, false, 0), (%L::uuid, 'stock_manager', %L::uuid, true, 0)$$,
           tests.id('stock_manager'), tests.id('a1'), tests.id('new_login'), tests.id('a1')),
    'the new login is an active member and the old one is not');
select results_eq(
    format($$select full_name, phone, email from public.profiles where user_id = %L$$, tests.id('new_login')),
    $$values ('Sade Bello', '0802 123', 'new_login@example.test')$$,
    'the new login''s profile carries the employee''s name and phone');

-- A login made for the business that was a member before (deactivated) comes back with the new
-- role.
select tests.create_user('returning', tests.invited_meta('Returning', tests.id('biz_a')));
insert into public.business_members (business_id, user_id, branch_id, role, active)
values (tests.id('biz_a'), tests.id('returning'), tests.id('a1'), 'accountant', false);
select tests.sign_in(tests.id('owner'));
select lives_ok(format($$select public.replace_employee_login(%L, %L, %L, 'Back Again', '', 'cashier', %L)$$,
                       tests.id('biz_a'), tests.id('manager'), tests.id('returning'), tests.id('a1')),
                'an earlier member can take a place again');
reset role;
select results_eq(
    format($$select role, active from public.business_members where business_id = %L and user_id = %L$$,
           tests.id('biz_a'), tests.id('returning')),
    $$values ('cashier', true)$$,
    'the earlier member is active again with the new role');

select tests.sign_in(tests.id('owner'));
select throws_ok(format($$select public.replace_employee_login(%L, %L, %L, 'X', '', 'cashier', %L)$$,
                        tests.id('biz_a'), tests.id('cashier_a2'), tests.id('owner'), tests.id('a1')),
                 '42501', 'not allowed', 'the owner''s account never becomes an employee');
select throws_ok(format($$select public.replace_employee_login(%L, %L, %L, 'X', '', 'cashier', %L)$$,
                        tests.id('biz_a'), tests.id('owner'), tests.id('outsider'), tests.id('a1')),
                 'P0001', 'employee not found', 'the owner''s membership is never replaced');
select throws_ok(format($$select public.replace_employee_login(%L, %L, %L, 'X', '', 'cashier', %L)$$,
                        tests.id('biz_a'), tests.id('cashier_a2'), gen_random_uuid(), tests.id('a2')),
                 '23503', 'insert or update on table "business_members" violates foreign key constraint "business_members_user_id_fkey"',
                 'a login that does not exist is refused by the account key the client recognises');
select tests.sign_in(tests.id('cashier_a2'));
select throws_ok(format($$select public.replace_employee_login(%L, %L, %L, 'X', '', 'cashier', %L)$$,
                        tests.id('biz_a'), tests.id('cashier_a2'), tests.id('outsider'), tests.id('a2')),
                 '42501', 'not allowed', 'an employee may not replace logins');
reset role;

select * from finish();
rollback;
