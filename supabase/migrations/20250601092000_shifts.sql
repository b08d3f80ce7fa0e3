-- Shifts: a till's cash from the opening float to the closing count.
--
-- `shifts` holds one row per shift of a user on a branch's till: the counted opening float, when
-- it opened and closed, the cash counted at the close, what the backend expected (float + cash
-- sales - cash refunds + pay-ins - pay-outs), the difference and the note that explains it.
-- `shift_cash_moves` holds the cash paid into or out of the drawer during a shift, with its reason
-- and, for a pay-out recorded as an expense, that expense.
--
-- Both are written only by open_shift, record_cash_move and close_shift, each in one transaction.
-- A user has at most one open shift per branch. The ids may be made on the till: calling a
-- procedure again with the same id and the same content answers as the first call did and changes
-- nothing, so a till that lost an answer (or kept a shift in its outbox while offline) asks again.
--
-- Every sale and every return records its shift (`sales.shift_id`, `sale_returns.shift_id`): the
-- shift of the seller (of the user who took the items back) on that branch that was open at the
-- sale's time. A sale recorded offline may arrive after its shift was opened or closed on the
-- backend, or before: opening and closing claim the sales and returns of their time that have no
-- shift yet, and a sale or return that joins a closed shift recomputes that shift's figures when
-- its transaction commits. So the backend's expected cash is always what the stored rows say.
--
-- `businesses.shift_required` (default on): a cashier opens a shift before the first cash sale.
-- The till enforces it; owners and managers may sell without one.
--
-- Row security: cashiers read their own shifts, managers their branch's, the owner every one.
-- Change markers and tombstones as for every table the store loads.
-- Written to be applied again without error, by a deploying role that is no superuser.

alter table public.businesses add column if not exists shift_required boolean not null default true;
comment on column public.businesses.shift_required is
    'Cashiers open a shift with a counted float before their first cash sale (enforced by the till).';
grant update (shift_required) on table public.businesses to authenticated;

-- Tables ---------------------------------------------------------------------------------------
create table if not exists public.shifts (
    id uuid primary key default gen_random_uuid(),
    business_id uuid not null references public.businesses (id) on delete cascade,
    branch_id uuid not null,
    user_id uuid not null,
    user_name text not null default '',
    opening_float double precision not null
        constraint shifts_opening_float_check check (opening_float >= 0 and opening_float <= 1e12),
    opened_at timestamptz not null default now(),
    closed_at timestamptz,
    counted_cash double precision
        constraint shifts_counted_cash_check check (counted_cash >= 0 and counted_cash <= 1e12),
    -- The backend's figures; kept up to date while late sales of a closed shift arrive.
    cash_sales double precision not null default 0,
    cash_refunds double precision not null default 0,
    pay_ins double precision not null default 0,
    pay_outs double precision not null default 0,
    expected_cash double precision,
    difference double precision,
    -- What the till expected when it closed the shift (it may not have known every sale).
    till_expected_cash double precision,
    note text not null default '',
    closed_by uuid,
    closed_by_name text not null default '',
    recorded_offline boolean not null default false,
    created_at timestamptz not null default now(),
    constraint shifts_closed_check check (closed_at is null or closed_at >= opened_at),
    -- Sums over a shift's rows: each bounded like the amounts they add up.
    constraint shifts_figures_range check (
        cash_sales >= 0 and cash_sales <= 1e22 and cash_refunds >= 0 and cash_refunds <= 1e22
        and pay_ins >= 0 and pay_ins <= 1e22 and pay_outs >= 0 and pay_outs <= 1e22
        and abs(expected_cash) <= 1e23 and abs(difference) <= 1e23
        and abs(till_expected_cash) <= 1e23),
    constraint shifts_branch_fkey
        foreign key (business_id, branch_id) references public.branches (business_id, id)
);
comment on table public.shifts is
    'Till shifts: opening float, closing count, expected cash and difference; written only by open_shift and close_shift.';
create unique index if not exists shifts_one_open_per_user_idx
    on public.shifts (branch_id, user_id) where closed_at is null;
create index if not exists shifts_user_opened_idx on public.shifts (branch_id, user_id, opened_at);
create index if not exists shifts_business_created_idx on public.shifts (business_id, created_at, id);

create table if not exists public.shift_cash_moves (
    id uuid primary key default gen_random_uuid(),
    business_id uuid not null references public.businesses (id) on delete cascade,
    branch_id uuid not null,
    shift_id uuid not null references public.shifts (id) on delete cascade,
    -- The shift's user, so that row security reads like the shift's.
    user_id uuid not null,
    kind text not null constraint shift_cash_moves_kind_check check (kind in ('in', 'out')),
    amount double precision not null
        constraint shift_cash_moves_amount_check check (amount > 0 and amount <= 1e12),
    reason text not null,
    expense_id uuid references public.expenses (id) on delete set null,
    recorded_by uuid,
    recorded_by_name text not null default '',
    created_at timestamptz not null default now(),
    constraint shift_cash_moves_branch_fkey
        foreign key (business_id, branch_id) references public.branches (business_id, id)
);
comment on table public.shift_cash_moves is
    'Cash paid into (in) or out of (out) a till during a shift; written only by record_cash_move.';
create index if not exists shift_cash_moves_shift_idx on public.shift_cash_moves (shift_id);
create index if not exists shift_cash_moves_expense_idx on public.shift_cash_moves (expense_id);

alter table public.sales add column if not exists shift_id uuid;
alter table public.sale_returns add column if not exists shift_id uuid;
do $$
begin
    if not exists (select 1 from pg_constraint where conname = 'sales_shift_id_fkey') then
        alter table public.sales add constraint sales_shift_id_fkey
            foreign key (shift_id) references public.shifts (id) on delete set null;
    end if;
    if not exists (select 1 from pg_constraint where conname = 'sale_returns_shift_id_fkey') then
        alter table public.sale_returns add constraint sale_returns_shift_id_fkey
            foreign key (shift_id) references public.shifts (id) on delete set null;
    end if;
end
$$;
comment on column public.sales.shift_id is 'The seller''s shift the sale was made in (set by trigger).';
comment on column public.sale_returns.shift_id is
    'The shift of the user who took the items back, whose drawer paid a cash refund (set by trigger).';
create index if not exists sales_shift_id_idx on public.sales (shift_id);
create index if not exists sale_returns_shift_id_idx on public.sale_returns (shift_id);

-- Row security: read only; the procedures write.
do $$
declare
    t text;
begin
    foreach t in array array['shifts', 'shift_cash_moves'] loop
        execute format('alter table public.%I enable row level security', t);
        execute format('revoke all on table public.%I from public, anon, authenticated, service_role', t);
        execute format('grant select on table public.%I to authenticated, service_role', t);
        execute format('drop policy if exists %I on public.%I', 'cashiers read their shifts, managers their branch''s', t);
        execute format('create policy %I on public.%I for select to authenticated '
                       'using (business_id = (select private.owned_business_id()) '
                       'or branch_id = any ((select private.member_branch_ids(''{manager}''))::uuid[]) '
                       'or (user_id = (select auth.uid()) '
                       'and branch_id = any ((select private.member_branch_ids())::uuid[])))',
                       'cashiers read their shifts, managers their branch''s', t);
    end loop;
end
$$;

-- Sync: the change marker, its indexes and the tombstones, as for the other synced tables.
do $$
declare
    t text;
    v_migration bigint := pg_current_xact_id()::text::bigint;
begin
    foreach t in array array['shifts', 'shift_cash_moves'] loop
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

-- Figures --------------------------------------------------------------------------------------
-- What a shift's drawer should hold, from the stored rows: cash sales (their lines' worth), cash
-- refunds of returns, pay-ins and pay-outs. Credit, transfer and card sales move no cash.
create or replace function private.shift_figures(p_shift_id uuid,
                                                 out cash_sales double precision,
                                                 out cash_refunds double precision,
                                                 out pay_ins double precision,
                                                 out pay_outs double precision,
                                                 out expected_cash double precision)
    language sql stable security definer
    set search_path = ''
as $$
    select x.cash_sales, x.cash_refunds, x.pay_ins, x.pay_outs,
           sh.opening_float + x.cash_sales - x.cash_refunds + x.pay_ins - x.pay_outs
    from public.shifts sh
    cross join lateral (
        select coalesce((select sum(i.unit_price * i.quantity)
                         from public.sales s join public.sale_items i on i.sale_id = s.id
                         where s.shift_id = sh.id and lower(btrim(s.payment_method)) = 'cash'), 0)
                   as cash_sales,
               coalesce((select sum(r.refund_amount) from public.sale_returns r
                         where r.shift_id = sh.id and lower(btrim(r.refund_method)) = 'cash'), 0)
                   as cash_refunds,
               coalesce((select sum(m.amount) from public.shift_cash_moves m
                         where m.shift_id = sh.id and m.kind = 'in'), 0) as pay_ins,
               coalesce((select sum(m.amount) from public.shift_cash_moves m
                         where m.shift_id = sh.id and m.kind = 'out'), 0) as pay_outs) x
    where sh.id = p_shift_id
$$;
revoke all on function private.shift_figures(uuid) from public, anon, authenticated;

-- Stores a closed shift's figures again (a late sale, return or pay-out arrived). The shift row is
-- locked first, so two late sales committing at once are counted one after the other, each with
-- what the other stored (the figures are read after the lock, in a snapshot of their own).
-- Sales and returns hold a key-share lock on their shift until they commit, so close_shift's
-- lock waits for those being stored at that moment and counts them.
create or replace function private.refresh_shift(p_shift_id uuid)
    returns void
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    f record;
begin
    perform 1 from public.shifts s where s.id = p_shift_id for update;
    select * into f from private.shift_figures(p_shift_id);
    update public.shifts sh
    set cash_sales = f.cash_sales, cash_refunds = f.cash_refunds, pay_ins = f.pay_ins,
        pay_outs = f.pay_outs, expected_cash = f.expected_cash,
        difference = sh.counted_cash - f.expected_cash
    where sh.id = p_shift_id and sh.closed_at is not null
      and (sh.expected_cash is distinct from f.expected_cash
           or sh.cash_sales is distinct from f.cash_sales
           or sh.cash_refunds is distinct from f.cash_refunds
           or sh.pay_ins is distinct from f.pay_ins
           or sh.pay_outs is distinct from f.pay_outs);
end
$$;
revoke all on function private.refresh_shift(uuid) from public, anon, authenticated;

-- The shift of a user on a branch that was open at a time.
create or replace function private.shift_at(p_branch_id uuid, p_user_id uuid, p_at timestamptz)
    returns uuid
    language sql stable security definer
    set search_path = ''
as $$
    select sh.id from public.shifts sh
    where sh.branch_id = p_branch_id and sh.user_id = p_user_id
      and sh.opened_at <= p_at and (sh.closed_at is null or p_at <= sh.closed_at)
    order by sh.opened_at desc, sh.id
    limit 1
$$;
revoke all on function private.shift_at(uuid, uuid, timestamptz) from public, anon, authenticated;

-- Sales and returns find their shift as they are stored: the seller's, the returner's.
create or replace function private.assign_sale_shift()
    returns trigger
    language plpgsql volatile security definer
    set search_path = ''
as $$
begin
    if new.shift_id is null and new.cashier_id is not null then
        new.shift_id := private.shift_at(new.branch_id, new.cashier_id, new.created_at);
    end if;
    return new;
end
$$;
revoke all on function private.assign_sale_shift() from public, anon, authenticated;
create or replace function private.assign_return_shift()
    returns trigger
    language plpgsql volatile security definer
    set search_path = ''
as $$
begin
    if new.shift_id is null and new.returned_by is not null then
        new.shift_id := private.shift_at(new.branch_id, new.returned_by, new.created_at);
    end if;
    return new;
end
$$;
revoke all on function private.assign_return_shift() from public, anon, authenticated;
create or replace trigger assign_sale_shift before insert on public.sales
    for each row execute function private.assign_sale_shift();
create or replace trigger assign_sale_shift before insert on public.sale_returns
    for each row execute function private.assign_return_shift();

-- A sale or return that joins an already closed shift: its figures again once the transaction
-- has stored the sale's lines too (hence deferred to the commit).
create or replace function private.refresh_closed_shift()
    returns trigger
    language plpgsql volatile security definer
    set search_path = ''
as $$
begin
    if exists (select 1 from public.shifts sh where sh.id = new.shift_id and sh.closed_at is not null) then
        perform private.refresh_shift(new.shift_id);
    end if;
    return null;
end
$$;
revoke all on function private.refresh_closed_shift() from public, anon, authenticated;
drop trigger if exists refresh_closed_shift on public.sales;
create constraint trigger refresh_closed_shift after insert on public.sales
    deferrable initially deferred
    for each row when (new.shift_id is not null) execute function private.refresh_closed_shift();
drop trigger if exists refresh_closed_shift on public.sale_returns;
create constraint trigger refresh_closed_shift after insert on public.sale_returns
    deferrable initially deferred
    for each row when (new.shift_id is not null) execute function private.refresh_closed_shift();

-- The sales and returns of a shift's time that reached the backend without a shift (the till
-- sent them before the shift itself).
create or replace function private.claim_shift_rows(p_shift_id uuid)
    returns void
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    sh public.shifts%rowtype;
begin
    select * into sh from public.shifts s where s.id = p_shift_id;
    update public.sales s set shift_id = sh.id
    where s.shift_id is null and s.branch_id = sh.branch_id and s.cashier_id = sh.user_id
      and s.created_at >= sh.opened_at and (sh.closed_at is null or s.created_at <= sh.closed_at);
    update public.sale_returns r set shift_id = sh.id
    where r.shift_id is null and r.branch_id = sh.branch_id and r.returned_by = sh.user_id
      and r.created_at >= sh.opened_at and (sh.closed_at is null or r.created_at <= sh.closed_at);
end
$$;
revoke all on function private.claim_shift_rows(uuid) from public, anon, authenticated;

-- A shift the caller may act on: their own, or (owner and managers) any of their branch.
create or replace function private.caller_shift(p_shift_id uuid)
    returns public.shifts
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    sh public.shifts%rowtype;
    v_role text;
begin
    select * into sh from public.shifts s where s.id = p_shift_id for update;
    if not found then
        raise exception 'shift not found' using errcode = 'P0001';
    end if;
    v_role := private.caller_branch_role(sh.business_id, sh.branch_id);
    if v_role is null then
        raise exception 'shift not found' using errcode = 'P0001';
    end if;
    if sh.user_id <> (select auth.uid()) and v_role not in ('owner', 'manager') then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    return sh;
end
$$;
revoke all on function private.caller_shift(uuid) from public, anon, authenticated;

-- A time a till gives: not ahead of the backend's clock by more than 5 minutes, not older than
-- 30 days (as for sales).
create or replace function private.till_time(p_at timestamptz)
    returns timestamptz
    language plpgsql stable
    set search_path = ''
as $$
declare
    v_at timestamptz := coalesce(p_at, now());
begin
    if v_at > now() + interval '5 minutes' or v_at < now() - interval '30 days' then
        raise exception 'time out of range' using errcode = '22023';
    end if;
    return v_at;
end
$$;
revoke all on function private.till_time(timestamptz) from public, anon, authenticated;

create or replace function private.check_amount(p_amount double precision, p_what text,
                                                p_zero_allowed boolean)
    returns void
    language plpgsql immutable
    set search_path = ''
as $$
begin
    if p_amount is null or p_amount = 'NaN'::double precision or p_amount < 0
       or (not p_zero_allowed and p_amount = 0) then
        raise exception '% must be a number of at least %', p_what,
            case when p_zero_allowed then '0' else '0.01' end using errcode = '22023';
    end if;
    if p_amount > 1e12 then
        raise exception '% is too large (at most 1000000000000)', p_what using errcode = '22023';
    end if;
end
$$;
revoke all on function private.check_amount(double precision, text, boolean) from public, anon, authenticated;

-- open_shift -----------------------------------------------------------------------------------
-- Opens the caller's shift on a branch with the counted float. p_shift_id and p_opened_at come
-- from a till that opened the shift itself (perhaps offline). Refusals: "not allowed" (not the
-- owner, a manager or a cashier of the branch), "a shift is already open" (another open shift of
-- the caller on the branch), "shift id already used" (the id names another shift).
create or replace function public.open_shift(
    p_business_id uuid,
    p_branch_id uuid,
    p_opening_float double precision,
    p_shift_id uuid default null,
    p_opened_at timestamptz default null,
    p_recorded_offline boolean default false)
    returns uuid
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_uid uuid := (select auth.uid());
    v_role text;
    v_id uuid := coalesce(p_shift_id, gen_random_uuid());
    v_at timestamptz;
    v_existing public.shifts%rowtype;
begin
    if v_uid is null then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    v_role := private.caller_branch_role(p_business_id, p_branch_id);
    if v_role is null or v_role not in ('owner', 'manager', 'cashier') then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    perform private.check_amount(p_opening_float, 'opening float', true);
    v_at := private.till_time(p_opened_at);

    -- One caller's shifts one at a time, so a repeat finds the first call's shift.
    perform pg_advisory_xact_lock(hashtextextended('ledgora.shift:' || p_branch_id::text || v_uid::text, 0));
    if p_shift_id is not null then
        select * into v_existing from public.shifts s where s.id = p_shift_id;
        if found then
            if v_existing.business_id = p_business_id and v_existing.branch_id = p_branch_id
               and v_existing.user_id = v_uid and v_existing.opening_float = p_opening_float then
                return p_shift_id;
            end if;
            raise exception 'shift id already used' using errcode = '23505';
        end if;
    end if;
    if exists (select 1 from public.shifts s
               where s.branch_id = p_branch_id and s.user_id = v_uid and s.closed_at is null) then
        raise exception 'a shift is already open' using errcode = 'P0001';
    end if;
    if exists (select 1 from public.shifts s
               where s.branch_id = p_branch_id and s.user_id = v_uid
                 and s.closed_at is not null and s.closed_at > v_at) then
        raise exception 'a shift cannot open before the previous one closed' using errcode = '22023';
    end if;

    insert into public.shifts (id, business_id, branch_id, user_id, user_name, opening_float,
                               opened_at, recorded_offline)
    values (v_id, p_business_id, p_branch_id, v_uid, left(private.caller_display_name(), 320),
            p_opening_float, v_at, coalesce(p_recorded_offline, false));
    perform private.claim_shift_rows(v_id);

    insert into public.audit_logs (business_id, branch_id, actor_user_id, actor_name, action, details)
    values (p_business_id, p_branch_id, v_uid, private.caller_display_name(), 'Shift opened',
            'Shift ' || v_id::text || ' • Float: ' || trim(to_char(p_opening_float, 'FM999999999990.00')));
    return v_id;
end
$$;

-- record_cash_move -------------------------------------------------------------------------------
-- Cash paid into ('in') or out of ('out') the drawer of an open shift, with a reason; a pay-out
-- may be recorded as an expense of the branch in the same step (its title is the reason). A till
-- that kept the move while offline gives its id and time; a move that arrives after its shift was
-- closed still counts if it happened before the close. Refusals: "shift not found", "not allowed",
-- "shift is closed", "cash move id already used", and input errors.
create or replace function public.record_cash_move(
    p_shift_id uuid,
    p_kind text,
    p_amount double precision,
    p_reason text,
    p_as_expense boolean default false,
    p_move_id uuid default null,
    p_moved_at timestamptz default null)
    returns uuid
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_uid uuid := (select auth.uid());
    sh public.shifts%rowtype;
    v_kind text := lower(btrim(coalesce(p_kind, '')));
    v_reason text := btrim(coalesce(p_reason, ''));
    v_id uuid := coalesce(p_move_id, gen_random_uuid());
    v_at timestamptz;
    v_expense uuid;
    v_existing public.shift_cash_moves%rowtype;
begin
    if v_uid is null then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    sh := private.caller_shift(p_shift_id);
    if v_kind not in ('in', 'out') then
        raise exception 'a cash move is "in" or "out"' using errcode = '22023';
    end if;
    perform private.check_amount(p_amount, 'amount', false);
    if p_amount < 0.01 then
        raise exception 'amount must be a number of at least 0.01' using errcode = '22023';
    end if;
    if v_reason = '' then
        raise exception 'a cash move needs a reason' using errcode = '22023';
    end if;
    if char_length(v_reason) > 500 then
        raise exception 'reason is too long (at most 500 characters)' using errcode = '22001';
    end if;
    if coalesce(p_as_expense, false) and v_kind <> 'out' then
        raise exception 'only a pay-out can be an expense' using errcode = '22023';
    end if;
    v_at := private.till_time(p_moved_at);

    if p_move_id is not null then
        select * into v_existing from public.shift_cash_moves m where m.id = p_move_id;
        if found then
            if v_existing.shift_id = sh.id and v_existing.kind = v_kind
               and v_existing.amount = p_amount then
                return p_move_id;
            end if;
            raise exception 'cash move id already used' using errcode = '23505';
        end if;
    end if;
    if v_at < sh.opened_at then
        v_at := sh.opened_at;
    end if;
    if sh.closed_at is not null and v_at > sh.closed_at then
        raise exception 'shift is closed' using errcode = 'P0001';
    end if;

    if coalesce(p_as_expense, false) then
        insert into public.expenses (business_id, branch_id, title, amount, created_by, created_at)
        values (sh.business_id, sh.branch_id, v_reason, p_amount, v_uid, v_at)
        returning id into v_expense;
    end if;
    insert into public.shift_cash_moves (id, business_id, branch_id, shift_id, user_id, kind, amount,
                                         reason, expense_id, recorded_by, recorded_by_name, created_at)
    values (v_id, sh.business_id, sh.branch_id, sh.id, sh.user_id, v_kind, p_amount, v_reason,
            v_expense, v_uid, left(private.caller_display_name(), 320), v_at);
    perform private.refresh_shift(sh.id);

    insert into public.audit_logs (business_id, branch_id, actor_user_id, actor_name, action, details)
    values (sh.business_id, sh.branch_id, v_uid, private.caller_display_name(),
            case v_kind when 'in' then 'Cash paid in' else 'Cash paid out' end,
            left('Shift ' || sh.id::text || ' • Amount: ' || trim(to_char(p_amount, 'FM999999999990.00'))
                 || ' • Reason: ' || v_reason
                 || case when v_expense is not null then ' • Recorded as expense' else '' end, 2000));
    return v_id;
end
$$;

-- close_shift ----------------------------------------------------------------------------------
-- Closes a shift with the counted cash: claims the sales and returns of its time that had no
-- shift yet, computes the expected cash from the stored rows and stores figures and difference,
-- all in one transaction. A difference needs a note; the till's own figure (p_till_expected) is
-- what the person counting saw, so the note is asked for when the count differs from it (or from
-- the backend's figure when the till gives none). Both figures are kept. Answers the shift row.
-- Closing a closed shift again with the same count answers it unchanged. Refusals: "shift not
-- found", "not allowed", "shift is already closed", "a difference needs a note", input errors.
create or replace function public.close_shift(
    p_shift_id uuid,
    p_counted_cash double precision,
    p_note text default '',
    p_closed_at timestamptz default null,
    p_till_expected double precision default null,
    p_recorded_offline boolean default false)
    returns public.shifts
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_uid uuid := (select auth.uid());
    sh public.shifts%rowtype;
    v_note text := btrim(coalesce(p_note, ''));
    v_at timestamptz;
    f record;
begin
    if v_uid is null then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    sh := private.caller_shift(p_shift_id);
    perform private.check_amount(p_counted_cash, 'counted cash', true);
    if p_till_expected is not null
       and (p_till_expected = 'NaN'::double precision or abs(p_till_expected) > 1e13) then
        raise exception 'till figure out of range' using errcode = '22023';
    end if;
    if char_length(v_note) > 1000 then
        raise exception 'note is too long (at most 1000 characters)' using errcode = '22001';
    end if;
    if sh.closed_at is not null then
        if sh.counted_cash = p_counted_cash then
            return sh;
        end if;
        raise exception 'shift is already closed' using errcode = 'P0001';
    end if;
    v_at := greatest(private.till_time(p_closed_at), sh.opened_at);

    update public.shifts s set closed_at = v_at where s.id = sh.id;
    perform private.claim_shift_rows(sh.id);
    select * into f from private.shift_figures(sh.id);
    if abs(p_counted_cash - coalesce(p_till_expected, f.expected_cash)) > 0.005 and v_note = '' then
        raise exception 'a difference needs a note' using errcode = '22023';
    end if;

    update public.shifts s
    set counted_cash = p_counted_cash, cash_sales = f.cash_sales, cash_refunds = f.cash_refunds,
        pay_ins = f.pay_ins, pay_outs = f.pay_outs, expected_cash = f.expected_cash,
        difference = p_counted_cash - f.expected_cash, till_expected_cash = p_till_expected,
        note = v_note, closed_by = v_uid, closed_by_name = left(private.caller_display_name(), 320),
        recorded_offline = s.recorded_offline or coalesce(p_recorded_offline, false)
    where s.id = sh.id
    returning * into sh;

    insert into public.audit_logs (business_id, branch_id, actor_user_id, actor_name, action, details)
    values (sh.business_id, sh.branch_id, v_uid, private.caller_display_name(), 'Shift closed',
            left('Shift ' || sh.id::text || ' • Counted: ' || trim(to_char(sh.counted_cash, 'FM999999999990.00'))
                 || ' • Expected: ' || trim(to_char(sh.expected_cash, 'FM999999999990.00'))
                 || ' • Difference: ' || trim(to_char(sh.difference, 'FM999999999990.00'))
                 || case when v_note <> '' then ' • Note: ' || v_note else '' end, 2000));
    return sh;
end
$$;

-- shift_cash -----------------------------------------------------------------------------------
-- The backend's figures of a shift the caller may read, open or closed: what an X report shows.
create or replace function public.shift_cash(p_shift_id uuid)
    returns table (shift_id uuid, opening_float double precision, cash_sales double precision,
                   cash_refunds double precision, pay_ins double precision,
                   pay_outs double precision, expected_cash double precision)
    language sql stable security definer
    set search_path = ''
as $$
    select sh.id, sh.opening_float, f.cash_sales, f.cash_refunds, f.pay_ins, f.pay_outs,
           f.expected_cash
    from public.shifts sh
    cross join lateral private.shift_figures(sh.id) f
    where sh.id = p_shift_id
      and (sh.user_id = (select auth.uid())
           or private.caller_branch_role(sh.business_id, sh.branch_id) in ('owner', 'manager'))
      and private.caller_branch_role(sh.business_id, sh.branch_id) is not null
$$;

do $$
declare
    f text;
begin
    foreach f in array array['public.open_shift(uuid, uuid, double precision, uuid, timestamptz, boolean)',
                             'public.record_cash_move(uuid, text, double precision, text, boolean, uuid, timestamptz)',
                             'public.close_shift(uuid, double precision, text, timestamptz, double precision, boolean)',
                             'public.shift_cash(uuid)'] loop
        execute format('revoke all on function %s from public, anon, service_role', f);
        execute format('grant execute on function %s to authenticated', f);
    end loop;
end
$$;

-- A hosted project's REST layer reads functions and columns from its schema cache.
notify pgrst, 'reload schema';
