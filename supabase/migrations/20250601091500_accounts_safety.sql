-- Accounts and the writes around them made safe.
--
-- 1. Only a confirmed account is attached to a business. An owner may sign an address up as an
--    employee login, but the membership goes in only once the address is confirmed: until then the
--    account belongs to nobody who proved the mailbox, and a sign-up by the real owner of the
--    address (which the auth service answers without changing the pending account) must never end
--    in somebody else's business. is_employee_login_for now asks for a confirmed address, so the
--    membership insert, replace_employee_login and pending_employee_login all do.
--
-- 2. A login that must confirm its address first is held for the business instead
--    (hold_employee_login: the address, branch, role, name and phone, and for a change of login
--    e-mail the login it replaces). The held membership is taken up by the login itself at its
--    first password sign-in after confirming (take_up_employee_login): a password sign-in proves
--    both the mailbox and the password the owner handed over, which an e-mailed code alone does
--    not. The newest hold wins and every hold for the address goes; a hold lasts seven days. A
--    hold names an address, not an account, so an address signed up for business A and abandoned
--    there never blocks business B: once its owner has a password of their own (Forgot password)
--    and signs in, B's hold is taken up.
--
-- 3. pending_employee_login never gives an active member (nor a login that is not confirmed).
--
-- 4. Stock receipts are written only by receive_stock and correct_stock_receipt (security
--    definer): the write policies of purchases go and the request roles lose the write grants, so
--    a receipt can no longer be written around the stock it moves. A receipt's product must be a
--    product of the receipt's branch (a trigger, as procedures and cascades write too).
--
-- 5. The audit entry of a return summarises its items when the full list would pass the
--    2,000-character limit of audit details: the count of lines, the first names that fit and
--    "and N more", so every return the procedure allows is stored.
--
-- Written to be applied again without error, without superuser rights.

-- 1: confirmed accounts only -------------------------------------------------------------------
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
                     and u.email_confirmed_at is not null
                     and (u.raw_user_meta_data ->> 'account_type') = 'employee'
                     and lower(btrim(u.raw_user_meta_data ->> 'business_id')) = p_business_id::text)
       and private.works_only_for(p_user_id, p_business_id)
$$;
revoke all on function private.is_employee_login_for(uuid, uuid) from public, anon, authenticated;

-- 2: held memberships --------------------------------------------------------------------------
create table if not exists private.employee_holds (
    business_id uuid not null references public.businesses (id) on delete cascade,
    email text not null,
    branch_id uuid,
    role text not null,
    full_name text not null default '',
    phone text not null default '',
    replaces_user_id uuid references auth.users (id) on delete set null,
    created_at timestamptz not null default now(),
    primary key (business_id, email)
);
comment on table private.employee_holds is
    'Memberships an owner asked for, waiting for the login of the address to confirm it and sign in; '
    'written by hold_employee_login, taken up by take_up_employee_login.';
create index if not exists employee_holds_email_idx on private.employee_holds (email, created_at desc);
alter table private.employee_holds enable row level security;
revoke all on table private.employee_holds from public, anon, authenticated;

-- The owner holds a membership for an address whose login is not confirmed yet (or is a
-- confirmed login this business made and has not attached). For any other address nothing is
-- held and the answer is the same, so it tells nothing about accounts the business did not make.
create or replace function public.hold_employee_login(
    p_business_id uuid,
    p_email text,
    p_branch_id uuid,
    p_role text,
    p_full_name text,
    p_phone text,
    p_replaces_user_id uuid default null)
    returns void
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_email text := lower(btrim(coalesce(p_email, '')));
    v_user_id uuid;
    v_confirmed boolean;
begin
    perform private.check_staff_change(p_business_id, p_role, p_branch_id);
    if v_email = '' or char_length(v_email) > 320 then
        raise exception 'an e-mail address is required' using errcode = '22023';
    end if;
    if p_replaces_user_id is not null
       and not exists (select 1 from public.business_members m
                       where m.business_id = p_business_id and m.user_id = p_replaces_user_id
                         and m.active and m.role <> 'owner') then
        raise exception 'employee not found' using errcode = 'P0001';
    end if;
    select u.id, u.email_confirmed_at is not null into v_user_id, v_confirmed
    from auth.users u where lower(u.email) = v_email limit 1;
    if v_user_id is null
       or (v_confirmed and not private.is_employee_login_for(v_user_id, p_business_id)) then
        return;
    end if;
    insert into private.employee_holds (business_id, email, branch_id, role, full_name, phone,
                                        replaces_user_id)
    values (p_business_id, v_email, p_branch_id, p_role,
            left(btrim(coalesce(p_full_name, '')), 200), left(btrim(coalesce(p_phone, '')), 50),
            p_replaces_user_id)
    on conflict (business_id, email) do update
    set branch_id = excluded.branch_id,
        role = excluded.role,
        full_name = excluded.full_name,
        phone = excluded.phone,
        replaces_user_id = excluded.replaces_user_id,
        created_at = now();
end
$$;

-- Called by the signed-in login itself, after a password sign-in: takes up the newest hold for
-- its confirmed address, if it owns no business and works for none. Gives the business's id, or
-- null when there was nothing to take up.
create or replace function public.take_up_employee_login()
    returns uuid
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_uid uuid := (select auth.uid());
    v_email text;
    v_hold private.employee_holds%rowtype;
begin
    if v_uid is null then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    select lower(u.email) into v_email
    from auth.users u where u.id = v_uid and u.email_confirmed_at is not null;
    -- An e-mailed code proves the mailbox only; the owner handed over a password.
    if v_email is null
       or not exists (select 1
                      from jsonb_array_elements(coalesce((select auth.jwt()) -> 'amr', '[]'::jsonb)) a
                      where jsonb_typeof(a) = 'object' and a ->> 'method' = 'password') then
        return null;
    end if;
    delete from private.employee_holds h where h.created_at < now() - interval '7 days';
    select * into v_hold
    from private.employee_holds h
    where h.email = v_email
    order by h.created_at desc
    limit 1
    for update;
    if not found then
        return null;
    end if;
    delete from private.employee_holds h where h.email = v_email;
    if not private.works_only_for(v_uid, v_hold.business_id)
       or exists (select 1 from public.business_members m
                  where m.business_id = v_hold.business_id and m.user_id = v_uid and not m.active) then
        return null;
    end if;
    if v_hold.branch_id is not null
       and not exists (select 1 from public.branches br
                       where br.id = v_hold.branch_id and br.business_id = v_hold.business_id) then
        v_hold.branch_id := null;
    end if;

    insert into public.business_members (business_id, user_id, branch_id, role, active)
    values (v_hold.business_id, v_uid, v_hold.branch_id, v_hold.role, true)
    on conflict (business_id, user_id) do nothing;
    if v_hold.replaces_user_id is not null then
        update public.business_members m
        set active = false
        where m.business_id = v_hold.business_id and m.user_id = v_hold.replaces_user_id
          and m.role <> 'owner';
    end if;
    perform private.save_staff_profile(v_hold.business_id, v_uid, v_hold.full_name, v_hold.phone);
    return v_hold.business_id;
end
$$;

-- 3: pending_employee_login --------------------------------------------------------------------
-- A confirmed login this business made that is in no business yet; null for anybody else, an
-- active or former member of this business included.
create or replace function public.pending_employee_login(
    p_business_id uuid,
    p_email text)
    returns jsonb
    language plpgsql stable security definer
    set search_path = ''
as $$
declare
    v_user_id uuid;
begin
    if (select auth.uid()) is null
       or not exists (select 1 from public.businesses b
                      where b.id = p_business_id and b.owner_user_id = (select auth.uid())) then
        raise exception 'not allowed' using errcode = '42501';
    end if;

    select u.id into v_user_id
    from auth.users u
    where lower(u.email) = lower(btrim(coalesce(p_email, '')))
    limit 1;
    if v_user_id is null or not private.is_employee_login_for(v_user_id, p_business_id)
       or exists (select 1 from public.business_members m
                  where m.business_id = p_business_id and m.user_id = v_user_id) then
        return null;
    end if;
    return jsonb_build_object('user_id', v_user_id, 'email_confirmed', true, 'member', false);
end
$$;

do $$
declare
    f text;
begin
    foreach f in array array['public.hold_employee_login(uuid, text, uuid, text, text, text, uuid)',
                             'public.take_up_employee_login()',
                             'public.pending_employee_login(uuid, text)'] loop
        execute format('revoke all on function %s from public, anon, service_role', f);
        execute format('grant execute on function %s to authenticated', f);
    end loop;
end
$$;

-- 4: stock receipts only through their procedures ----------------------------------------------
drop policy if exists "stock staff receive stock" on public.purchases;
drop policy if exists "stock staff correct stock receipts" on public.purchases;
drop policy if exists "owners delete stock receipts" on public.purchases;
revoke insert, update, delete on table public.purchases from anon, authenticated;

create or replace function private.check_receipt_product()
    returns trigger
    language plpgsql volatile security definer
    set search_path = ''
as $$
begin
    if new.product_id is not null
       and not exists (select 1 from public.products p
                       where p.id = new.product_id and p.business_id = new.business_id
                         and p.branch_id is not distinct from new.branch_id) then
        raise exception 'product not found' using errcode = 'P0001';
    end if;
    return null;
end
$$;
revoke all on function private.check_receipt_product() from public, anon, authenticated;

do $$
begin
    if not exists (select 1 from pg_catalog.pg_trigger t
                   where t.tgrelid = 'public.purchases'::regclass and t.tgname = 'purchases_product_of_branch') then
        -- Checked at the end of the statement, as the foreign keys are: a product written in the
        -- same statement counts.
        create constraint trigger purchases_product_of_branch
            after insert or update of product_id, branch_id, business_id on public.purchases
            deferrable initially immediate
            for each row execute function private.check_receipt_product();
    end if;
end
$$;

-- 5: the audit entry of a return ---------------------------------------------------------------
-- The details of a return's audit entry, at most 2,000 characters: the items in full when they
-- fit, else "<count> lines: <first items>, and <n> more".
create or replace function private.return_audit_details(
    p_return_id uuid,
    p_sale_id uuid,
    p_receipt_no bigint,
    p_refund double precision,
    p_method text,
    p_reduction double precision,
    p_reason text)
    returns text
    language plpgsql stable security definer
    set search_path = ''
as $$
declare
    v_head text := 'Sale ' || p_sale_id::text || ' • Receipt No. ' || coalesce(p_receipt_no::text, '')
                   || ' • Items: ';
    v_tail text := ' • Refund: ' || trim(to_char(p_refund, 'FM999999999990.00')) || ' (' || p_method || ')'
                   || case when p_reduction > 0
                           then ' • Off the debt: ' || trim(to_char(p_reduction, 'FM999999999990.00'))
                           else '' end
                   || ' • Reason: ' || p_reason;
    v_budget integer;
    v_full text;
    v_count integer;
    v_shown integer := 0;
    v_list text := '';
    v_entry text;
    v_more text;
begin
    v_budget := 2000 - char_length(v_head) - char_length(v_tail);
    select string_agg(r.product_name || ' ×' || r.quantity
                      || case when r.restocked then '' else ' (not restocked)' end, ', '
                      order by r.created_at),
           count(*)
    into v_full, v_count
    from public.sale_return_items r where r.return_id = p_return_id;
    if char_length(coalesce(v_full, '')) <= v_budget then
        return v_head || coalesce(v_full, '') || v_tail;
    end if;
    for v_entry in
        select left(r.product_name, 80) || ' ×' || r.quantity
               || case when r.restocked then '' else ' (not restocked)' end
        from public.sale_return_items r where r.return_id = p_return_id
        order by r.created_at
    loop
        v_more := ', and ' || (v_count - v_shown - 1) || ' more';
        exit when char_length(v_count || ' lines: ' || v_list || case when v_shown > 0 then ', ' else '' end
                              || v_entry || v_more) > v_budget;
        v_list := v_list || case when v_shown > 0 then ', ' else '' end || v_entry;
        v_shown := v_shown + 1;
    end loop;
    return v_head || v_count || ' lines: ' || v_list
           || case when v_shown > 0 then ', and ' else 'and ' end || (v_count - v_shown) || ' more'
           || v_tail;
end
$$;
revoke all on function private.return_audit_details(uuid, uuid, bigint, double precision, text,
                                                     double precision, text)
    from public, anon, authenticated;

-- return_sale_items: as before, with the audit details above.
create or replace function public.return_sale_items(
    p_sale_id uuid,
    p_lines jsonb,
    p_refund_method text,
    p_reason text)
    returns uuid
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_uid uuid := (select auth.uid());
    v_sale public.sales%rowtype;
    v_role text;
    v_return_id uuid := gen_random_uuid();
    v_method text := btrim(coalesce(p_refund_method, ''));
    v_reason text := btrim(coalesce(p_reason, ''));
    v_line jsonb;
    v_quantity numeric;
    v_item_ids uuid[] := '{}';
    v_quantities integer[] := '{}';
    v_restock boolean[] := '{}';
    v_count integer;
    v_amount double precision;
    v_total double precision;
    v_paid double precision;
    v_reduced double precision;
    v_owed double precision;
    v_reduction double precision := 0;
    v_refund double precision;
begin
    if v_uid is null then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    -- One return of a sale at a time: the second waits and sees what the first took back.
    select * into v_sale from public.sales s where s.id = p_sale_id for update;
    if not found then
        raise exception 'sale not found' using errcode = 'P0001';
    end if;
    v_role := private.caller_branch_role(v_sale.business_id, v_sale.branch_id);
    if v_role is null then
        raise exception 'sale not found' using errcode = 'P0001';
    end if;
    if v_role not in ('owner', 'manager') then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    if lower(v_method) not in ('cash', 'bank transfer', 'card / pos') then
        raise exception 'unknown refund method: %', p_refund_method using errcode = '22023';
    end if;
    if v_reason = '' then
        raise exception 'a return needs a reason' using errcode = '22023';
    end if;
    if char_length(v_reason) > 1000 then
        raise exception 'reason is too long (at most 1000 characters)' using errcode = '22001';
    end if;
    if p_lines is null or jsonb_typeof(p_lines) <> 'array' or jsonb_array_length(p_lines) = 0 then
        raise exception 'a return needs at least one line' using errcode = '22023';
    end if;

    for v_line in select e.value from jsonb_array_elements(p_lines) as e loop
        if jsonb_typeof(v_line) <> 'object' or jsonb_typeof(v_line -> 'sale_item_id') <> 'string'
           or (v_line ->> 'sale_item_id') !~* '^[0-9a-f]{8}-?([0-9a-f]{4}-?){3}[0-9a-f]{12}$' then
            raise exception 'sale line not found' using errcode = 'P0001';
        end if;
        if jsonb_typeof(v_line -> 'quantity') = 'number' then
            v_quantity := (v_line ->> 'quantity')::numeric;
        elsif jsonb_typeof(v_line -> 'quantity') = 'string'
              and btrim(v_line ->> 'quantity') ~ '^[+-]?[0-9]{1,12}$' then
            v_quantity := btrim(v_line ->> 'quantity')::numeric;
        else
            v_quantity := null;
        end if;
        if v_quantity is null or v_quantity <> trunc(v_quantity) or v_quantity <= 0
           or v_quantity > 2147483647 then
            raise exception 'quantity must be a whole number greater than zero'
                using errcode = '22023';
        end if;
        if (v_line -> 'restock') is not null and jsonb_typeof(v_line -> 'restock') <> 'boolean' then
            raise exception 'restock must be true or false' using errcode = '22023';
        end if;
        v_item_ids := v_item_ids || (v_line ->> 'sale_item_id')::uuid;
        v_quantities := v_quantities || v_quantity::integer;
        v_restock := v_restock || coalesce((v_line ->> 'restock')::boolean, true);
    end loop;

    select count(*) into v_count
    from unnest(v_item_ids) as l(item_id)
    left join public.sale_items i on i.id = l.item_id and i.sale_id = v_sale.id
    where i.id is null;
    if v_count > 0 then
        raise exception 'sale line not found' using errcode = 'P0001';
    end if;

    -- Never more than sold minus already returned, per sale line (a line may be named twice).
    select count(*) into v_count
    from (select l.item_id, sum(l.quantity) as wanted
          from unnest(v_item_ids, v_quantities) as l(item_id, quantity)
          group by l.item_id) w
    join public.sale_items i on i.id = w.item_id
    where w.wanted > i.quantity - coalesce((select sum(r.quantity) from public.sale_return_items r
                                            where r.sale_item_id = i.id), 0);
    if v_count > 0 then
        raise exception 'return exceeds quantity sold' using errcode = 'P0001';
    end if;

    select coalesce(sum(i.unit_price * l.quantity), 0) into v_amount
    from unnest(v_item_ids, v_quantities) as l(item_id, quantity)
    join public.sale_items i on i.id = l.item_id;

    -- A credit sale: the return first comes off what is still owed.
    if lower(btrim(v_sale.payment_method)) = 'credit' then
        select coalesce(sum(i.unit_price * i.quantity), 0) into v_total
        from public.sale_items i where i.sale_id = v_sale.id;
        select coalesce(sum(c.amount), 0) into v_paid
        from public.credit_payments c where c.sale_id = v_sale.id;
        select coalesce(sum(r.debt_reduction), 0) into v_reduced
        from public.sale_returns r where r.sale_id = v_sale.id;
        v_owed := greatest(v_total - v_paid - v_reduced, 0);
        v_reduction := least(v_amount, v_owed);
    end if;
    v_refund := greatest(v_amount - v_reduction, 0);

    insert into public.sale_returns (id, business_id, branch_id, sale_id, amount, debt_reduction,
                                     refund_amount, refund_method, reason, returned_by,
                                     returned_by_name)
    values (v_return_id, v_sale.business_id, v_sale.branch_id, v_sale.id, v_amount, v_reduction,
            v_refund, v_method, v_reason, v_uid, left(private.caller_display_name(), 320));

    insert into public.sale_return_items (business_id, branch_id, return_id, sale_id, sale_item_id,
                                          product_id, product_name, quantity, unit_price,
                                          unit_cost, restocked, created_at)
    select v_sale.business_id, v_sale.branch_id, v_return_id, v_sale.id, i.id, i.product_id,
           i.product_name, l.quantity, i.unit_price, i.unit_cost,
           l.restock and i.product_id is not null,
           now() + (l.line_no - 1) * interval '1 microsecond'
    from unnest(v_item_ids, v_quantities, v_restock) with ordinality as l(item_id, quantity, restock, line_no)
    join public.sale_items i on i.id = l.item_id
    order by l.line_no;

    -- Back to stock, products locked in id order as checkout does. A product deleted since the
    -- sale has no stock to go back to.
    perform 1
    from public.products p
    where p.id in (select r.product_id from public.sale_return_items r
                   where r.return_id = v_return_id and r.restocked)
    order by p.id
    for update;
    update public.products p
    set quantity = least(p.quantity::bigint + w.back, 2147483647)::integer,
        updated_by = v_uid
    from (select r.product_id, sum(r.quantity) as back
          from public.sale_return_items r
          where r.return_id = v_return_id and r.restocked
          group by r.product_id) w
    where p.id = w.product_id;

    insert into public.audit_logs (business_id, branch_id, actor_user_id, actor_name, action, details)
    values (v_sale.business_id, v_sale.branch_id, v_uid, private.caller_display_name(), 'Sale returned',
            private.return_audit_details(v_return_id, v_sale.id, v_sale.receipt_no, v_refund, v_method,
                                         v_reduction, v_reason));

    return v_return_id;
end
$$;

-- A hosted project's REST layer reads functions and tables from its schema cache.
notify pgrst, 'reload schema';
