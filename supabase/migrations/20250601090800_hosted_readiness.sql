-- record_login counts a sign-in once, in the business signed into.
--
-- p_business_id names that business: the caller's active membership there gets last_login_at,
-- one more login_count and one login event; memberships in other businesses are left alone. A
-- caller who is no active member of it is refused. Without the parameter (callers written before
-- it existed) every active membership of the caller counts, as before.
-- Replaces the version without parameters; calls without arguments still match.
-- Written to be applied again without error.

drop function if exists public.record_login();

create or replace function public.record_login(p_business_id uuid default null)
    returns void
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_uid uuid := (select auth.uid());
    v_counted integer;
begin
    if v_uid is null then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    with counted as (
        update public.business_members m
        set last_login_at = now(),
            login_count = m.login_count + 1
        where m.user_id = v_uid
          and m.active
          and (p_business_id is null or m.business_id = p_business_id)
        returning m.business_id, m.branch_id
    ), events as (
        insert into public.employee_login_events (business_id, user_id, branch_id, logged_in_at)
        select c.business_id, v_uid, c.branch_id, now() from counted c
        returning 1
    )
    select count(*) into v_counted from events;
    if p_business_id is not null and v_counted = 0 then
        raise exception 'not allowed' using errcode = '42501';
    end if;
end
$$;

revoke all on function public.record_login(uuid) from public, anon, service_role;
grant execute on function public.record_login(uuid) to authenticated;
