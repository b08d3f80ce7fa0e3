-- Sync by changes: what a client needs to bring its copy of a business up to date by reading only
-- what changed since its last sync, through plain REST filters.
--
-- 1. A change marker. Every table the desktop store loads carries `change_id bigint not null`: the
--    id of the transaction that last inserted or updated the row (`pg_current_xact_id()`), set by
--    a BEFORE trigger that overrides whatever the writer sent. Request roles have no column grant
--    on it either.
-- 2. Tombstones. `sync_tombstones` keeps one row per deleted row (table name and row id), written
--    by AFTER DELETE triggers, and one per row that an update moved out of a branch (for the old
--    branch, whose employees no longer see it). Row security gives a member the tombstones of what
--    they could see; nobody writes them through the API.
-- 3. A watermark. `sync_watermark()` is the oldest transaction still running. Every transaction
--    with a smaller id has finished, so a client that takes W := sync_watermark(), then reads, and
--    next time reads rows and tombstones with `change_id >= W`, never skips a row that a long
--    transaction committed after its neighbours were read.
--
-- A client applies the tombstones it read before the rows it read: a row moved out of a branch
-- and still visible (the owner sees every branch) comes back with the same change_id.
--
-- Also here: checkout_sale takes the customer and links it in the same transaction, so a credit
-- sale never exists without its customer; attach_sale_customer lets a cashier link only their own
-- fresh sale, and records every link in the audit trail.
--
-- Written to be applied again without error.

-- Change marker --------------------------------------------------------------------------------
create or replace function private.stamp_change_id()
    returns trigger
    language plpgsql
    set search_path = ''
as $$
begin
    new.change_id := pg_catalog.pg_current_xact_id()::text::bigint;
    return new;
end
$$;
revoke all on function private.stamp_change_id() from public, anon, authenticated;

-- Existing rows are stamped with this migration's transaction: a constant default fills them
-- without rewriting the tables (no long lock on a hosted project), and is dropped again so that
-- only the trigger ever sets the column.
do $$
declare
    t text;
    v_migration bigint := pg_current_xact_id()::text::bigint;
begin
    foreach t in array array['businesses', 'profiles', 'branches', 'business_members', 'suppliers',
                             'customers', 'products', 'purchases', 'expenses', 'sales', 'sale_items',
                             'credit_payments', 'employee_login_events', 'audit_logs'] loop
        if not exists (select 1 from pg_attribute a
                       where a.attrelid = format('public.%I', t)::regclass
                         and a.attname = 'change_id' and not a.attisdropped) then
            execute format('alter table public.%I add column change_id bigint not null default %s',
                           t, v_migration);
            execute format('alter table public.%I alter column change_id drop default', t);
            execute format('comment on column public.%I.change_id is %L', t,
                           'Id of the transaction that last inserted or updated the row (set by trigger).');
        end if;
        execute format('create or replace trigger stamp_change_id before insert or update on public.%I '
                       'for each row execute function private.stamp_change_id()', t);
    end loop;
end
$$;

-- What a refresh asks for: the rows of a business (or of a branch) changed since a watermark.
-- The business row is read by id and profiles by account, both tiny; profiles also by marker.
create index if not exists profiles_change_id_idx on public.profiles (change_id);
do $$
declare
    t text;
begin
    foreach t in array array['branches', 'business_members', 'suppliers', 'customers', 'products',
                             'purchases', 'expenses', 'sales', 'sale_items', 'credit_payments',
                             'employee_login_events', 'audit_logs'] loop
        execute format('create index if not exists %I on public.%I (business_id, change_id)',
                       t || '_business_change_idx', t);
    end loop;
    foreach t in array array['business_members', 'suppliers', 'customers', 'products', 'purchases',
                             'expenses', 'sales', 'sale_items', 'credit_payments', 'audit_logs'] loop
        execute format('create index if not exists %I on public.%I (branch_id, change_id)',
                       t || '_branch_change_idx', t);
    end loop;
end
$$;

-- Tombstones -----------------------------------------------------------------------------------
create table if not exists public.sync_tombstones (
    id uuid primary key default gen_random_uuid(),
    -- Deleting a business deletes its tombstones; the triggers below write none for a business
    -- that is being deleted.
    business_id uuid not null references public.businesses (id) on delete cascade,
    -- The branch whose members saw the row; null for rows every member of the business sees
    -- (branches, the owner's membership and profile).
    branch_id uuid,
    table_name text not null,
    row_id uuid not null,
    change_id bigint not null default (pg_current_xact_id()::text::bigint),
    created_at timestamptz not null default now()
);
comment on table public.sync_tombstones is
    'One row per deleted row (and per row moved out of a branch), for clients that sync by changes. Written only by triggers.';
create index if not exists sync_tombstones_business_change_idx
    on public.sync_tombstones (business_id, change_id);
create index if not exists sync_tombstones_branch_change_idx
    on public.sync_tombstones (branch_id, change_id);

alter table public.sync_tombstones enable row level security;
revoke all on table public.sync_tombstones from public, anon, authenticated, service_role;
grant select on table public.sync_tombstones to authenticated, service_role;

-- The owner reads every tombstone of the business; an active employee those of their branch and
-- the business-wide ones.
drop policy if exists "members read the tombstones of what they could see" on public.sync_tombstones;
create policy "members read the tombstones of what they could see" on public.sync_tombstones
    for select to authenticated
    using (business_id = (select private.owned_business_id())
           or branch_id = any ((select private.member_branch_ids())::uuid[])
           or (branch_id is null
               and business_id = any ((select private.active_business_ids())::uuid[])));

-- Rows deleted by one statement, from its transition table. TG_ARGV[0] says where the rows
-- belong: 'branch' (the row's branch_id, which may be null) or 'business' (no branch). A row
-- whose business is gone was deleted with its business: no tombstone (its business_id could not
-- be stored, and nobody is left to read it).
create or replace function private.record_deleted_rows()
    returns trigger
    language plpgsql volatile security definer
    set search_path = ''
as $$
begin
    if tg_argv[0] = 'branch' then
        insert into public.sync_tombstones (business_id, branch_id, table_name, row_id, change_id)
        select d.business_id, d.branch_id, tg_table_name, d.id,
               pg_catalog.pg_current_xact_id()::text::bigint
        from deleted_rows d
        where exists (select 1 from public.businesses b where b.id = d.business_id);
    else
        insert into public.sync_tombstones (business_id, branch_id, table_name, row_id, change_id)
        select d.business_id, null, tg_table_name, d.id,
               pg_catalog.pg_current_xact_id()::text::bigint
        from deleted_rows d
        where exists (select 1 from public.businesses b where b.id = d.business_id);
    end if;
    return null;
end
$$;
revoke all on function private.record_deleted_rows() from public, anon, authenticated;

-- A profile belongs to no business: its tombstone goes to every business the account is a
-- member of, under the member's branch (the owner's membership has none: business-wide). It is
-- written before the row goes: when an account is deleted, its memberships are deleted in the
-- same cascade, and are gone by the time AFTER triggers run.
create or replace function private.record_deleted_profile()
    returns trigger
    language plpgsql volatile security definer
    set search_path = ''
as $$
begin
    insert into public.sync_tombstones (business_id, branch_id, table_name, row_id, change_id)
    select m.business_id, m.branch_id, tg_table_name, old.id,
           pg_catalog.pg_current_xact_id()::text::bigint
    from public.business_members m
    where m.user_id = old.user_id
      and exists (select 1 from public.businesses b where b.id = m.business_id);
    return old;
end
$$;
revoke all on function private.record_deleted_profile() from public, anon, authenticated;

-- A row whose branch changed (an employee moved, or left without a branch when theirs was
-- deleted): the employees of the old branch drop it.
create or replace function private.record_branch_move()
    returns trigger
    language plpgsql volatile security definer
    set search_path = ''
as $$
begin
    insert into public.sync_tombstones (business_id, branch_id, table_name, row_id, change_id)
    select old.business_id, old.branch_id, tg_table_name, old.id,
           pg_catalog.pg_current_xact_id()::text::bigint
    where exists (select 1 from public.businesses b where b.id = old.business_id);
    return null;
end
$$;
revoke all on function private.record_branch_move() from public, anon, authenticated;

-- The business row itself has no tombstone: deleting it deletes its tombstones too, and a client
-- that no longer finds its business loads again from scratch.
create or replace trigger record_deleted_rows after delete on public.branches
    referencing old table as deleted_rows
    for each statement execute function private.record_deleted_rows('business');
create or replace trigger record_deleted_profile before delete on public.profiles
    for each row execute function private.record_deleted_profile();
do $$
declare
    t text;
begin
    foreach t in array array['business_members', 'suppliers', 'customers', 'products', 'purchases',
                             'expenses', 'sales', 'sale_items', 'credit_payments',
                             'employee_login_events', 'audit_logs'] loop
        execute format('create or replace trigger record_deleted_rows after delete on public.%I '
                       'referencing old table as deleted_rows '
                       'for each statement execute function private.record_deleted_rows(''branch'')', t);
        execute format('create or replace trigger record_branch_move after update on public.%I '
                       'for each row when (old.branch_id is not null '
                       'and old.branch_id is distinct from new.branch_id) '
                       'execute function private.record_branch_move()', t);
    end loop;
end
$$;

-- Watermark ------------------------------------------------------------------------------------
-- The oldest transaction still running when the caller's snapshot was taken: every transaction
-- with a smaller id had finished by then. Ask for it in a request of its own, before reading.
create or replace function public.sync_watermark()
    returns bigint
    language sql stable
    set search_path = ''
as $$
    select pg_catalog.pg_snapshot_xmin(pg_catalog.pg_current_snapshot())::text::bigint
$$;

-- Customers at the till --------------------------------------------------------------------------
-- The customer a sale is linked to: the given saved customer of the branch, else the first of the
-- branch whose phone key matches, or, without a phone, the first whose name matches (trimmed,
-- case-blind), else a new customer of the branch. Name and phone come trimmed.
create or replace function private.sale_customer(
    p_business_id uuid,
    p_branch_id uuid,
    p_customer_id uuid,
    p_name text,
    p_phone text)
    returns public.customers
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_key text := private.customer_key(p_phone);
    v_customer public.customers%rowtype;
begin
    if p_customer_id is not null then
        select * into v_customer
        from public.customers c
        where c.id = p_customer_id and c.business_id = p_business_id and c.branch_id = p_branch_id;
        if not found then
            raise exception 'customer not found' using errcode = 'P0001';
        end if;
        return v_customer;
    end if;

    -- Serialise customer creation per branch, so two tills naming the same new customer at
    -- once create one customer, not two.
    perform pg_advisory_xact_lock(hashtextextended('ledgora.customers:' || p_branch_id::text, 0));

    if v_key <> '' then
        select * into v_customer
        from public.customers c
        where c.branch_id = p_branch_id and private.customer_key(c.phone) = v_key
        order by c.created_at, c.id
        limit 1;
    else
        select * into v_customer
        from public.customers c
        where c.branch_id = p_branch_id and lower(btrim(c.name)) = lower(p_name)
        order by c.created_at, c.id
        limit 1;
    end if;

    if v_customer.id is null then
        insert into public.customers (business_id, branch_id, name, phone, created_by)
        values (p_business_id, p_branch_id, p_name, p_phone, (select auth.uid()))
        returning * into v_customer;
    end if;
    return v_customer;
end
$$;
revoke all on function private.sale_customer(uuid, uuid, uuid, text, text) from public, anon, authenticated;

-- checkout_sale --------------------------------------------------------------------------------
-- Records one sale with its lines, prices and costs taken from the products, lowers stock, and
-- links the customer (a saved customer's id, or a name and/or phone found or added as
-- attach_sale_customer does). A credit sale needs a customer. Everything happens in one
-- transaction: a customer that cannot be stored leaves no sale and no stock change.
-- The product rows are locked in id order, so two tills selling the same products wait for each
-- other instead of deadlocking, and the second sees the stock the first left.
-- Replaces the four-parameter version; calls that name only those four still match.
drop function if exists public.checkout_sale(uuid, uuid, text, jsonb);
create or replace function public.checkout_sale(
    p_business_id uuid,
    p_branch_id uuid,
    p_payment_method text,
    p_lines jsonb,
    p_customer_id uuid default null,
    p_customer_name text default null,
    p_customer_phone text default null)
    returns uuid
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_uid uuid := (select auth.uid());
    v_role text;
    v_sale_id uuid := gen_random_uuid();
    v_now timestamptz := now();
    v_method text := btrim(coalesce(p_payment_method, ''));
    v_credit boolean;
    v_name text := btrim(coalesce(p_customer_name, ''));
    v_phone text := btrim(coalesce(p_customer_phone, ''));
    v_customer public.customers%rowtype;
    v_line jsonb;
    v_quantity numeric;
    v_ids uuid[] := '{}';
    v_quantities integer[] := '{}';
    v_count integer;
begin
    if v_uid is null then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    v_role := private.caller_branch_role(p_business_id, p_branch_id);
    if v_role is null or v_role not in ('owner', 'manager', 'cashier') then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    if lower(v_method) not in ('cash', 'bank transfer', 'card / pos', 'credit') then
        raise exception 'unknown payment method: %', p_payment_method using errcode = '22023';
    end if;
    v_credit := lower(v_method) = 'credit';
    if v_credit and p_customer_id is null and v_name = '' and v_phone = '' then
        raise exception 'a credit sale needs a customer' using errcode = '22023';
    end if;
    if p_lines is null or jsonb_typeof(p_lines) <> 'array' or jsonb_array_length(p_lines) = 0 then
        raise exception 'a sale needs at least one line' using errcode = '22023';
    end if;

    -- Read and check every line before touching anything.
    for v_line in select e.value from jsonb_array_elements(p_lines) as e loop
        if jsonb_typeof(v_line) <> 'object' or jsonb_typeof(v_line -> 'product_id') <> 'string'
           or (v_line ->> 'product_id') !~* '^[0-9a-f]{8}-?([0-9a-f]{4}-?){3}[0-9a-f]{12}$' then
            raise exception 'product not found' using errcode = 'P0001';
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
        v_ids := v_ids || (v_line ->> 'product_id')::uuid;
        v_quantities := v_quantities || v_quantity::integer;
    end loop;

    -- Lock the products in a fixed order.
    perform 1
    from public.products p
    where p.id = any (v_ids)
    order by p.id
    for update;

    select count(*) into v_count
    from unnest(v_ids) as l(product_id)
    left join public.products p
        on p.id = l.product_id and p.business_id = p_business_id and p.branch_id = p_branch_id
    where p.id is null;
    if v_count > 0 then
        raise exception 'product not found' using errcode = 'P0001';
    end if;

    -- A product may appear on several lines; its stock must cover them all.
    select count(*) into v_count
    from (select l.product_id, sum(l.quantity) as wanted
          from unnest(v_ids, v_quantities) as l(product_id, quantity)
          group by l.product_id) w
    join public.products p on p.id = w.product_id
    where p.quantity < w.wanted;
    if v_count > 0 then
        raise exception 'insufficient stock' using errcode = 'P0001';
    end if;

    if p_customer_id is not null or v_name <> '' or v_phone <> '' then
        v_customer := private.sale_customer(p_business_id, p_branch_id, p_customer_id, v_name, v_phone);
        v_name := coalesce(nullif(v_name, ''), v_customer.name);
        v_phone := coalesce(nullif(v_phone, ''), v_customer.phone);
    end if;

    insert into public.sales (id, business_id, branch_id, cashier_id, cashier_name, payment_method,
                              customer_id, customer_name, customer_phone, credit_customer_name,
                              credit_customer_phone, created_at)
    values (v_sale_id, p_business_id, p_branch_id, v_uid, private.caller_display_name(), v_method,
            v_customer.id,
            case when v_customer.id is not null then v_name end,
            case when v_customer.id is not null then v_phone end,
            case when v_customer.id is not null and v_credit then v_name end,
            case when v_customer.id is not null and v_credit then v_phone end,
            v_now);

    -- Lines keep the cart's order: line_no, and created_at one microsecond apart, so that a
    -- reader ordering by (created_at, id) gets them back as they were sold.
    insert into public.sale_items (business_id, branch_id, sale_id, product_id, line_no,
                                   product_name, quantity, unit_price, unit_cost, created_at)
    select p_business_id, p_branch_id, v_sale_id, p.id, l.line_no::integer, p.name, l.quantity,
           p.selling_price, p.cost_price,
           v_now + (l.line_no - 1) * interval '1 microsecond'
    from unnest(v_ids, v_quantities) with ordinality as l(product_id, quantity, line_no)
    join public.products p on p.id = l.product_id
    order by l.line_no;

    update public.products p
    set quantity = p.quantity - w.wanted,
        updated_by = v_uid
    from (select l.product_id, sum(l.quantity) as wanted
          from unnest(v_ids, v_quantities) as l(product_id, quantity)
          group by l.product_id) w
    where p.id = w.product_id;

    return v_sale_id;
end
$$;

-- attach_sale_customer -------------------------------------------------------------------------
-- Links a sale to a customer of its branch, found or added as checkout_sale does; the sale then
-- carries the customer's id, name and phone, and a credit sale also the credit customer fields.
-- The owner and managers link any sale of their business or branch; a cashier (or stock manager)
-- only their own sale of the last ten minutes that has no customer yet. Every link is recorded in
-- the audit trail.
create or replace function public.attach_sale_customer(
    p_sale_id uuid,
    p_customer_name text,
    p_customer_phone text)
    returns void
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_uid uuid := (select auth.uid());
    v_sale public.sales%rowtype;
    v_role text;
    v_name text := btrim(coalesce(p_customer_name, ''));
    v_phone text := btrim(coalesce(p_customer_phone, ''));
    v_customer public.customers%rowtype;
    v_credit boolean;
    v_details text;
begin
    if v_uid is null then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    select * into v_sale from public.sales s where s.id = p_sale_id for update;
    if not found then
        raise exception 'sale not found' using errcode = 'P0001';
    end if;
    v_role := private.caller_branch_role(v_sale.business_id, v_sale.branch_id);
    if v_role is null then
        raise exception 'sale not found' using errcode = 'P0001';
    end if;
    if v_role not in ('owner', 'manager', 'cashier', 'stock_manager') then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    if v_name = '' and v_phone = '' then
        raise exception 'customer name or phone is required' using errcode = '22023';
    end if;
    if v_role in ('cashier', 'stock_manager')
       and (v_sale.cashier_id is distinct from v_uid
            or v_sale.created_at < now() - interval '10 minutes'
            or v_sale.customer_id is not null) then
        raise exception 'not allowed' using errcode = '42501';
    end if;

    v_customer := private.sale_customer(v_sale.business_id, v_sale.branch_id, null, v_name, v_phone);
    v_name := coalesce(nullif(v_name, ''), v_customer.name);
    v_phone := coalesce(nullif(v_phone, ''), v_customer.phone);
    v_credit := lower(btrim(v_sale.payment_method)) = 'credit';

    update public.sales s
    set customer_id = v_customer.id,
        customer_name = v_name,
        customer_phone = v_phone,
        credit_customer_name = case when v_credit then v_name else s.credit_customer_name end,
        credit_customer_phone = case when v_credit then v_phone else s.credit_customer_phone end
    where s.id = v_sale.id;

    -- "Sale <id> • Customer: <name> • Phone: <phone>", and what the sale carried before.
    v_details := 'Sale ' || v_sale.id::text || ' • Customer: ' || v_name
                 || case when v_phone <> '' then ' • Phone: ' || v_phone else '' end;
    if v_sale.customer_id is not null or coalesce(v_sale.customer_name, '') <> ''
       or coalesce(v_sale.customer_phone, '') <> '' then
        v_details := v_details || ' | Before: ' || coalesce(nullif(v_sale.customer_name, ''), '-')
                     || case when coalesce(v_sale.customer_phone, '') <> ''
                             then ' • Phone: ' || v_sale.customer_phone else '' end;
    end if;
    insert into public.audit_logs (business_id, branch_id, actor_user_id, actor_name, action, details)
    values (v_sale.business_id, v_sale.branch_id, v_uid, private.caller_display_name(),
            'Sale customer linked', v_details);
end
$$;

do $$
declare
    f text;
begin
    foreach f in array array['public.checkout_sale(uuid, uuid, text, jsonb, uuid, text, text)',
                             'public.attach_sale_customer(uuid, text, text)',
                             'public.sync_watermark()'] loop
        execute format('revoke all on function %s from public, anon, service_role', f);
        execute format('grant execute on function %s to authenticated', f);
    end loop;
end
$$;

-- A hosted project's REST layer reads functions and columns from its schema cache.
notify pgrst, 'reload schema';
