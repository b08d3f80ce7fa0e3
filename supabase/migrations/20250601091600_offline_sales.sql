-- Sales rung up on a till that keeps them in its own outbox and sends them when it can.
--
-- 1. checkout_sale takes the sale's id made on the till (p_sale_id), the time it was rung up
--    (p_sold_at) and whether the till had no connection then (p_recorded_offline). Calling it again
--    with the same id and the same content answers the same id and changes nothing, so a till that
--    lost the answer simply asks again; the same id with other content is refused with 23505
--    "sale id already used". A sold-at time more than 5 minutes ahead or older than 30 days is
--    refused. Without an id the backend makes one, as before.
-- 2. A sale recorded offline has already happened at the counter: it is stored even when the
--    stock is short and the product's quantity may go below zero. Its lines are kept in
--    private.stock_shortfalls (with how many units the stock did not cover when it arrived) until
--    stock of the product is received or corrected upwards; sold_beyond_stock() (owner and
--    managers) lists them while the product is below zero: the offline sales since the last
--    delivery of a product that is now short, the first till's included when two tills sold the
--    last unit. A sale made online is refused below zero as before. Stock may
--    otherwise never be lowered below zero (a guard trigger replaces the plain check, which would
--    refuse the offline sale), and receiving stock is allowed while it is below zero.
-- 3. A customer new on the till carries an id made there (p_new_customer_id): the backend matches
--    an existing customer of the branch by the rules checkout always used (phone key, else name),
--    and only when none matches is the customer added, with the till's id; a repeat of the sale
--    finds that customer again. No customer is added twice however often the sale is sent.
-- 4. Sales waiting on a till are uploaded by the session of the user who made them, or by an
--    owner or a manager of the branch on the seller's behalf (p_seller_id): the seller must be an
--    active member of the branch (or its owner), the sale is recorded as the seller's, and the
--    upload is recorded in the audit trail. Nobody else may record a sale as someone else's.
--
-- Written to be applied again without error, and by a deploying role that is no superuser.

alter table public.sales add column if not exists recorded_offline boolean not null default false;
comment on column public.sales.recorded_offline is
    'True for a sale rung up while the till had no connection and uploaded later.';

-- Stock below zero only through an offline sale -------------------------------------------------
alter table public.products drop constraint if exists products_quantity_check;

create or replace function private.guard_product_quantity()
    returns trigger
    language plpgsql
    set search_path = ''
as $$
begin
    -- Lowering stock below zero is refused with the check violation the plain check gave, unless
    -- checkout_sale is storing an offline sale in this transaction. Raising it (a receipt, a
    -- correction upwards) is allowed whatever the quantity.
    if new.quantity < 0
       and (tg_op = 'INSERT' or new.quantity < old.quantity)
       and coalesce(current_setting('ledgora.offline_sale', true), '') <> 'on' then
        raise exception 'new row for relation "products" violates check constraint "products_quantity_check"'
            using errcode = '23514';
    end if;
    return new;
end
$$;
revoke all on function private.guard_product_quantity() from public, anon, authenticated;
create or replace trigger guard_product_quantity before insert or update of quantity on public.products
    for each row execute function private.guard_product_quantity();

-- Short lines of offline sales ------------------------------------------------------------------
create table if not exists private.stock_shortfalls (
    id uuid primary key default gen_random_uuid(),
    business_id uuid not null references public.businesses (id) on delete cascade,
    branch_id uuid not null references public.branches (id) on delete cascade,
    product_id uuid not null references public.products (id) on delete cascade,
    sale_id uuid not null references public.sales (id) on delete cascade,
    product_name text not null,
    short_by integer not null check (short_by >= 0),
    cashier_id uuid,
    cashier_name text not null default '',
    sold_at timestamptz not null,
    created_at timestamptz not null default now()
);
create index if not exists stock_shortfalls_business_idx
    on private.stock_shortfalls (business_id, sold_at);
create index if not exists stock_shortfalls_product_idx on private.stock_shortfalls (product_id);
create index if not exists stock_shortfalls_sale_idx on private.stock_shortfalls (sale_id);
revoke all on table private.stock_shortfalls from public, anon, authenticated;

-- The display name of a user as sales store it (private.caller_display_name, for any user).
create or replace function private.user_display_name(p_user_id uuid) returns text
    language sql stable security definer
    set search_path = ''
as $$
    select coalesce(
        nullif(btrim((select p.full_name from public.profiles p where p.user_id = p_user_id)), ''),
        nullif(btrim((select p.email from public.profiles p where p.user_id = p_user_id)), ''),
        (select u.email from auth.users u where u.id = p_user_id),
        '')
$$;
revoke all on function private.user_display_name(uuid) from public, anon, authenticated;

-- The lines of p_lines as (product_id, quantity) in order, checked as checkout_sale checks them.
create or replace function private.checkout_lines(p_lines jsonb,
                                                  out product_ids uuid[], out quantities integer[])
    language plpgsql immutable
    set search_path = ''
as $$
declare
    v_line jsonb;
    v_quantity numeric;
begin
    product_ids := '{}';
    quantities := '{}';
    if p_lines is null or jsonb_typeof(p_lines) <> 'array' or jsonb_array_length(p_lines) = 0 then
        raise exception 'a sale needs at least one line' using errcode = '22023';
    end if;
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
        product_ids := product_ids || (v_line ->> 'product_id')::uuid;
        quantities := quantities || v_quantity::integer;
    end loop;
end
$$;
revoke all on function private.checkout_lines(jsonb) from public, anon, authenticated;

-- The customer of a sale -----------------------------------------------------------------------
-- As before (a saved customer's id; else the first customer of the branch whose phone key matches,
-- or, without a phone, whose name matches; else a new customer of the branch), and a new customer
-- may take an id given by the caller: a till's, made while it was offline. An id already taken is
-- not used.
create or replace function private.sale_customer(
    p_business_id uuid,
    p_branch_id uuid,
    p_customer_id uuid,
    p_name text,
    p_phone text,
    p_new_id uuid)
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

    -- The same sale sent again: the customer it made the first time.
    if p_new_id is not null then
        select * into v_customer
        from public.customers c
        where c.id = p_new_id and c.business_id = p_business_id and c.branch_id = p_branch_id;
        if found then
            return v_customer;
        end if;
    end if;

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
        insert into public.customers (id, business_id, branch_id, name, phone, created_by)
        values (case when p_new_id is not null
                          and not exists (select 1 from public.customers c where c.id = p_new_id)
                     then p_new_id else gen_random_uuid() end,
                p_business_id, p_branch_id, p_name, p_phone, (select auth.uid()))
        returning * into v_customer;
    end if;
    return v_customer;
end
$$;
revoke all on function private.sale_customer(uuid, uuid, uuid, text, text, uuid) from public, anon, authenticated;

create or replace function private.sale_customer(
    p_business_id uuid,
    p_branch_id uuid,
    p_customer_id uuid,
    p_name text,
    p_phone text)
    returns public.customers
    language sql volatile security definer
    set search_path = ''
as $$
    select private.sale_customer(p_business_id, p_branch_id, p_customer_id, p_name, p_phone, null::uuid)
$$;
revoke all on function private.sale_customer(uuid, uuid, uuid, text, text) from public, anon, authenticated;

-- checkout_sale --------------------------------------------------------------------------------
-- Records one sale with its lines, prices and costs taken from the products, lowers stock, and
-- links the customer (a saved customer's id, or a name and/or phone found or added as
-- attach_sale_customer does). A credit sale needs a customer. Everything happens in one
-- transaction. The product rows are locked in id order, so two tills selling the same products
-- wait for each other instead of deadlocking, and the second sees the stock the first left.
-- Replaces the seven-parameter version; calls that name only those parameters still match.
drop function if exists public.checkout_sale(uuid, uuid, text, jsonb, uuid, text, text);
create or replace function public.checkout_sale(
    p_business_id uuid,
    p_branch_id uuid,
    p_payment_method text,
    p_lines jsonb,
    p_customer_id uuid default null,
    p_customer_name text default null,
    p_customer_phone text default null,
    p_sale_id uuid default null,
    p_sold_at timestamptz default null,
    p_recorded_offline boolean default false,
    p_seller_id uuid default null,
    p_new_customer_id uuid default null)
    returns uuid
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_uid uuid := (select auth.uid());
    v_role text;
    v_seller uuid;
    v_seller_name text;
    v_sale_id uuid := coalesce(p_sale_id, gen_random_uuid());
    v_now timestamptz := now();
    v_at timestamptz;
    v_offline boolean := coalesce(p_recorded_offline, false);
    v_method text := btrim(coalesce(p_payment_method, ''));
    v_credit boolean;
    v_name text := btrim(coalesce(p_customer_name, ''));
    v_phone text := btrim(coalesce(p_customer_phone, ''));
    v_customer public.customers%rowtype;
    v_existing public.sales%rowtype;
    v_ids uuid[];
    v_quantities integer[];
    v_count integer;
begin
    if v_uid is null then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    v_role := private.caller_branch_role(p_business_id, p_branch_id);
    if v_role is null or v_role not in ('owner', 'manager', 'cashier') then
        raise exception 'not allowed' using errcode = '42501';
    end if;

    -- Whose sale it is: the caller's own, or (owner and managers only) a member of the branch's
    -- whose sale waited on this till.
    v_seller := coalesce(p_seller_id, v_uid);
    if v_seller <> v_uid then
        if v_role not in ('owner', 'manager') then
            raise exception 'not allowed' using errcode = '42501';
        end if;
        if not exists (select 1 from public.business_members m
                       where m.business_id = p_business_id and m.branch_id = p_branch_id
                         and m.user_id = v_seller and m.active
                         and m.role in ('manager', 'cashier'))
           and not exists (select 1 from public.businesses b
                           where b.id = p_business_id and b.owner_user_id = v_seller) then
            raise exception 'seller is not an active member of this branch' using errcode = '42501';
        end if;
        v_seller_name := private.user_display_name(v_seller);
    else
        v_seller_name := private.caller_display_name();
    end if;

    if lower(v_method) not in ('cash', 'bank transfer', 'card / pos', 'credit') then
        raise exception 'unknown payment method: %', p_payment_method using errcode = '22023';
    end if;
    v_credit := lower(v_method) = 'credit';
    if v_credit and p_customer_id is null and v_name = '' and v_phone = '' then
        raise exception 'a credit sale needs a customer' using errcode = '22023';
    end if;
    select l.product_ids, l.quantities into v_ids, v_quantities from private.checkout_lines(p_lines) l;

    v_at := coalesce(p_sold_at, v_now);
    if v_at > v_now + interval '5 minutes' or v_at < v_now - interval '30 days' then
        raise exception 'sale time out of range' using errcode = '22023';
    end if;

    -- The same id twice: one sale. Calls with one id wait for each other here, so a repeat sent
    -- while the first is still running finds the first's sale once it has committed.
    if p_sale_id is not null then
        perform pg_advisory_xact_lock(hashtextextended('ledgora.sale:' || p_sale_id::text, 0));
        select * into v_existing from public.sales s where s.id = p_sale_id;
        if found then
            if v_existing.business_id = p_business_id and v_existing.branch_id = p_branch_id
               and lower(btrim(v_existing.payment_method)) = lower(v_method)
               and v_existing.cashier_id is not distinct from v_seller
               and (select coalesce(array_agg(i.product_id order by i.line_no), '{}')
                    from public.sale_items i where i.sale_id = p_sale_id) = v_ids
               and (select coalesce(array_agg(i.quantity order by i.line_no), '{}')
                    from public.sale_items i where i.sale_id = p_sale_id) = v_quantities then
                return p_sale_id;
            end if;
            raise exception 'sale id already used' using errcode = '23505';
        end if;
    end if;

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

    -- A product may appear on several lines; its stock must cover them all, unless the sale was
    -- made offline: then it has happened, and what is short is recorded instead.
    if not v_offline then
        select count(*) into v_count
        from (select l.product_id, sum(l.quantity) as wanted
              from unnest(v_ids, v_quantities) as l(product_id, quantity)
              group by l.product_id) w
        join public.products p on p.id = w.product_id
        where p.quantity < w.wanted;
        if v_count > 0 then
            raise exception 'insufficient stock' using errcode = 'P0001';
        end if;
    end if;

    if p_customer_id is not null or v_name <> '' or v_phone <> '' then
        v_customer := private.sale_customer(p_business_id, p_branch_id, p_customer_id, v_name, v_phone,
                                            p_new_customer_id);
        v_name := coalesce(nullif(v_name, ''), v_customer.name);
        v_phone := coalesce(nullif(v_phone, ''), v_customer.phone);
    end if;

    insert into public.sales (id, business_id, branch_id, cashier_id, cashier_name, payment_method,
                              customer_id, customer_name, customer_phone, credit_customer_name,
                              credit_customer_phone, created_at, recorded_offline)
    values (v_sale_id, p_business_id, p_branch_id, v_seller, v_seller_name, v_method,
            v_customer.id,
            case when v_customer.id is not null then v_name end,
            case when v_customer.id is not null then v_phone end,
            case when v_customer.id is not null and v_credit then v_name end,
            case when v_customer.id is not null and v_credit then v_phone end,
            v_at, v_offline);

    -- Lines keep the cart's order: line_no, and created_at one microsecond apart, so that a
    -- reader ordering by (created_at, id) gets them back as they were sold.
    insert into public.sale_items (business_id, branch_id, sale_id, product_id, line_no,
                                   product_name, quantity, unit_price, unit_cost, created_at)
    select p_business_id, p_branch_id, v_sale_id, p.id, l.line_no::integer, p.name, l.quantity,
           p.selling_price, p.cost_price,
           v_at + (l.line_no - 1) * interval '1 microsecond'
    from unnest(v_ids, v_quantities) with ordinality as l(product_id, quantity, line_no)
    join public.products p on p.id = l.product_id
    order by l.line_no;

    if v_offline then
        insert into private.stock_shortfalls (business_id, branch_id, product_id, sale_id,
                                              product_name, short_by, cashier_id, cashier_name,
                                              sold_at)
        select p_business_id, p_branch_id, p.id, v_sale_id, p.name,
               greatest(w.wanted - greatest(p.quantity, 0), 0)::integer, v_seller, v_seller_name, v_at
        from (select l.product_id, sum(l.quantity) as wanted
              from unnest(v_ids, v_quantities) as l(product_id, quantity)
              group by l.product_id) w
        join public.products p on p.id = w.product_id;
        perform set_config('ledgora.offline_sale', 'on', true);
    end if;

    update public.products p
    set quantity = p.quantity - w.wanted,
        updated_by = v_uid
    from (select l.product_id, sum(l.quantity) as wanted
          from unnest(v_ids, v_quantities) as l(product_id, quantity)
          group by l.product_id) w
    where p.id = w.product_id;

    if v_offline then
        perform set_config('ledgora.offline_sale', '', true);
    end if;

    if v_seller <> v_uid then
        insert into public.audit_logs (business_id, branch_id, actor_user_id, actor_name, action, details)
        values (p_business_id, p_branch_id, v_uid, private.caller_display_name(),
                'Sale uploaded on behalf',
                left('Sale ' || v_sale_id::text || ' • Seller: ' || v_seller_name
                     || ' • Sold at: ' || to_char(v_at at time zone 'UTC', 'YYYY-MM-DD HH24:MI:SS') || ' UTC',
                     2000));
    end if;

    return v_sale_id;
end
$$;

-- sold_beyond_stock ------------------------------------------------------------------------------
-- The short lines of offline sales whose product is still below zero, newest first: what the owner
-- or a manager should receive or correct. A manager sees their branch, the owner every branch.
create or replace function public.sold_beyond_stock(p_business_id uuid)
    returns table (product_id uuid, product_name text, branch_id uuid, branch_name text,
                   short_by integer, quantity integer, sale_id uuid, receipt_no bigint,
                   cashier_name text, sold_at timestamptz)
    language sql stable security definer
    set search_path = ''
as $$
    select f.product_id, p.name, f.branch_id, br.name, f.short_by, p.quantity, f.sale_id,
           s.receipt_no, f.cashier_name, f.sold_at
    from private.stock_shortfalls f
    join public.products p on p.id = f.product_id
    join public.branches br on br.id = f.branch_id
    join public.sales s on s.id = f.sale_id
    where f.business_id = p_business_id
      and p.quantity < 0
      and private.caller_branch_role(f.business_id, f.branch_id) in ('owner', 'manager')
    order by f.sold_at desc, f.id
    limit 1000
$$;

-- adjust_product_stock: receiving stock is allowed while the quantity is below zero; lowering it
-- below zero is refused as before.
create or replace function public.adjust_product_stock(
    p_product_id uuid,
    p_delta integer,
    p_cost_price double precision)
    returns integer
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_uid uuid := (select auth.uid());
    v_product public.products%rowtype;
    v_role text;
    v_new bigint;
begin
    if v_uid is null then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    select * into v_product from public.products p where p.id = p_product_id for update;
    if not found then
        raise exception 'product not found' using errcode = 'P0001';
    end if;
    v_role := private.caller_branch_role(v_product.business_id, v_product.branch_id);
    if v_role is null then
        raise exception 'product not found' using errcode = 'P0001';
    end if;
    if v_role not in ('owner', 'manager', 'stock_manager') then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    if p_delta is null then
        raise exception 'stock change is required' using errcode = '22023';
    end if;
    if p_cost_price is not null
       and (p_cost_price < 0 or p_cost_price > 1e12 or p_cost_price = 'NaN'::double precision) then
        raise exception 'cost price must be a number from 0 to 1000000000000' using errcode = '22023';
    end if;

    v_new := v_product.quantity::bigint + p_delta;
    if v_new < 0 and p_delta < 0 then
        raise exception 'insufficient stock' using errcode = 'P0001';
    end if;
    if v_new > 2147483647 then
        raise exception 'stock quantity too large' using errcode = '22003';
    end if;

    update public.products p
    set quantity = v_new::integer,
        cost_price = coalesce(p_cost_price, p.cost_price),
        updated_by = v_uid
    where p.id = v_product.id;
    -- Stock received or corrected upwards: the offline sales before it are accounted for.
    if p_delta > 0 then
        delete from private.stock_shortfalls f where f.product_id = v_product.id;
    end if;
    return v_new::integer;
end
$$;

do $$
declare
    f text;
begin
    foreach f in array array['public.checkout_sale(uuid, uuid, text, jsonb, uuid, text, text, uuid, timestamptz, boolean, uuid, uuid)',
                             'public.sold_beyond_stock(uuid)',
                             'public.adjust_product_stock(uuid, integer, double precision)'] loop
        execute format('revoke all on function %s from public, anon, service_role', f);
        execute format('grant execute on function %s to authenticated', f);
    end loop;
end
$$;

-- A hosted project's REST layer reads functions and columns from its schema cache.
notify pgrst, 'reload schema';
