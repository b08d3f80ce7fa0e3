-- On a hosted project the auth service writes auth.users as its own role, with its own search
-- path; the migrations' triggers must work for it, and the deploying role must not own the table.
begin;
select plan(7);

select isnt((select pg_get_userbyid(c.relowner) from pg_class c where c.oid = 'auth.users'::regclass),
            'postgres', 'the deploying role does not own auth.users');
select ok((select c.relrowsecurity from pg_class c where c.oid = 'auth.users'::regclass),
          'auth.users has row security on');
select ok(exists (select 1 from pg_trigger t
                  where t.tgrelid = 'auth.users'::regclass and not t.tgisinternal),
          'the migrations put their triggers on auth.users');

set local role supabase_auth_admin;
set local search_path = auth;

-- An owner confirmed at sign-up, and one who confirms afterwards.
insert into auth.users (email, encrypted_password, email_confirmed_at, raw_user_meta_data)
values ('standin-owner@example.test', 'x', now(),
        '{"account_type": "owner", "full_name": "Stand-in Owner", "business_name": "Stand-in Shop",
          "business_type": "Retail / Store", "business_address": "1 Road", "branch_name": "",
          "currency_code": "KES", "currency_symbol": "KSh"}');
insert into auth.users (email, encrypted_password, raw_user_meta_data)
values ('standin-late@example.test', 'x',
        '{"account_type": "owner", "full_name": "Late Owner", "business_name": "Late Shop",
          "branch_name": "Late Main", "currency_code": "KES", "currency_symbol": "KSh"}');
update auth.users set email_confirmed_at = now() where email = 'standin-late@example.test';
update auth.users set email = 'standin-moved@example.test' where email = 'standin-owner@example.test';

reset role;
reset search_path;

select results_eq(
    $$select b.name, br.name, m.role from public.businesses b
      join auth.users u on u.id = b.owner_user_id
      join public.branches br on br.business_id = b.id
      join public.business_members m on m.business_id = b.id and m.user_id = u.id
      where u.email = 'standin-moved@example.test'$$,
    $$values ('Stand-in Shop'::text, 'Main Branch'::text, 'owner'::text)$$,
    'an owner signed up by the auth service gets the business, first branch and membership');
select results_eq(
    $$select b.name, br.name from public.businesses b
      join auth.users u on u.id = b.owner_user_id
      join public.branches br on br.business_id = b.id
      where u.email = 'standin-late@example.test'$$,
    $$values ('Late Shop'::text, 'Late Main'::text)$$,
    'an owner confirmed after sign-up has exactly one business');
select is((select p.email from public.profiles p join auth.users u on u.id = p.user_id
           where u.email = 'standin-moved@example.test'),
          'standin-moved@example.test', 'the profile follows an e-mail change made by the auth service');

-- The deploying role reads auth.users only because it bypasses row security; the request roles
-- never do.
select is(tests.query_as(gen_random_uuid(), 'select count(*) from auth.users'), 'error=42501',
          'a signed-in user cannot read auth.users');

select * from finish();
rollback;
