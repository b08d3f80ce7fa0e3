-- Returns: the owner or a manager takes back items of a sale.
--
-- `sale_returns` holds one row per return (what the returned items were worth, how much of that
-- went off what a credit customer still owed, how much was paid back and how, the reason, who
-- took it); `sale_return_items` one row per sale line taken back, with the quantity and whether
-- it went back to stock (damaged goods do not). Both are written only by `return_sale_items`,
-- which does everything in one transaction under the caller's role and refuses anything else.
-- A sale line is never returned beyond what was sold minus what was already returned: the sale
-- row is locked first, so two returns of one sale are taken one after the other.
--
-- For a credit sale the worth of a return first reduces what is still owed; only what exceeds it
-- (the part already paid) is refunded. record_credit_payment counts those reductions, so a
-- repayment never exceeds what is owed after returns.
--
-- Both tables carry the sync change marker and tombstones like every table the store loads.
-- Written to be applied again without error.

create table if not exists public.sale_returns (
    id uuid primary key default gen_random_uuid(),
    business_id uuid not null references public.businesses (id) on delete cascade,
    branch_id uuid not null,
    sale_id uuid not null references public.sales (id) on delete cascade,
    -- Sums of lines: up to 2^31 units at 10^12 each.
    amount double precision not null
        constraint sale_returns_amount_check check (amount >= 0 and amount <= 1e22),
    debt_reduction double precision not null default 0
        constraint sale_returns_debt_reduction_check check (debt_reduction >= 0 and debt_reduction <= 1e22),
    refund_amount double precision not null default 0
        constraint sale_returns_refund_amount_check check (refund_amount >= 0 and refund_amount <= 1e22),
    refund_method text not null default 'Cash',
    reason text not null default '',
    returned_by uuid,
    returned_by_name text not null default '',
    created_at timestamptz not null default now(),
    constraint sale_returns_branch_fkey
        foreign key (business_id, branch_id) references public.branches (business_id, id)
);
comment on table public.sale_returns is
    'Returns of sold items; written only by return_sale_items. amount = debt_reduction + refund_amount.';
create index if not exists sale_returns_sale_id_idx on public.sale_returns (sale_id);
create index if not exists sale_returns_branch_id_idx on public.sale_returns (branch_id);

create table if not exists public.sale_return_items (
    id uuid primary key default gen_random_uuid(),
    business_id uuid not null references public.businesses (id) on delete cascade,
    branch_id uuid not null,
    return_id uuid not null references public.sale_returns (id) on delete cascade,
    sale_id uuid not null references public.sales (id) on delete cascade,
    sale_item_id uuid not null references public.sale_items (id) on delete cascade,
    product_id uuid,
    product_name text not null default '',
    quantity integer not null constraint sale_return_items_quantity_check check (quantity > 0),
    unit_price double precision not null default 0
        constraint sale_return_items_unit_price_range check (unit_price >= 0 and unit_price <= 1e12),
    unit_cost double precision not null default 0
        constraint sale_return_items_unit_cost_range check (unit_cost >= 0 and unit_cost <= 1e12),
    restocked boolean not null default false,
    created_at timestamptz not null default now(),
    constraint sale_return_items_branch_fkey
        foreign key (business_id, branch_id) references public.branches (business_id, id)
);
comment on table public.sale_return_items is
    'Sale lines taken back by a return, with the price and cost they were sold at; written only by return_sale_items.';
create index if not exists sale_return_items_return_id_idx on public.sale_return_items (return_id);
create index if not exists sale_return_items_sale_id_idx on public.sale_return_items (sale_id);
create index if not exists sale_return_items_sale_item_id_idx on public.sale_return_items (sale_item_id);
create index if not exists sale_return_items_branch_id_idx on public.sale_return_items (branch_id);

-- Row security: read like the sales they belong to; nobody writes through the API.
do $$
declare
    t text;
begin
    foreach t in array array['sale_returns', 'sale_return_items'] loop
        execute format('alter table public.%I enable row level security', t);
        execute format('revoke all on table public.%I from public, anon, authenticated, service_role', t);
        execute format('grant select on table public.%I to authenticated, service_role', t);
        execute format('drop policy if exists %I on public.%I', 'staff read the returns of their branch', t);
        execute format('create policy %I on public.%I for select to authenticated '
                       'using (business_id = (select private.owned_business_id()) '
                       'or branch_id = any ((select private.member_branch_ids())::uuid[]))',
                       'staff read the returns of their branch', t);
    end loop;
end
$$;

-- Sync: the change marker, its indexes and the tombstones, as for the other synced tables.
do $$
declare
    t text;
    v_migration bigint := pg_current_xact_id()::text::bigint;
begin
    foreach t in array array['sale_returns', 'sale_return_items'] loop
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
        execute format('create index if not exists %I on public.%I (business_id, change_id)',
                       t || '_business_change_idx', t);
        execute format('create index if not exists %I on public.%I (branch_id, change_id)',
                       t || '_branch_change_idx', t);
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

-- return_sale_items ------------------------------------------------------------------------------
-- p_lines: [{"sale_item_id": uuid, "quantity": n, "restock": true|false}, ...]. Returns the new
-- return's id. Refusals: "not allowed" (not the owner or a manager of the sale's branch),
-- "sale not found", "sale line not found", "return exceeds quantity sold", and input errors.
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
    v_items text;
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

    select string_agg(r.product_name || ' ×' || r.quantity
                      || case when r.restocked then '' else ' (not restocked)' end, ', '
                      order by r.created_at)
    into v_items
    from public.sale_return_items r where r.return_id = v_return_id;

    insert into public.audit_logs (business_id, branch_id, actor_user_id, actor_name, action, details)
    values (v_sale.business_id, v_sale.branch_id, v_uid, private.caller_display_name(), 'Sale returned',
            'Sale ' || v_sale.id::text || ' • Receipt No. ' || v_sale.receipt_no::text
            || ' • Items: ' || coalesce(v_items, '')
            || ' • Refund: ' || trim(to_char(v_refund, 'FM999999999990.00')) || ' (' || v_method || ')'
            || case when v_reduction > 0
                    then ' • Off the debt: ' || trim(to_char(v_reduction, 'FM999999999990.00'))
                    else '' end
            || ' • Reason: ' || v_reason);

    return v_return_id;
end
$$;

-- record_credit_payment: as before, and what returns took off the debt is no longer owed.
create or replace function public.record_credit_payment(
    p_sale_id uuid,
    p_amount double precision,
    p_payment_method text,
    p_note text)
    returns void
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_uid uuid := (select auth.uid());
    v_sale public.sales%rowtype;
    v_role text;
    v_total double precision;
    v_paid double precision;
    v_reduced double precision;
    v_method text := coalesce(nullif(btrim(p_payment_method), ''), 'Cash');
    v_note text := btrim(coalesce(p_note, ''));
begin
    if v_uid is null then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    select * into v_sale from public.sales s where s.id = p_sale_id for update;
    if not found or lower(btrim(v_sale.payment_method)) <> 'credit' then
        raise exception 'credit sale not found' using errcode = 'P0001';
    end if;
    v_role := private.caller_branch_role(v_sale.business_id, v_sale.branch_id);
    if v_role is null then
        -- Somebody else's sale: answer as if it did not exist.
        raise exception 'credit sale not found' using errcode = 'P0001';
    end if;
    if v_role not in ('owner', 'manager', 'accountant') then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    if p_amount is null or p_amount <= 0 or p_amount = 'NaN'::double precision
       or p_amount = 'Infinity'::double precision then
        raise exception 'payment amount must be greater than zero' using errcode = '22023';
    end if;
    if p_amount < 0.01 then
        raise exception 'payment amount must be at least 0.01' using errcode = '22023';
    end if;
    if p_amount > 1e12 then
        raise exception 'payment amount is too large (at most 1000000000000)' using errcode = '22023';
    end if;
    if char_length(v_method) > 50 then
        raise exception 'payment method is too long' using errcode = '22001';
    end if;
    if char_length(v_note) > 1000 then
        raise exception 'note is too long (at most 1000 characters)' using errcode = '22001';
    end if;

    select coalesce(sum(i.unit_price * i.quantity), 0) into v_total
    from public.sale_items i where i.sale_id = v_sale.id;
    select coalesce(sum(c.amount), 0) into v_paid
    from public.credit_payments c where c.sale_id = v_sale.id;
    select coalesce(sum(r.debt_reduction), 0) into v_reduced
    from public.sale_returns r where r.sale_id = v_sale.id;

    if p_amount > v_total - v_paid - v_reduced + 0.005 then
        raise exception 'payment exceeds remaining balance' using errcode = 'P0001';
    end if;

    insert into public.credit_payments (business_id, branch_id, sale_id, amount, payment_method,
                                        note, received_by, received_by_name)
    values (v_sale.business_id, v_sale.branch_id, v_sale.id, p_amount, v_method, v_note, v_uid,
            left(private.caller_display_name(), 320));
end
$$;

do $$
declare
    f text;
begin
    foreach f in array array['public.return_sale_items(uuid, jsonb, text, text)',
                             'public.record_credit_payment(uuid, double precision, text, text)'] loop
        execute format('revoke all on function %s from public, anon, service_role', f);
        execute format('grant execute on function %s to authenticated', f);
    end loop;
end
$$;

-- A hosted project's REST layer reads functions and tables from its schema cache.
notify pgrst, 'reload schema';
