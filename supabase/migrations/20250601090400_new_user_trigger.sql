-- A new account's rows, made from the data given at sign-up (auth.users.raw_user_meta_data).
--
-- Every account gets its profile (full name, e-mail, phone). An owner's sign-up
-- (account_type "owner") also creates the business with its name, type, address and currency,
-- its first branch named by branch_name ("Main Branch" when empty), and the owner's membership.
-- An employee's membership is inserted by the owner's client afterwards.

create or replace function private.handle_new_user()
    returns trigger
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_meta jsonb := coalesce(new.raw_user_meta_data, '{}'::jsonb);
    v_business_id uuid;
    v_address text := btrim(coalesce(v_meta ->> 'business_address', ''));
begin
    if jsonb_typeof(v_meta) <> 'object' then
        v_meta := '{}'::jsonb;
    end if;

    insert into public.profiles (user_id, full_name, email, phone)
    values (new.id,
            btrim(coalesce(v_meta ->> 'full_name', '')),
            coalesce(new.email, ''),
            btrim(coalesce(v_meta ->> 'phone', '')))
    on conflict (user_id) do nothing;

    if v_meta ->> 'account_type' = 'owner' then
        insert into public.businesses (owner_user_id, name, business_type, address,
                                       currency_code, currency_symbol)
        values (new.id,
                btrim(coalesce(v_meta ->> 'business_name', '')),
                btrim(coalesce(v_meta ->> 'business_type', '')),
                v_address,
                nullif(btrim(coalesce(v_meta ->> 'currency_code', '')), ''),
                nullif(btrim(coalesce(v_meta ->> 'currency_symbol', '')), ''))
        returning id into v_business_id;

        insert into public.branches (business_id, name, address)
        values (v_business_id,
                coalesce(nullif(btrim(coalesce(v_meta ->> 'branch_name', '')), ''), 'Main Branch'),
                v_address);

        insert into public.business_members (business_id, user_id, branch_id, role, active)
        values (v_business_id, new.id, null, 'owner', true);
    end if;
    return new;
end
$$;
revoke all on function private.handle_new_user() from public, anon, authenticated;

-- Triggers on auth.users are made only when missing: the deploying role of a hosted project may
-- create triggers there but, not owning the table, can neither drop nor replace them. A change of
-- behaviour goes into the trigger function, which is replaced above.
do $$
begin
    if not exists (select 1 from pg_catalog.pg_trigger t
                   where t.tgrelid = 'auth.users'::regclass and t.tgname = 'on_auth_user_created') then
        create trigger on_auth_user_created
            after insert on auth.users
            for each row execute function private.handle_new_user();
    end if;
end
$$;

-- The profile keeps the account's e-mail address when it changes.
create or replace function private.handle_user_email_change()
    returns trigger
    language plpgsql volatile security definer
    set search_path = ''
as $$
begin
    update public.profiles p set email = coalesce(new.email, '') where p.user_id = new.id;
    return new;
end
$$;
revoke all on function private.handle_user_email_change() from public, anon, authenticated;

do $$
begin
    if not exists (select 1 from pg_catalog.pg_trigger t
                   where t.tgrelid = 'auth.users'::regclass and t.tgname = 'on_auth_user_email_changed') then
        create trigger on_auth_user_email_changed
            after update of email on auth.users
            for each row
            when (old.email is distinct from new.email)
            execute function private.handle_user_email_change();
    end if;
end
$$;
