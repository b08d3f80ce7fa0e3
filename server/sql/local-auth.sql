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
-- with their own rights.
revoke all on table auth.users from public, anon, authenticated;
grant all on table auth.users to service_role;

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
