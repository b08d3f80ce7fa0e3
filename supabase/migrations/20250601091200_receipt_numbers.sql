-- Receipt numbers: every sale carries `receipt_no`, unique and without gaps within its branch
-- (1, 2, 3, ... in the order the sales were stored).
--
-- The number is taken by a BEFORE INSERT trigger on sales from a counter row per branch
-- (private.receipt_counters). The trigger runs inside the transaction that stores the sale, so
-- the counter row stays locked until that transaction ends: two tills of one branch take their
-- numbers one after the other and never share one, and a checkout that fails or is rolled back
-- takes its increment back with it, leaving no gap. Tills of different branches never wait for
-- each other. Nobody can change a number afterwards.
--
-- Sales stored before this migration are numbered per branch in their time order
-- (created_at, then id). Written to be applied again without error.

create table if not exists private.receipt_counters (
    branch_id uuid primary key,
    last_receipt_no bigint not null
);
comment on table private.receipt_counters is
    'The last receipt number given out per branch; written only by the sales trigger.';
revoke all on table private.receipt_counters from public, anon, authenticated;

alter table public.sales add column if not exists receipt_no bigint;
comment on column public.sales.receipt_no is
    'Receipt number, gap-free per branch in the order the sales were stored (set by trigger).';

-- Numbers each new sale; keeps the number of an existing one.
create or replace function private.assign_receipt_no()
    returns trigger
    language plpgsql volatile security definer
    set search_path = ''
as $$
begin
    if tg_op = 'UPDATE' then
        if old.receipt_no is not null then
            new.receipt_no := old.receipt_no;
        end if;
        return new;
    end if;
    -- The first sale of a branch starts after any number its older sales already carry.
    insert into private.receipt_counters as c (branch_id, last_receipt_no)
    values (new.branch_id,
            (select coalesce(max(s.receipt_no), 0) + 1 from public.sales s
             where s.branch_id = new.branch_id))
    on conflict (branch_id) do update set last_receipt_no = c.last_receipt_no + 1
    returning c.last_receipt_no into new.receipt_no;
    return new;
end
$$;
revoke all on function private.assign_receipt_no() from public, anon, authenticated;

-- Backfill: sales without a number, per branch in time order, after the branch's highest
-- number; then the trigger numbers every new sale. One statement, so checkouts wait for the
-- moment it takes and none slips in between unnumbered.
do $$
begin
    lock table public.sales in share row exclusive mode;

    update public.sales s
    set receipt_no = n.receipt_no
    from (select u.id,
                 coalesce((select max(x.receipt_no) from public.sales x
                           where x.branch_id = u.branch_id), 0)
                 + row_number() over (partition by u.branch_id order by u.created_at, u.id) as receipt_no
          from public.sales u
          where u.receipt_no is null) n
    where s.id = n.id;

    insert into private.receipt_counters as c (branch_id, last_receipt_no)
    select s.branch_id, max(s.receipt_no)
    from public.sales s
    group by s.branch_id
    on conflict (branch_id) do update
        set last_receipt_no = greatest(c.last_receipt_no, excluded.last_receipt_no);

    create or replace trigger assign_receipt_no before insert or update on public.sales
        for each row execute function private.assign_receipt_no();

    if exists (select 1 from pg_attribute a
               where a.attrelid = 'public.sales'::regclass and a.attname = 'receipt_no'
                 and not a.attnotnull) then
        alter table public.sales alter column receipt_no set not null;
    end if;
end
$$;
create unique index if not exists sales_branch_receipt_no_idx on public.sales (branch_id, receipt_no);

-- A counter row goes with its branch.
create or replace function private.forget_receipt_counter()
    returns trigger
    language plpgsql volatile security definer
    set search_path = ''
as $$
begin
    delete from private.receipt_counters c where c.branch_id = old.id;
    return null;
end
$$;
revoke all on function private.forget_receipt_counter() from public, anon, authenticated;
create or replace trigger forget_receipt_counter after delete on public.branches
    for each row execute function private.forget_receipt_counter();

-- A hosted project's REST layer reads columns from its schema cache.
notify pgrst, 'reload schema';
