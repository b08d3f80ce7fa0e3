-- What a hosted project already provides and a plain PostgreSQL cluster lacks: the request roles,
-- the `auth` schema with its users table and the helpers that read the request's JWT claims.
-- Applied to the local stack only, before supabase/migrations; never part of the migrations.
-- Safe to apply again: every statement checks or replaces what is already there.

-- Request roles. ledgora-backend switches to one of them per request (`set local role`) after
-- setting `request.jwt.claims`, as the hosted gateway does.
do $$
begin
    if not exists (select 1 from pg_roles where rolname = 'anon') then
        create role anon nologin noinherit;
    end if;
    if not exists (select 1 from pg_roles where rolname = 'authenticated') then
        create role authenticated nologin noinherit;
    end if;
    if not exists (select 1 from pg_roles where rolname = 'service_role') then
        create role service_role nologin noinherit bypassrls;
    end if;
end
$$;

-- Hosted statement time-outs of the request roles. A role's settings take effect at log-in only,
-- not on `set role`: ledgora-backend applies the request role's time-outs to each request's
-- transaction itself, as the hosted API does.
alter role anon set statement_timeout = '3s';
alter role authenticated set statement_timeout = '8s';

-- ledgora_api: the login role of `ledgora-backend serve`, in the place of a hosted project's API
-- role. No superuser, no row-security bypass, and the only roles it may switch to are anon and
-- authenticated, so a request can never act as anything else. It also does the auth service's
-- work (accounts, sessions, codes, mail), so it keeps those tables' rights for itself
-- (NOINHERIT: the request roles' rights are not its own). scripts/local-backend gives it a login
-- and a password; the hosted connection time-outs (8 s statements, 8 s lock waits) are its own.
do $$
declare
    r record;
begin
    if not exists (select 1 from pg_roles where rolname = 'ledgora_api') then
        create role ledgora_api nologin noinherit;
    end if;
    alter role ledgora_api nosuperuser noinherit nocreatedb nocreaterole noreplication nobypassrls;
    for r in select g.rolname from pg_auth_members m
             join pg_roles g on g.oid = m.roleid
             join pg_roles u on u.oid = m.member
             where u.rolname = 'ledgora_api' and g.rolname not in ('anon', 'authenticated') loop
        execute format('revoke %I from ledgora_api', r.rolname);
    end loop;
end
$$;
grant anon, authenticated to ledgora_api;
alter role ledgora_api set statement_timeout = '8s';
alter role ledgora_api set lock_timeout = '8s';

-- The role that applies this file (the server's connection role) must be able to `set role` to
-- each request role. A superuser can already; granting is harmless then.
do $$
declare
    r text;
begin
    foreach r in array array['anon', 'authenticated', 'service_role'] loop
        if not pg_has_role(current_user, r, 'member') then
            execute format('grant %I to %I', r, current_user);
        end if;
    end loop;
end
$$;

create schema if not exists auth;
grant usage on schema auth to anon, authenticated, service_role;
grant usage on schema public to anon, authenticated, service_role;

-- Accounts. The columns the new-user trigger of the migrations reads (id, email,
-- raw_user_meta_data) and those the local server keeps for sign-in, confirmation and recovery.
create table if not exists auth.users (
    id uuid primary key default gen_random_uuid(),
    aud text default 'authenticated',
    role text default 'authenticated',
    email text,
    encrypted_password text,
    email_confirmed_at timestamptz,
    confirmation_sent_at timestamptz,
    recovery_sent_at timestamptz,
    last_sign_in_at timestamptz,
    raw_app_meta_data jsonb default '{}'::jsonb,
    raw_user_meta_data jsonb default '{}'::jsonb,
    banned_until timestamptz,
    is_anonymous boolean not null default false,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now(),
    constraint users_email_lower_case check (email is null or email = lower(email))
);

-- Metadata may be absent, as on a hosted project (an earlier version of this file refused null).
alter table auth.users alter column raw_app_meta_data drop not null;
alter table auth.users alter column raw_user_meta_data drop not null;

create unique index if not exists users_email_key on auth.users (email);

-- Nobody reaches auth.users through a request role; the server and the migrations' trigger use it
-- with their own rights. Row security is on, as on a hosted project: besides the owner and roles
-- that bypass it, only the server's own role reads and writes accounts.
revoke all on table auth.users from public, anon, authenticated;
grant all on table auth.users to service_role;
grant usage on schema auth to ledgora_api;
grant select, insert, update, delete on table auth.users to ledgora_api;
alter table auth.users enable row level security;
drop policy if exists users_ledgora_api on auth.users;
create policy users_ledgora_api on auth.users for all to ledgora_api using (true) with check (true);

-- Claim readers, defined as on the hosted platform: the legacy per-claim setting first, then the
-- claims object that the server sets per request. An empty setting (left over after a transaction
-- that set it locally) counts as absent.
create or replace function auth.jwt() returns jsonb
    language sql stable
as $$
    select coalesce(
        nullif(current_setting('request.jwt.claim', true), ''),
        nullif(current_setting('request.jwt.claims', true), '')
    )::jsonb
$$;

create or replace function auth.uid() returns uuid
    language sql stable
as $$
    select coalesce(
        nullif(current_setting('request.jwt.claim.sub', true), ''),
        nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'sub'
    )::uuid
$$;

create or replace function auth.role() returns text
    language sql stable
as $$
    select coalesce(
        nullif(current_setting('request.jwt.claim.role', true), ''),
        nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'role'
    )::text
$$;

create or replace function auth.email() returns text
    language sql stable
as $$
    select coalesce(
        nullif(current_setting('request.jwt.claim.email', true), ''),
        nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'email'
    )::text
$$;

grant execute on function auth.jwt(), auth.uid(), auth.role(), auth.email()
    to anon, authenticated, service_role;

-- A hosted project grants the request roles every right on new objects of `public` by default and
-- relies on row level security and explicit revokes. The local stack does the same, so that the
-- migrations' revokes are exercised here exactly as they are in production.
alter default privileges in schema public grant all on tables to anon, authenticated, service_role;
alter default privileges in schema public grant all on sequences to anon, authenticated, service_role;
alter default privileges in schema public grant execute on functions to anon, authenticated, service_role;
