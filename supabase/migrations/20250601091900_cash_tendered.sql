-- Cash tendered at the till: for a cash sale, the amount the customer handed over, kept with the
-- sale so that the change given can be shown again (History, the receipt, the export).
--
-- 1. sales.cash_received: nullable; empty for every sale that is not cash and for a cash sale
--    paid exactly. From 0 to 10^12 when set.
-- 2. checkout_sale takes it as p_cash_received (only with the method Cash). A sale sent again with
--    the same id must carry the same amount, as it must carry the same lines. Calls that name only
--    the earlier parameters still match.
--
-- Written to be applied again without error, and by a deploying role that is no superuser.

alter table public.sales add column if not exists cash_received double precision;
comment on column public.sales.cash_received is
    'Cash handed over for a cash sale (null: paid exactly, or not cash). The change is this less the total.';

do $$
begin
    if not exists (select 1 from pg_catalog.pg_constraint k
                   where k.conrelid = 'public.sales'::regclass and k.conname = 'sales_cash_received_range') then
        alter table public.sales add constraint sales_cash_received_range
            check (cash_received is null or (cash_received >= 0 and cash_received <= 1e12));
    end if;
end
$$;

-- checkout_sale --------------------------------------------------------------------------------
-- As before (one sale with its lines, prices and costs from the products, stock lowered, the
-- customer linked, all in one transaction; idempotent by the till's sale id), and the cash
-- received for a cash sale. Replaces the twelve-parameter version.
drop function if exists public.checkout_sale(uuid, uuid, text, jsonb, uuid, text, text, uuid, timestamptz,
                                             boolean, uuid, uuid);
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
    p_new_customer_id uuid default null,
    p_cash_received double precision default null)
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
    -- The cash handed over, for a cash sale: what the change was worked out from. It is not
    -- checked against the total here: the till took the money at the prices it showed, and a
    -- price changed since must not turn a sale that happened into one refused.
    if p_cash_received is not null then
        if lower(v_method) <> 'cash' then
            raise exception 'cash received is only for cash sales' using errcode = '22023';
        end if;
        if not (p_cash_received >= 0 and p_cash_received <= 1e12) then
            raise exception 'cash received must be a number from 0 to 1000000000000' using errcode = '22023';
        end if;
    end if;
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
               and v_existing.cash_received is not distinct from p_cash_received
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
                              credit_customer_phone, created_at, recorded_offline, cash_received)
    values (v_sale_id, p_business_id, p_branch_id, v_seller, v_seller_name, v_method,
            v_customer.id,
            case when v_customer.id is not null then v_name end,
            case when v_customer.id is not null then v_phone end,
            case when v_customer.id is not null and v_credit then v_name end,
            case when v_customer.id is not null and v_credit then v_phone end,
            v_at, v_offline, p_cash_received);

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

do $$
declare
    f text := 'public.checkout_sale(uuid, uuid, text, jsonb, uuid, text, text, uuid, timestamptz, boolean, uuid, uuid, double precision)';
begin
    execute format('revoke all on function %s from public, anon, service_role', f);
    execute format('grant execute on function %s to authenticated', f);
end
$$;

-- A hosted project's REST layer reads functions and columns from its schema cache.
notify pgrst, 'reload schema';
