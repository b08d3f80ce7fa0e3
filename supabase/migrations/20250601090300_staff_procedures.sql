-- Procedures for sign-in bookkeeping and the owner's staff tools.
--
-- Security definer with an empty search_path; each checks the caller itself. The staff tools are
-- the business owner's alone and never touch the owner's own membership.

-- record_login ---------------------------------------------------------------------------------
-- Counts one sign-in on each of the caller's active memberships and writes a login event for each.
create or replace function public.record_login()
    returns void
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_uid uuid := (select auth.uid());
begin
    if v_uid is null then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    with counted as (
        update public.business_members m
        set last_login_at = now(),
            login_count = m.login_count + 1
        where m.user_id = v_uid and m.active
        returning m.business_id, m.branch_id
    )
    insert into public.employee_login_events (business_id, user_id, branch_id, logged_in_at)
    select c.business_id, v_uid, c.branch_id, now() from counted c;
end
$$;

-- Checks shared by the staff tools: the caller owns the business, the role is an employee role,
-- and the branch (when given) belongs to the business.
create or replace function private.check_staff_change(
    p_business_id uuid,
    p_role text,
    p_branch_id uuid)
    returns void
    language plpgsql stable security definer
    set search_path = ''
as $$
begin
    if (select auth.uid()) is null
       or not exists (select 1 from public.businesses b
                      where b.id = p_business_id and b.owner_user_id = (select auth.uid())) then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    if p_role is null or p_role not in ('manager', 'cashier', 'stock_manager', 'accountant') then
        raise exception 'invalid employee role: %', p_role using errcode = '22023';
    end if;
    if p_branch_id is not null
       and not exists (select 1 from public.branches br
                       where br.id = p_branch_id and br.business_id = p_business_id) then
        raise exception 'branch not found' using errcode = 'P0001';
    end if;
end
$$;
revoke all on function private.check_staff_change(uuid, text, uuid) from public, anon, authenticated;

-- Writes an employee's name and phone into their profile, creating it when it is missing.
create or replace function private.save_employee_profile(
    p_user_id uuid,
    p_full_name text,
    p_phone text)
    returns void
    language sql volatile security definer
    set search_path = ''
as $$
    insert into public.profiles (user_id, full_name, email, phone)
    select p_user_id, btrim(coalesce(p_full_name, '')), coalesce(u.email, ''),
           btrim(coalesce(p_phone, ''))
    from auth.users u where u.id = p_user_id
    on conflict (user_id) do update
    set full_name = excluded.full_name,
        phone = excluded.phone
$$;
-- Only the staff procedures write other people's profiles.
revoke all on function private.save_employee_profile(uuid, text, text) from public, anon, authenticated;

-- update_employee_details ----------------------------------------------------------------------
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
      and m.role <> 'owner'
      and m.user_id <> (select b.owner_user_id from public.businesses b where b.id = p_business_id);
    if not found then
        raise exception 'employee not found' using errcode = 'P0001';
    end if;

    perform private.save_employee_profile(p_employee_user_id, p_full_name, p_phone);
end
$$;

-- deactivate_employee --------------------------------------------------------------------------
-- The member stops being active; the account itself stays.
create or replace function public.deactivate_employee(
    p_business_id uuid,
    p_employee_user_id uuid)
    returns void
    language plpgsql volatile security definer
    set search_path = ''
as $$
begin
    if (select auth.uid()) is null
       or not exists (select 1 from public.businesses b
                      where b.id = p_business_id and b.owner_user_id = (select auth.uid())) then
        raise exception 'not allowed' using errcode = '42501';
    end if;

    update public.business_members m
    set active = false
    where m.business_id = p_business_id and m.user_id = p_employee_user_id
      and m.role <> 'owner'
      and m.user_id <> (select b.owner_user_id from public.businesses b where b.id = p_business_id);
    if not found then
        raise exception 'employee not found' using errcode = 'P0001';
    end if;
end
$$;

-- replace_employee_login -----------------------------------------------------------------------
-- Moves an employee's place in the business from the old account to a new one (a new login
-- e-mail): the new account becomes an active member with the given role and branch, its profile
-- gets the name and phone, and the old account's membership stops being active.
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
    if exists (select 1 from public.business_members m
               where m.business_id = p_business_id and m.user_id = p_new_user_id
                 and m.role = 'owner') then
        raise exception 'not allowed' using errcode = '42501';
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

    perform private.save_employee_profile(p_new_user_id, p_full_name, p_phone);
end
$$;

do $$
declare
    f text;
begin
    foreach f in array array['public.record_login()',
                             'public.update_employee_details(uuid, uuid, text, text, text, uuid)',
                             'public.deactivate_employee(uuid, uuid)',
                             'public.replace_employee_login(uuid, uuid, uuid, text, text, text, uuid)'] loop
        execute format('revoke all on function %s from public, anon, service_role', f);
        execute format('grant execute on function %s to authenticated', f);
    end loop;
end
$$;
