-- Employee logins belong to the business that made them.
--
-- An owner attaches an account to the business (the membership insert, replace_employee_login)
-- only when that account was made for this business:
--   - it was signed up as an employee login whose sign-up data names the business
--     ("account_type" "employee", "business_id"); the sign-up is recorded when the account is
--     created (private.employee_signups), so sign-up data given to an older account later (a new
--     sign-up for an address that is not confirmed yet replaces the data) does not make it one;
--   - its sign-up data still says so (a later owner sign-up for the same, unconfirmed address
--     takes the account back);
--   - it owns no business and has no membership, active or not, in any other business.
-- Another business's owner, another business's employee (or former employee) and an account
-- made for some other purpose are refused, so nobody can take over someone else's account, rename
-- them or watch their sign-ins.
--
-- The staff procedures change a person's name and phone only while that person works for this
-- business alone (an account attached before these rules may not); otherwise a change of name or
-- phone is refused and role and branch stay as they were.
--
-- pending_employee_login finds an employee login of this business that is in no business yet:
-- a sign-up that went through while the membership insert did not. Adding the employee again
-- with the same e-mail then finishes it, instead of ending at "an account already exists".
--
-- Removing an employee (deactivate_employee) ends their access at once: every row rule and
-- procedure asks for an ACTIVE membership on each request, whatever token the employee holds.
--
-- Written to be applied again without error.

-- Employee sign-ups ----------------------------------------------------------------------------
create table if not exists private.employee_signups (
    user_id uuid primary key references auth.users (id) on delete cascade,
    business_id uuid not null references public.businesses (id) on delete cascade,
    created_at timestamptz not null default now()
);
comment on table private.employee_signups is
    'Employee logins and the business whose owner signed them up; written only by the new-user trigger.';
create index if not exists employee_signups_business_id_idx on private.employee_signups (business_id);
alter table private.employee_signups enable row level security;
revoke all on table private.employee_signups from public, anon, authenticated;

-- Records an employee sign-up whose data names an existing business. Never refuses the account:
-- data that names nothing usable is simply not recorded.
create or replace function private.record_employee_signup()
    returns trigger
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_meta jsonb := new.raw_user_meta_data;
    v_business text;
begin
    if v_meta is null or jsonb_typeof(v_meta) <> 'object'
       or (v_meta ->> 'account_type') is distinct from 'employee' then
        return new;
    end if;
    v_business := lower(btrim(coalesce(v_meta ->> 'business_id', '')));
    if v_business !~ '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' then
        return new;
    end if;
    insert into private.employee_signups (user_id, business_id)
    select new.id, b.id from public.businesses b where b.id = v_business::uuid
    on conflict (user_id) do nothing;
    return new;
end
$$;
revoke all on function private.record_employee_signup() from public, anon, authenticated;

-- Created only when missing: the deploying role of a hosted project may create triggers on
-- auth.users but, not owning it, can neither drop nor replace them.
do $$
begin
    if not exists (select 1 from pg_catalog.pg_trigger t
                   where t.tgrelid = 'auth.users'::regclass and t.tgname = 'on_auth_user_employee_signup') then
        create trigger on_auth_user_employee_signup
            after insert on auth.users
            for each row execute function private.record_employee_signup();
    end if;
end
$$;

-- Checks ---------------------------------------------------------------------------------------

-- The account owns no business and has no membership in a business other than p_business_id.
create or replace function private.works_only_for(p_user_id uuid, p_business_id uuid)
    returns boolean
    language sql stable security definer
    set search_path = ''
as $$
    select not exists (select 1 from public.businesses b where b.owner_user_id = p_user_id)
       and not exists (select 1 from public.business_members m
                       where m.user_id = p_user_id and m.business_id <> p_business_id)
$$;
revoke all on function private.works_only_for(uuid, uuid) from public, anon, authenticated;

-- The account was made for this business and may be attached to it (see the top of this file).
create or replace function private.is_employee_login_for(p_user_id uuid, p_business_id uuid)
    returns boolean
    language sql stable security definer
    set search_path = ''
as $$
    select exists (select 1
                   from private.employee_signups s
                   join auth.users u on u.id = s.user_id
                   where s.user_id = p_user_id
                     and s.business_id = p_business_id
                     and (u.raw_user_meta_data ->> 'account_type') = 'employee'
                     and lower(btrim(u.raw_user_meta_data ->> 'business_id')) = p_business_id::text)
       and private.works_only_for(p_user_id, p_business_id)
$$;
revoke all on function private.is_employee_login_for(uuid, uuid) from public, anon, authenticated;

-- The membership insert's row check: the caller owns the business and the account was made for
-- it. An account that does not exist passes here: the membership's key to the accounts table
-- then refuses the row with the error the client knows ("business_members_user_id_fkey").
create or replace function private.can_attach_employee(p_business_id uuid, p_user_id uuid)
    returns boolean
    language sql stable security definer
    set search_path = ''
as $$
    select p_business_id = (select b.id from public.businesses b
                            where b.owner_user_id = (select auth.uid()))
       and (not exists (select 1 from auth.users u where u.id = p_user_id)
            or private.is_employee_login_for(p_user_id, p_business_id))
$$;
revoke all on function private.can_attach_employee(uuid, uuid) from public, anon;
grant execute on function private.can_attach_employee(uuid, uuid) to authenticated;

-- Saves an employee's name and phone, only while the person works for this business alone. For
-- anybody else a change is refused; the same name and phone again change nothing and pass.
create or replace function private.save_staff_profile(
    p_business_id uuid,
    p_user_id uuid,
    p_full_name text,
    p_phone text)
    returns void
    language plpgsql volatile security definer
    set search_path = ''
as $$
begin
    if private.works_only_for(p_user_id, p_business_id) then
        perform private.save_employee_profile(p_user_id, p_full_name, p_phone);
    elsif exists (select 1 from public.profiles p
                  where p.user_id = p_user_id
                    and (p.full_name is distinct from btrim(coalesce(p_full_name, ''))
                         or p.phone is distinct from btrim(coalesce(p_phone, '')))) then
        raise exception 'not allowed: this account''s name and phone are not this business''s to change'
            using errcode = '42501';
    end if;
end
$$;
revoke all on function private.save_staff_profile(uuid, uuid, text, text) from public, anon, authenticated;

-- Membership inserts ---------------------------------------------------------------------------
drop policy if exists "owners add employees" on public.business_members;
create policy "owners add employees" on public.business_members
    for insert to authenticated
    with check (business_id = (select private.owned_business_id())
                and role <> 'owner'
                and user_id <> (select auth.uid())
                and private.can_attach_employee(business_id, user_id));

-- update_employee_details ----------------------------------------------------------------------
-- As before, for active employees only, and the profile as save_staff_profile allows.
create or replace function public.update_employee_details(
    p_business_id uuid,
    p_employee_user_id uuid,
    p_full_name text,
    p_phone text,
    p_role text,
    p_branch_id uuid)
    returns void
    language plpgsql volatile security definer
    set search_path = ''
as $$
begin
    perform private.check_staff_change(p_business_id, p_role, p_branch_id);

    update public.business_members m
    set role = p_role,
        branch_id = p_branch_id
    where m.business_id = p_business_id and m.user_id = p_employee_user_id
      and m.active
      and m.role <> 'owner'
      and m.user_id <> (select b.owner_user_id from public.businesses b where b.id = p_business_id);
    if not found then
        raise exception 'employee not found' using errcode = 'P0001';
    end if;

    perform private.save_staff_profile(p_business_id, p_employee_user_id, p_full_name, p_phone);
end
$$;

-- replace_employee_login -----------------------------------------------------------------------
-- As before; the new login must have been made for this business.
create or replace function public.replace_employee_login(
    p_business_id uuid,
    p_old_user_id uuid,
    p_new_user_id uuid,
    p_full_name text,
    p_phone text,
    p_role text,
    p_branch_id uuid)
    returns void
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_owner uuid;
begin
    perform private.check_staff_change(p_business_id, p_role, p_branch_id);
    select b.owner_user_id into v_owner from public.businesses b where b.id = p_business_id;

    if p_new_user_id is null or p_old_user_id is null or p_new_user_id = p_old_user_id
       or p_new_user_id = v_owner then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    -- Lock the old membership; it must be an employee of this business.
    perform 1 from public.business_members m
    where m.business_id = p_business_id and m.user_id = p_old_user_id
      and m.role <> 'owner' and m.user_id <> v_owner
    for update;
    if not found then
        raise exception 'employee not found' using errcode = 'P0001';
    end if;
    -- A login that does not exist goes on to the insert, which its key to the accounts table
    -- refuses with the error the client knows.
    if exists (select 1 from auth.users u where u.id = p_new_user_id)
       and not private.is_employee_login_for(p_new_user_id, p_business_id) then
        raise exception 'not allowed: the new login was not made for this business'
            using errcode = '42501';
    end if;

    insert into public.business_members (business_id, user_id, branch_id, role, active)
    values (p_business_id, p_new_user_id, p_branch_id, p_role, true)
    on conflict (business_id, user_id) do update
    set branch_id = excluded.branch_id,
        role = excluded.role,
        active = true;

    update public.business_members m
    set active = false
    where m.business_id = p_business_id and m.user_id = p_old_user_id;

    perform private.save_staff_profile(p_business_id, p_new_user_id, p_full_name, p_phone);
end
$$;

-- pending_employee_login -----------------------------------------------------------------------
-- The owner's employee login with this e-mail that may still be attached: made for this business,
-- in no other business, and either in none at all or already an active member of this one (the
-- membership went in but its answer was lost). Gives {"user_id", "email_confirmed", "member"}, or
-- null for any other address, so it tells nothing about accounts the business did not make.
create or replace function public.pending_employee_login(
    p_business_id uuid,
    p_email text)
    returns jsonb
    language plpgsql stable security definer
    set search_path = ''
as $$
declare
    v_user_id uuid;
    v_confirmed boolean;
    v_active boolean;
begin
    if (select auth.uid()) is null
       or not exists (select 1 from public.businesses b
                      where b.id = p_business_id and b.owner_user_id = (select auth.uid())) then
        raise exception 'not allowed' using errcode = '42501';
    end if;

    select u.id, u.email_confirmed_at is not null into v_user_id, v_confirmed
    from auth.users u
    where lower(u.email) = lower(btrim(coalesce(p_email, '')))
    limit 1;
    if v_user_id is null or not private.is_employee_login_for(v_user_id, p_business_id) then
        return null;
    end if;

    select m.active into v_active
    from public.business_members m
    where m.business_id = p_business_id and m.user_id = v_user_id;
    if v_active is false then
        -- Removed from the business, or an employee's earlier login: not to be taken up again.
        return null;
    end if;
    return jsonb_build_object('user_id', v_user_id,
                              'email_confirmed', v_confirmed,
                              'member', coalesce(v_active, false));
end
$$;

do $$
declare
    f text;
begin
    foreach f in array array['public.update_employee_details(uuid, uuid, text, text, text, uuid)',
                             'public.replace_employee_login(uuid, uuid, uuid, text, text, text, uuid)',
                             'public.pending_employee_login(uuid, text)'] loop
        execute format('revoke all on function %s from public, anon, service_role', f);
        execute format('grant execute on function %s to authenticated', f);
    end loop;
end
$$;
