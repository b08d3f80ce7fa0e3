-- A stand-in for what a hosted project's database already holds before the first migration is
-- pushed, written from the platform's published description of its roles and grants:
--
--   supabase_admin       the only superuser (the cluster is made with it; this file runs as it)
--   postgres             the role that pushes migrations: not a superuser, bypasses row security,
--                        owns the database (and so the public schema); may use the auth schema,
--                        read and write auth.users, point foreign keys at it and put triggers on
--                        it, but does not own it: it cannot drop, alter or replace those triggers
--   supabase_auth_admin  owns the auth schema's tables and functions; the auth service connects
--                        as it
--   authenticator        the API's login role: may only switch to anon, authenticated and
--                        service_role
--   anon, authenticated  request roles, with the hosted statement time-outs (3 s and 8 s)
--   service_role         request role that bypasses row security
--
-- auth.users has row security on and no policy, so only its owner and roles that bypass row
-- security read it. New tables, sequences and functions that postgres makes in public are granted
-- to anon, authenticated and service_role, as on a hosted project.
--
-- Applied by tests/sql/run-hosted-standin.sh to each throw-away database of its own cluster.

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
    if not exists (select 1 from pg_roles where rolname = 'postgres') then
        create role postgres login nosuperuser createdb nocreaterole bypassrls;
    end if;
    if not exists (select 1 from pg_roles where rolname = 'supabase_auth_admin') then
        create role supabase_auth_admin login noinherit nosuperuser nocreatedb;
    end if;
    if not exists (select 1 from pg_roles where rolname = 'authenticator') then
        create role authenticator login noinherit nosuperuser;
    end if;
end
$$;

grant anon, authenticated, service_role to authenticator;
grant anon, authenticated, service_role to postgres;

alter role anon set statement_timeout = '3s';
alter role authenticated set statement_timeout = '8s';
alter role authenticator set statement_timeout = '8s';
alter role authenticator set lock_timeout = '8s';

-- The auth schema: the platform's, its objects the auth service's.
create schema if not exists auth authorization supabase_admin;
grant all on schema auth to supabase_auth_admin;
grant usage on schema auth to postgres, anon, authenticated, service_role;

set role supabase_auth_admin;

create table if not exists auth.users (
    instance_id uuid,
    id uuid primary key default gen_random_uuid(),
    aud varchar(255) default 'authenticated',
    role varchar(255) default 'authenticated',
    email varchar(255),
    encrypted_password varchar(255),
    email_confirmed_at timestamptz,
    invited_at timestamptz,
    confirmation_token varchar(255),
    confirmation_sent_at timestamptz,
    recovery_token varchar(255),
    recovery_sent_at timestamptz,
    email_change varchar(255),
    email_change_sent_at timestamptz,
    last_sign_in_at timestamptz,
    raw_app_meta_data jsonb,
    raw_user_meta_data jsonb,
    is_super_admin boolean,
    created_at timestamptz default now(),
    updated_at timestamptz default now(),
    phone text,
    banned_until timestamptz,
    is_anonymous boolean not null default false
);
create unique index if not exists users_email_partial_key on auth.users (email);
alter table auth.users enable row level security;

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
    to postgres, anon, authenticated, service_role;

-- What the deploying role and the request roles hold on the accounts table. No ownership, and
-- nothing for anon and authenticated.
grant select, insert, update, delete, references, trigger on table auth.users to postgres;
grant select, insert, update, delete on table auth.users to service_role;

reset role;

-- The public schema: the database owner's (postgres), with the API roles' default grants.
grant usage on schema public to anon, authenticated, service_role;
alter default privileges for role postgres in schema public
    grant all on tables to anon, authenticated, service_role;
alter default privileges for role postgres in schema public
    grant all on sequences to anon, authenticated, service_role;
alter default privileges for role postgres in schema public
    grant all on functions to anon, authenticated, service_role;
