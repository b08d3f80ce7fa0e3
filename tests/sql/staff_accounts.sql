-- Employee logins belong to the business that made them: what an owner may attach (membership
-- insert, replace_employee_login), pending_employee_login, names changed only for people who work
-- for this business alone, and removal ending access at once.
begin;
select plan(49);
select tests.seed();

-- Accounts an owner of A might try to attach.
select tests.create_user('fresh_a', tests.invited_meta('Fresh A', tests.id('biz_a')));
select tests.create_user('fresh_b', tests.invited_meta('Fresh B', tests.id('biz_b')));
-- A former employee of B.
select tests.create_user('former_b', tests.invited_meta('Former B', tests.id('biz_b')));
insert into public.business_members (business_id, user_id, branch_id, role, active)
values (tests.id('biz_b'), tests.id('former_b'), tests.id('b1'), 'cashier', false);
-- Sign-up data naming A given to an account after it was made.
select tests.create_user('late_data', tests.employee_meta('Late Data'));
update auth.users set raw_user_meta_data = tests.invited_meta('Late Data', tests.id('biz_a'))
where id = tests.id('late_data');
-- Signed up for A, not confirmed, then signed up again by the address's owner as a new owner.
insert into auth.users (email, encrypted_password, raw_user_meta_data)
values ('reclaimed@example.test', 'x', tests.invited_meta('Reclaimed', tests.id('biz_a')))
returning tests.remember('reclaimed', id);
update auth.users set raw_user_meta_data = tests.owner_meta('Reclaimed Shop', 'Main')
where id = tests.id('reclaimed');
-- Signed up for A and not confirmed yet: nobody who proved the mailbox owns it.
insert into auth.users (email, encrypted_password, raw_user_meta_data)
values ('unconfirmed_a@example.test', 'x', tests.invited_meta('Unconfirmed A', tests.id('biz_a')))
returning tests.remember('unconfirmed_a', id);
-- Signed up for A, and owning a business of its own since.
select tests.create_user('turned_owner', tests.invited_meta('Turned Owner', tests.id('biz_a')));
insert into public.businesses (owner_user_id, name) values (tests.id('turned_owner'), 'Own Shop');

-- The sign-up record -----------------------------------------------------------------------------
select results_eq(
    $$select user_id, business_id from private.employee_signups
      where user_id in (select id from tests.ids) order by business_id = tests.id('biz_b'), user_id$$,
    format($$select * from (values (%L::uuid, %L::uuid), (%L::uuid, %L::uuid), (%L::uuid, %L::uuid),
                                   (%L::uuid, %L::uuid), (%L::uuid, %L::uuid), (%L::uuid, %L::uuid)) v(u, b)
             order by b = %L, u$$,
           tests.id('fresh_a'), tests.id('biz_a'), tests.id('reclaimed'), tests.id('biz_a'),
           tests.id('unconfirmed_a'), tests.id('biz_a'),
           tests.id('turned_owner'), tests.id('biz_a'), tests.id('fresh_b'), tests.id('biz_b'),
           tests.id('former_b'), tests.id('biz_b'), tests.id('biz_b')),
    'employee sign-ups naming a business are recorded when the account is made, and only those');
select lives_ok(
    $$select tests.create_user('bad_data', '{"account_type": "employee", "business_id": "not a uuid"}'),
             tests.create_user('no_such', jsonb_build_object('account_type', 'employee', 'business_id', gen_random_uuid())),
             tests.create_user('owner_claim', jsonb_build_object('account_type', 'owner', 'business_id', tests.id('biz_a'),
                                                                'business_name', 'X'))$$,
    'sign-up data naming nothing usable never refuses the account');
select is_empty(
    $$select 1 from private.employee_signups
      where user_id in (tests.id('bad_data'), tests.id('no_such'), tests.id('owner_claim'))$$,
    'and records nothing');
select is(tests.query_as(tests.id('fresh_a'), 'select count(*)::text from private.employee_signups'),
          'error=42501', 'nobody reads the sign-up records through the API');

-- Who an owner may attach ------------------------------------------------------------------------
create temp table candidates (name text, why text, attachable boolean);
insert into candidates values
    ('fresh_a', 'an employee login made for the business', true),
    ('owner_b', 'another business''s owner', false),
    ('cashier_b', 'an employee of another business', false),
    ('former_b', 'a former employee of another business', false),
    ('fresh_b', 'an employee login made for another business', false),
    ('outsider', 'an account not made for the business', false),
    ('late_data', 'an account given the business''s name after it was made', false),
    ('reclaimed', 'a login taken back by an owner sign-up', false),
    ('unconfirmed_a', 'an employee login made for the business, not confirmed yet', false),
    ('turned_owner', 'a login made for the business that owns a business since', false),
    ('owner_claim', 'an owner sign-up that names the business', false);

select is(tests.exec_as(tests.id('owner'),
              format($$insert into public.business_members (business_id, user_id, branch_id, role, active)
                       values (%L, %L, %L, 'cashier', true)$$,
                     tests.id('biz_a'), tests.id(c.name), tests.id('a1'))),
          case when c.attachable then 'rows=1' else 'error=42501' end,
          format('membership insert: %s is %s', c.why, case when c.attachable then 'attached' else 'refused' end))
from candidates c order by c.name;

select is(tests.exec_as(tests.id('owner'),
              format($$select public.replace_employee_login(%L, %L, %L, 'Taken', '1', 'cashier', %L)$$,
                     tests.id('biz_a'), tests.id('cashier'), tests.id(c.name), tests.id('a1'))),
          case when c.attachable then 'rows=1' else 'error=42501' end,
          format('replace_employee_login: %s is %s', c.why, case when c.attachable then 'taken' else 'refused' end))
from candidates c order by c.name;

select is(tests.exec_as(tests.id('owner'),
              format($$insert into public.business_members (business_id, user_id, branch_id, role, active)
                       values (%L, %L, %L, 'cashier', true)$$,
                     tests.id('biz_a'), gen_random_uuid(), tests.id('a1'))),
          'error=23503', 'an account that does not exist is refused by the key the client recognises');
select is(tests.exec_as(tests.id('owner_b'),
              format($$insert into public.business_members (business_id, user_id, branch_id, role, active)
                       values (%L, %L, %L, 'cashier', true)$$,
                     tests.id('biz_b'), tests.id('fresh_b'), tests.id('b1'))),
          'rows=1', 'the other owner attaches the login made for their business');

-- The refused accounts stay unreadable to the owner: profile and sign-ins.
select tests.sign_in(tests.id('owner_b'));
select public.record_login(tests.id('biz_b'));
reset role;
select is(tests.query_as(tests.id('owner'),
              format($$select count(*)::text from public.profiles where user_id in (%L, %L, %L)$$,
                     tests.id('owner_b'), tests.id('cashier_b'), tests.id('former_b'))),
          '0', 'the owner reads no profile of the accounts they could not attach');
select is(tests.query_as(tests.id('owner'),
              format($$select count(*)::text from public.employee_login_events where user_id in (%L, %L)$$,
                     tests.id('owner_b'), tests.id('cashier_b'))),
          '0', 'nor their sign-ins');
select is(tests.exec_as(tests.id('owner'),
              format($$select public.update_employee_details(%L, %L, 'Renamed', '', 'cashier', %L)$$,
                     tests.id('biz_a'), tests.id('owner_b'), tests.id('a1'))),
          'error=P0001', 'nor rename them');

-- Names and phones of people who do not work for the business alone ------------------------------
-- Memberships made before these rules: B's owner as A's cashier.
insert into public.business_members (business_id, user_id, branch_id, role, active)
values (tests.id('biz_a'), tests.id('owner_b'), tests.id('a1'), 'cashier', true);
select is(tests.exec_as(tests.id('owner'),
              format($$select public.update_employee_details(%L, %L, 'Renamed', '0800', 'manager', %L)$$,
                     tests.id('biz_a'), tests.id('owner_b'), tests.id('a1'))),
          'error=42501', 'the owner cannot rename another business''s owner attached earlier');
select tests.sign_in(tests.id('owner'));
select lives_ok(format($$select public.update_employee_details(%L, %L, 'Owner of Bravo', '', 'manager', %L)$$,
                       tests.id('biz_a'), tests.id('owner_b'), tests.id('a2')),
                'their role and branch change when name and phone stay as they are');
reset role;
select results_eq(
    format($$select m.role, m.branch_id, p.full_name, p.phone from public.business_members m
             join public.profiles p on p.user_id = m.user_id
             where m.business_id = %L and m.user_id = %L$$, tests.id('biz_a'), tests.id('owner_b')),
    format($$values ('manager', %L::uuid, 'Owner of Bravo', '')$$, tests.id('a2')),
    'and their profile is untouched');
select is(tests.exec_as(tests.id('owner'),
              format($$select public.update_employee_details(%L, %L, 'Renamed', '', 'cashier', %L)$$,
                     tests.id('biz_a'), tests.id('inactive'), tests.id('a1'))),
          'error=P0001', 'a removed employee is no longer edited');
select is(tests.exec_as(tests.id('owner'),
              format($$select public.update_employee_details(%L, %L, 'Kemi', '0801', 'accountant', %L)$$,
                     tests.id('biz_a'), tests.id('cashier'), tests.id('a2'))),
          'rows=1', 'an employee of this business alone is renamed as before');

-- pending_employee_login --------------------------------------------------------------------------
select is(tests.query_as(tests.id('owner'),
              $$select public.pending_employee_login(tests.id('biz_a'), '  FRESH_A@Example.test ')::text$$),
          jsonb_build_object('user_id', tests.id('fresh_a'), 'email_confirmed', true, 'member', false)::text,
          'the owner finds their employee login that is in no business yet, in any letter case');
select is(tests.query_as(tests.id('owner'),
              format($$select coalesce(string_agg(coalesce(public.pending_employee_login(%L, e)::text, 'null'), ','), '')
                       from unnest(array['owner_b@example.test', 'fresh_b@example.test', 'outsider@example.test',
                                         'reclaimed@example.test', 'nobody@example.test', 'cashier@example.test']) e$$,
                     tests.id('biz_a'))),
          'null,null,null,null,null,null', 'any other address gives nothing');
select is(tests.query_as(tests.id('cashier'),
              format($$select public.pending_employee_login(%L, 'fresh_a@example.test')::text$$, tests.id('biz_a'))),
          'error=42501', 'only the owner asks');
select is(tests.query_as(tests.id('owner_b'),
              format($$select public.pending_employee_login(%L, 'fresh_a@example.test')::text$$, tests.id('biz_a'))),
          'error=42501', 'and only for their own business');

insert into public.business_members (business_id, user_id, branch_id, role, active)
values (tests.id('biz_a'), tests.id('fresh_a'), tests.id('a1'), 'cashier', true);
select is(tests.query_as(tests.id('owner'),
              $$select coalesce(public.pending_employee_login(tests.id('biz_a'), 'fresh_a@example.test')::text, 'null')$$),
          'null', 'an active member is never given (a stale list would overwrite their role and branch)');
select is(tests.query_as(tests.id('owner'),
              $$select coalesce(public.pending_employee_login(tests.id('biz_a'), 'unconfirmed_a@example.test')::text, 'null')$$),
          'null', 'nor a login whose address is not confirmed');
update public.business_members set active = false where user_id = tests.id('fresh_a');
select is(tests.query_as(tests.id('owner'),
              $$select coalesce(public.pending_employee_login(tests.id('biz_a'), 'fresh_a@example.test')::text, 'null')$$),
          'null', 'a removed employee''s login is not taken up again');

-- Held memberships -------------------------------------------------------------------------------
select tests.sign_in(tests.id('owner'));
select public.hold_employee_login(tests.id('biz_a'), ' Unconfirmed_A@example.test', tests.id('a2'), 'accountant',
                                  'Held Name', '0700', null);
-- Nothing is held for an account the business did not make.
select public.hold_employee_login(tests.id('biz_a'), 'outsider@example.test', tests.id('a1'), 'cashier', 'X', '', null);
reset role;
select results_eq($$select business_id, email, role from private.employee_holds order by email$$,
                  format($$values (%L::uuid, 'unconfirmed_a@example.test', 'accountant')$$, tests.id('biz_a')),
                  'the owner holds a membership for an address that must confirm first, and only for that');
select is(tests.query_as(tests.id('cashier'),
              format($$select public.hold_employee_login(%L, 'x@example.test', %L, 'cashier', '', '', null)::text$$,
                     tests.id('biz_a'), tests.id('a1'))),
          'error=42501', 'only the owner holds');

-- The login takes it up itself: only once confirmed, and only after a password sign-in.
create temp table take_ups (step text, result text);
grant insert on take_ups to authenticated;
create or replace function pg_temp.take_up_as(p_uid uuid, p_method text, p_step text) returns void
    language plpgsql
as $$
begin
    perform set_config('request.jwt.claims',
                       jsonb_build_object('sub', p_uid, 'role', 'authenticated',
                                          'amr', jsonb_build_array(jsonb_build_object('method', p_method)))::text, true);
    perform set_config('role', 'authenticated', true);
    insert into take_ups values (p_step, coalesce(public.take_up_employee_login()::text, 'null'));
end
$$;
select pg_temp.take_up_as(tests.id('unconfirmed_a'), 'password', 'not confirmed');
reset role;
update auth.users set email_confirmed_at = now() where id = tests.id('unconfirmed_a');
select pg_temp.take_up_as(tests.id('unconfirmed_a'), 'otp', 'an e-mailed code only');
reset role;
select pg_temp.take_up_as(tests.id('unconfirmed_a'), 'password', 'a password sign-in');
reset role;
select pg_temp.take_up_as(tests.id('unconfirmed_a'), 'password', 'again');
reset role;
select results_eq($$select step, result from take_ups$$,
                  format($$values ('not confirmed', 'null'), ('an e-mailed code only', 'null'),
                                  ('a password sign-in', %L), ('again', 'null')$$, tests.id('biz_a')),
                  'a held membership is taken up by the confirmed login at a password sign-in, once');
select results_eq(
    format($$select m.role, m.branch_id, m.active, p.full_name, p.phone from public.business_members m
             join public.profiles p on p.user_id = m.user_id where m.user_id = %L$$, tests.id('unconfirmed_a')),
    format($$values ('accountant', %L::uuid, true, 'Held Name', '0700')$$, tests.id('a2')),
    'with the branch, role, name and phone the owner gave');
select is_empty($$select 1 from private.employee_holds$$, 'and the hold is gone');

-- Removal ends access at once ---------------------------------------------------------------------
select tests.sign_in(tests.id('owner'));
select public.deactivate_employee(tests.id('biz_a'), tests.id('cashier'));
reset role;
select results_eq(
    format($$select tests.exec_as(%1$L, 'select 1 from public.products'),
                    tests.exec_as(%1$L, 'select 1 from public.business_members'),
                    tests.exec_as(%1$L, format('select public.record_login(%%L)', %2$L)),
                    tests.exec_as(%1$L, format('select public.checkout_sale(%%L, %%L, ''Cash'', %%L)', %2$L, %3$L,
                                               jsonb_build_array(jsonb_build_object('product_id', %4$L, 'quantity', 1))))$$,
           tests.id('cashier'), tests.id('biz_a'), tests.id('a1'), tests.id('a1.product')),
    $$values ('rows=0', 'rows=0', 'error=42501', 'error=42501')$$,
    'a removed cashier''s next read finds nothing and their next sale is refused');

select * from finish();
rollback;
