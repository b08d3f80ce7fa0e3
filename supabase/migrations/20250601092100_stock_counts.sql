-- Stock counts: count the shelf, see the differences, put them right in one step.
--
-- `stock_counts` holds one count of a branch (all products, one supplier's or the low-stock ones);
-- a branch has at most one open count, which several people may fill in at once, each product on
-- one line of `stock_count_lines`. A line keeps the counted quantity and what the stock on record
-- was at the moment it was counted; `apply_stock_count` then moves each product by the difference
-- (counted - on record when counted), so what was sold, received or taken back between the count
-- and the apply is kept, and records one `stock_adjustments` row per product it changed.
--
-- While a product is on a line of an open count, what moves its stock is noted in
-- private.stock_moves by the rows stored beside each change: a sale line, a new stock receipt, a
-- restocked return line, or a corrected receipt ('other'). A line remembers the last move it saw;
-- at the apply, moves after it that are sales, receipts or returns are explained; a corrected
-- receipt, or a change of stock that no move explains (another count, anything else), is not, and
-- that line must be counted again. A sale rung up before the line was counted and uploaded only
-- after it (an offline till) had left the shelf already: it counts as part of the stock on record
-- at the count.
--
-- Written only by the procedures below; row security lets owner, managers and stock managers read
-- the counts of their branch, accountants too the adjustments. Change markers and tombstones as
-- for every table a client may keep in step.
-- Written to be applied again without error, by a deploying role that is no superuser.

-- Tables ---------------------------------------------------------------------------------------
create table if not exists public.stock_counts (
    id uuid primary key default gen_random_uuid(),
    business_id uuid not null references public.businesses (id) on delete cascade,
    branch_id uuid not null,
    scope text not null default 'all'
        constraint stock_counts_scope_check check (scope in ('all', 'supplier', 'low_stock')),
    supplier_id uuid references public.suppliers (id) on delete set null,
    supplier_name text not null default '',
    status text not null default 'open'
        constraint stock_counts_status_check check (status in ('open', 'applied', 'cancelled')),
    started_by uuid,
    started_by_name text not null default '',
    created_at timestamptz not null default now(),
    closed_at timestamptz,
    closed_by uuid,
    closed_by_name text not null default '',
    summary text not null default '',
    constraint stock_counts_branch_fkey
        foreign key (business_id, branch_id) references public.branches (business_id, id) on delete cascade
);
comment on table public.stock_counts is
    'Stock counts of a branch; written only by start_stock_count, apply_stock_count and cancel_stock_count.';
create unique index if not exists stock_counts_one_open_per_branch_idx
    on public.stock_counts (branch_id) where status = 'open';
create index if not exists stock_counts_business_created_idx
    on public.stock_counts (business_id, created_at, id);

create table if not exists public.stock_count_lines (
    id uuid primary key default gen_random_uuid(),
    business_id uuid not null references public.businesses (id) on delete cascade,
    branch_id uuid not null,
    count_id uuid not null references public.stock_counts (id) on delete cascade,
    product_id uuid not null references public.products (id) on delete cascade,
    product_name text not null default '',
    counted_quantity integer not null
        constraint stock_count_lines_counted_check check (counted_quantity >= 0),
    -- The stock on record when the line was last counted, and the last stock move seen then.
    recorded_quantity integer not null,
    moves_seen bigint not null default 0,
    counted_by uuid,
    counted_by_name text not null default '',
    counted_at timestamptz not null default now(),
    constraint stock_count_lines_product_once unique (count_id, product_id)
);
comment on table public.stock_count_lines is
    'Counted quantity of one product in a stock count, with the stock on record when it was counted; written only by count_stock.';
create index if not exists stock_count_lines_product_idx on public.stock_count_lines (product_id);
create index if not exists stock_count_lines_branch_idx on public.stock_count_lines (branch_id);

create table if not exists public.stock_adjustments (
    id uuid primary key default gen_random_uuid(),
    business_id uuid not null references public.businesses (id) on delete cascade,
    branch_id uuid not null,
    count_id uuid references public.stock_counts (id) on delete set null,
    product_id uuid references public.products (id) on delete set null,
    product_name text not null default '',
    quantity_before integer not null,
    quantity_after integer not null,
    unit_cost double precision not null default 0
        constraint stock_adjustments_unit_cost_range check (unit_cost >= 0 and unit_cost <= 1e12),
    reason text not null
        constraint stock_adjustments_reason_check
            check (reason in ('damaged', 'expired', 'theft', 'found', 'counting error')),
    user_id uuid,
    user_name text not null default '',
    created_at timestamptz not null default now()
);
comment on table public.stock_adjustments is
    'Stock changed by an applied count: before, after, reason and cost per unit; written only by apply_stock_count.';
create index if not exists stock_adjustments_business_created_idx
    on public.stock_adjustments (business_id, created_at, id);
create index if not exists stock_adjustments_count_idx on public.stock_adjustments (count_id);
create index if not exists stock_adjustments_product_idx on public.stock_adjustments (product_id);

-- Row security: read only; the procedures write.
do $$
declare
    t text;
begin
    foreach t in array array['stock_counts', 'stock_count_lines', 'stock_adjustments'] loop
        execute format('alter table public.%I enable row level security', t);
        execute format('revoke all on table public.%I from public, anon, authenticated, service_role', t);
        execute format('grant select on table public.%I to authenticated, service_role', t);
    end loop;
end
$$;
drop policy if exists "stock staff read the counts of their branch" on public.stock_counts;
create policy "stock staff read the counts of their branch" on public.stock_counts
    for select to authenticated
    using (business_id = (select private.owned_business_id())
           or branch_id = any ((select private.member_branch_ids('{manager,stock_manager}'))::uuid[]));
drop policy if exists "stock staff read the count lines of their branch" on public.stock_count_lines;
create policy "stock staff read the count lines of their branch" on public.stock_count_lines
    for select to authenticated
    using (business_id = (select private.owned_business_id())
           or branch_id = any ((select private.member_branch_ids('{manager,stock_manager}'))::uuid[]));
drop policy if exists "stock staff and accountants read the adjustments of their branch" on public.stock_adjustments;
create policy "stock staff and accountants read the adjustments of their branch" on public.stock_adjustments
    for select to authenticated
    using (business_id = (select private.owned_business_id())
           or branch_id = any ((select private.member_branch_ids('{manager,stock_manager,accountant}'))::uuid[]));

-- Sync: the change marker, its indexes and the tombstones, as for the other synced tables.
do $$
declare
    t text;
    v_migration bigint := pg_current_xact_id()::text::bigint;
begin
    foreach t in array array['stock_counts', 'stock_count_lines', 'stock_adjustments'] loop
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
    end loop;
end
$$;

-- Stock moves ----------------------------------------------------------------------------------
-- What moved the stock of a product that is on a line of an open count, noted by the rows stored
-- beside each change: a sale line, a new stock receipt, a restocked return line, or a corrected
-- receipt ('other'). Sales, checkout, receipts and corrections store these rows while they hold the
-- product's row lock, so a product's moves are numbered in the order they took effect. A change
-- of stock with no such row (an applied count, anything else) leaves the stock where the moves do
-- not explain it. Moves of a count's products go when the count closes.
create table if not exists private.stock_moves (
    id bigserial primary key,
    product_id uuid not null references public.products (id) on delete cascade,
    delta integer not null,
    kind text not null check (kind in ('sale', 'receipt', 'return', 'other')),
    -- When it happened at the counter: a sale's time of sale, else when it was stored.
    happened_at timestamptz not null,
    created_at timestamptz not null default now()
);
create index if not exists stock_moves_product_idx on private.stock_moves (product_id, id);
revoke all on table private.stock_moves from public, anon, authenticated;
revoke all on sequence private.stock_moves_id_seq from public, anon, authenticated;

create or replace function private.note_stock_move()
    returns trigger
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_kind text;
    v_delta bigint;
    v_at timestamptz := now();
begin
    if new.product_id is null then
        return null;
    end if;
    if tg_table_name = 'sale_items' then
        v_kind := 'sale';
        v_delta := -new.quantity;
        -- A sale rung up offline happened when it was rung up; one made online, now.
        v_at := case when (select s.recorded_offline from public.sales s where s.id = new.sale_id)
                     then new.created_at else clock_timestamp() end;
    elsif tg_table_name = 'purchases' and tg_op = 'INSERT' then
        v_kind := 'receipt';
        v_delta := new.quantity;
    elsif tg_table_name = 'purchases' then
        v_kind := 'other';
        v_delta := new.quantity::bigint - old.quantity;
    elsif tg_table_name = 'sale_return_items' then
        if not new.restocked then
            return null;
        end if;
        v_kind := 'return';
        v_delta := new.quantity;
    else
        return null;
    end if;
    if v_delta <> 0 and exists (select 1 from public.stock_count_lines l
                                join public.stock_counts c on c.id = l.count_id
                                where l.product_id = new.product_id and c.status = 'open') then
        insert into private.stock_moves (product_id, delta, kind, happened_at)
        values (new.product_id, v_delta::integer, v_kind, v_at);
    end if;
    return null;
end
$$;
revoke all on function private.note_stock_move() from public, anon, authenticated;
create or replace trigger note_stock_move after insert on public.sale_items
    for each row execute function private.note_stock_move();
create or replace trigger note_stock_move after insert on public.purchases
    for each row execute function private.note_stock_move();
create or replace trigger note_stock_move_correction after update of quantity on public.purchases
    for each row when (old.quantity is distinct from new.quantity)
    execute function private.note_stock_move();
create or replace trigger note_stock_move after insert on public.sale_return_items
    for each row execute function private.note_stock_move();

-- Helpers --------------------------------------------------------------------------------------
create or replace function private.stock_count_reason(p_reason text) returns text
    language plpgsql immutable
    set search_path = ''
as $$
declare
    v text := lower(btrim(coalesce(p_reason, '')));
begin
    if v not in ('damaged', 'expired', 'theft', 'found', 'counting error') then
        raise exception 'unknown stock adjustment reason: %', p_reason using errcode = '22023';
    end if;
    return v;
end
$$;
revoke all on function private.stock_count_reason(text) from public, anon, authenticated;

-- The count, locked, after checking that the caller may work on it.
create or replace function private.stock_count_for_staff(p_count_id uuid, p_lock boolean)
    returns public.stock_counts
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_count public.stock_counts%rowtype;
    v_role text;
begin
    if (select auth.uid()) is null then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    if p_lock then
        select * into v_count from public.stock_counts c where c.id = p_count_id for update;
    else
        select * into v_count from public.stock_counts c where c.id = p_count_id;
    end if;
    if not found then
        raise exception 'stock count not found' using errcode = 'P0001';
    end if;
    v_role := private.caller_branch_role(v_count.business_id, v_count.branch_id);
    if v_role is null then
        raise exception 'stock count not found' using errcode = 'P0001';
    end if;
    if v_role not in ('owner', 'manager', 'stock_manager') then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    return v_count;
end
$$;
revoke all on function private.stock_count_for_staff(uuid, boolean) from public, anon, authenticated;

-- Each line of a count with what happened to its product since it was counted: sold, received
-- and returned (explained), moved otherwise (unexplained), and the figures that follow.
create or replace function private.stock_count_figures(p_count_id uuid)
    returns table (line_id uuid, product_id uuid, product_name text, counted_quantity integer,
                   recorded_quantity integer, expected_quantity integer, sold_since integer,
                   received_since integer, returned_since integer, current_quantity integer,
                   difference integer, new_quantity integer, unit_cost double precision,
                   needs_recount boolean, counted_by_name text, counted_at timestamptz)
    language sql stable security definer
    set search_path = ''
as $$
    select l.id, l.product_id, p.name, l.counted_quantity, l.recorded_quantity,
           (l.recorded_quantity + m.late)::integer,
           m.sold::integer, m.received::integer, m.returned::integer, p.quantity,
           (l.counted_quantity - l.recorded_quantity - m.late)::integer,
           greatest(p.quantity::bigint + l.counted_quantity - l.recorded_quantity - m.late, 0)::integer,
           p.cost_price,
           m.other or p.quantity::bigint <> l.recorded_quantity::bigint + m.total,
           l.counted_by_name, l.counted_at
    from public.stock_count_lines l
    join public.products p on p.id = l.product_id
    cross join lateral (
        select coalesce(sum(-mv.delta) filter (where mv.kind = 'sale' and mv.happened_at >= l.counted_at), 0) as sold,
               coalesce(sum(mv.delta) filter (where mv.kind = 'sale' and mv.happened_at < l.counted_at), 0) as late,
               coalesce(sum(mv.delta) filter (where mv.kind = 'receipt'), 0) as received,
               coalesce(sum(mv.delta) filter (where mv.kind = 'return'), 0) as returned,
               coalesce(bool_or(mv.kind = 'other'), false) as other,
               coalesce(sum(mv.delta), 0) as total
        from private.stock_moves mv
        where mv.product_id = l.product_id and mv.id > l.moves_seen) m
    where l.count_id = p_count_id
$$;
revoke all on function private.stock_count_figures(uuid) from public, anon, authenticated;

-- start_stock_count ----------------------------------------------------------------------------
-- Opens a count of a branch with the id made by the client: all products, one supplier's, or the
-- low-stock ones (at or below their reorder level). Calling it again with the same id answers that
-- count; while another count of the branch is open it is refused with "a stock count is already
-- open", so the client continues that one.
create or replace function public.start_stock_count(
    p_count_id uuid,
    p_business_id uuid,
    p_branch_id uuid,
    p_scope text default 'all',
    p_supplier_id uuid default null)
    returns uuid
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_uid uuid := (select auth.uid());
    v_role text;
    v_scope text := lower(btrim(coalesce(p_scope, 'all')));
    v_existing public.stock_counts%rowtype;
    v_supplier_name text := '';
begin
    if v_uid is null then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    v_role := private.caller_branch_role(p_business_id, p_branch_id);
    if v_role is null or v_role not in ('owner', 'manager', 'stock_manager') then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    if p_count_id is null then
        raise exception 'stock count id is required' using errcode = '22023';
    end if;
    if v_scope not in ('all', 'supplier', 'low_stock') then
        raise exception 'unknown stock count scope: %', p_scope using errcode = '22023';
    end if;
    if v_scope = 'supplier' then
        select s.name into v_supplier_name
        from public.suppliers s
        where s.id = p_supplier_id and s.business_id = p_business_id and s.branch_id = p_branch_id;
        if not found then
            raise exception 'supplier not found' using errcode = 'P0001';
        end if;
    end if;

    perform pg_advisory_xact_lock(hashtextextended('ledgora.stock_count:' || p_branch_id::text, 0));
    select * into v_existing from public.stock_counts c where c.id = p_count_id;
    if found then
        if v_existing.business_id <> p_business_id or v_existing.branch_id <> p_branch_id then
            raise exception 'stock count id already used' using errcode = '23505';
        end if;
        return v_existing.id;
    end if;
    if exists (select 1 from public.stock_counts c where c.branch_id = p_branch_id and c.status = 'open') then
        raise exception 'a stock count is already open' using errcode = 'P0001';
    end if;

    insert into public.stock_counts (id, business_id, branch_id, scope, supplier_id, supplier_name,
                                     started_by, started_by_name)
    values (p_count_id, p_business_id, p_branch_id, v_scope,
            case when v_scope = 'supplier' then p_supplier_id end, coalesce(v_supplier_name, ''),
            v_uid, private.caller_display_name());
    return p_count_id;
end
$$;

-- count_stock ----------------------------------------------------------------------------------
-- Sets the counted quantity of one product in an open count and notes the stock on record at this
-- moment (counting a product again takes the stock of the new moment). Returns that stock.
create or replace function public.count_stock(
    p_count_id uuid,
    p_product_id uuid,
    p_counted integer)
    returns integer
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_count public.stock_counts%rowtype;
    v_product public.products%rowtype;
    v_seen bigint;
begin
    v_count := private.stock_count_for_staff(p_count_id, false);
    if v_count.status <> 'open' then
        raise exception 'stock count is closed' using errcode = 'P0001';
    end if;
    if p_counted is null or p_counted < 0 then
        raise exception 'counted quantity must be a whole number from 0' using errcode = '22023';
    end if;
    -- Waits for a sale or receipt of the product still in flight, so the stock read here and the
    -- last move seen belong together.
    select * into v_product
    from public.products p
    where p.id = p_product_id and p.business_id = v_count.business_id and p.branch_id = v_count.branch_id
    for share;
    if not found then
        raise exception 'product not found' using errcode = 'P0001';
    end if;
    select coalesce(max(mv.id), 0) into v_seen from private.stock_moves mv where mv.product_id = v_product.id;

    insert into public.stock_count_lines as l (business_id, branch_id, count_id, product_id, product_name,
                                               counted_quantity, recorded_quantity, moves_seen,
                                               counted_by, counted_by_name, counted_at)
    values (v_count.business_id, v_count.branch_id, v_count.id, v_product.id, v_product.name,
            p_counted, v_product.quantity, v_seen, (select auth.uid()), private.caller_display_name(),
            clock_timestamp())
    on conflict (count_id, product_id) do update
        set counted_quantity = excluded.counted_quantity,
            recorded_quantity = excluded.recorded_quantity,
            moves_seen = excluded.moves_seen,
            product_name = excluded.product_name,
            counted_by = excluded.counted_by,
            counted_by_name = excluded.counted_by_name,
            counted_at = excluded.counted_at;
    return v_product.quantity;
end
$$;

-- stock_count_review ---------------------------------------------------------------------------
-- The lines of a count as the apply would take them: expected (the stock on record when counted,
-- less sales rung up before and uploaded after), counted, difference and its value at cost, what
-- was sold, received and returned since, the stock the apply would set, and whether the line must
-- be counted again.
create or replace function public.stock_count_review(p_count_id uuid)
    returns table (product_id uuid, product_name text, counted_quantity integer,
                   expected_quantity integer, difference integer, unit_cost double precision,
                   value double precision, sold_since integer, received_since integer,
                   returned_since integer, current_quantity integer, new_quantity integer,
                   needs_recount boolean, counted_by_name text, counted_at timestamptz)
    language plpgsql stable security definer
    set search_path = ''
as $$
begin
    perform private.stock_count_for_staff(p_count_id, false);
    return query
    select f.product_id, f.product_name, f.counted_quantity, f.expected_quantity, f.difference,
           f.unit_cost, f.difference * f.unit_cost, f.sold_since, f.received_since, f.returned_since,
           f.current_quantity, f.new_quantity, f.needs_recount, f.counted_by_name, f.counted_at
    from private.stock_count_figures(p_count_id) f
    order by f.product_name, f.product_id;
end
$$;

-- apply_stock_count ----------------------------------------------------------------------------
-- Moves every counted product by its difference in one transaction, records a stock_adjustments
-- row for each product it changed with its reason (p_reasons: {"<product id>": "theft", ...};
-- the others take p_default_reason), settles the "Sold beyond stock" lines of the counted products,
-- closes the count and writes one audit entry "Stock counted". Refused as a whole, with
-- "recount needed" and the products' ids in the details, when a product's stock moved since it
-- was counted in a way sales, receipts and returns do not explain. Returns a summary.
create or replace function public.apply_stock_count(
    p_count_id uuid,
    p_default_reason text default 'counting error',
    p_reasons jsonb default '{}'::jsonb)
    returns jsonb
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_uid uuid := (select auth.uid());
    v_count public.stock_counts%rowtype;
    v_default text := private.stock_count_reason(p_default_reason);
    v_reasons jsonb := coalesce(p_reasons, '{}'::jsonb);
    v_recount text;
    v_names text;
    v_lines integer;
    v_adjusted integer;
    v_loss double precision;
    v_gain double precision;
    v_summary text;
    v_key text;
begin
    if jsonb_typeof(v_reasons) <> 'object' then
        raise exception 'reasons must be an object of product ids' using errcode = '22023';
    end if;
    for v_key in select jsonb_object_keys(v_reasons) loop
        perform private.stock_count_reason(v_reasons ->> v_key);
    end loop;

    v_count := private.stock_count_for_staff(p_count_id, true);
    if v_count.status = 'applied' then
        raise exception 'stock count already applied' using errcode = 'P0001';
    end if;
    if v_count.status <> 'open' then
        raise exception 'stock count is closed' using errcode = 'P0001';
    end if;

    -- Lock the counted products in a fixed order, as checkout does.
    perform 1
    from public.products p
    where p.id in (select l.product_id from public.stock_count_lines l where l.count_id = v_count.id)
    order by p.id
    for update;

    select string_agg(f.product_id::text, ',' order by f.product_name, f.product_id),
           string_agg(f.product_name, ', ' order by f.product_name, f.product_id)
    into v_recount, v_names
    from private.stock_count_figures(v_count.id) f
    where f.needs_recount;
    if v_recount is not null then
        raise exception 'recount needed: %', v_names
            using errcode = 'P0001', detail = v_recount,
                  hint = 'The stock of these products changed since they were counted; count them again.';
    end if;

    select count(*), count(*) filter (where f.new_quantity <> f.current_quantity),
           coalesce(sum(-least(f.new_quantity - f.current_quantity, 0) * f.unit_cost), 0),
           coalesce(sum(greatest(f.new_quantity - f.current_quantity, 0) * f.unit_cost), 0)
    into v_lines, v_adjusted, v_loss, v_gain
    from private.stock_count_figures(v_count.id) f;

    insert into public.stock_adjustments (business_id, branch_id, count_id, product_id, product_name,
                                          quantity_before, quantity_after, unit_cost, reason,
                                          user_id, user_name)
    select v_count.business_id, v_count.branch_id, v_count.id, f.product_id, f.product_name,
           f.current_quantity, f.new_quantity, f.unit_cost,
           case when coalesce(v_reasons ->> f.product_id::text, '') <> ''
                then private.stock_count_reason(v_reasons ->> f.product_id::text) else v_default end,
           v_uid, private.caller_display_name()
    from private.stock_count_figures(v_count.id) f
    where f.new_quantity <> f.current_quantity
    order by f.product_name, f.product_id;

    update public.products p
    set quantity = a.quantity_after,
        updated_by = v_uid
    from public.stock_adjustments a
    where a.count_id = v_count.id and p.id = a.product_id;

    -- The counted products' stock is what the shelf holds: their offline sales are accounted for.
    delete from private.stock_shortfalls f
    where f.product_id in (select l.product_id from public.stock_count_lines l where l.count_id = v_count.id);
    delete from private.stock_moves mv
    where mv.product_id in (select l.product_id from public.stock_count_lines l where l.count_id = v_count.id);

    v_summary := v_lines || ' products counted • ' || v_adjusted || ' adjusted • Loss: '
                 || round(v_loss::numeric, 2)::text || ' • Gain: ' || round(v_gain::numeric, 2)::text;
    update public.stock_counts c
    set status = 'applied', closed_at = now(), closed_by = v_uid,
        closed_by_name = private.caller_display_name(), summary = v_summary
    where c.id = v_count.id;

    insert into public.audit_logs (business_id, branch_id, actor_user_id, actor_name, action, details)
    values (v_count.business_id, v_count.branch_id, v_uid, private.caller_display_name(),
            'Stock counted', left(v_summary, 2000));

    return jsonb_build_object('count_id', v_count.id, 'lines', v_lines, 'adjusted', v_adjusted,
                              'loss_value', v_loss, 'gain_value', v_gain, 'summary', v_summary);
end
$$;

-- cancel_stock_count ---------------------------------------------------------------------------
-- Closes an open count without changing any stock.
create or replace function public.cancel_stock_count(p_count_id uuid)
    returns void
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_count public.stock_counts%rowtype;
begin
    v_count := private.stock_count_for_staff(p_count_id, true);
    if v_count.status = 'applied' then
        raise exception 'stock count already applied' using errcode = 'P0001';
    end if;
    update public.stock_counts c
    set status = 'cancelled', closed_at = coalesce(c.closed_at, now()), closed_by = (select auth.uid()),
        closed_by_name = private.caller_display_name()
    where c.id = v_count.id and c.status = 'open';
    delete from private.stock_moves mv
    where mv.product_id in (select l.product_id from public.stock_count_lines l where l.count_id = v_count.id);
end
$$;

do $$
declare
    f text;
begin
    foreach f in array array['public.start_stock_count(uuid, uuid, uuid, text, uuid)',
                             'public.count_stock(uuid, uuid, integer)',
                             'public.stock_count_review(uuid)',
                             'public.apply_stock_count(uuid, text, jsonb)',
                             'public.cancel_stock_count(uuid)'] loop
        execute format('revoke all on function %s from public, anon, service_role', f);
        execute format('grant execute on function %s to authenticated', f);
    end loop;
end
$$;

-- A hosted project's REST layer reads functions and columns from its schema cache.
notify pgrst, 'reload schema';
