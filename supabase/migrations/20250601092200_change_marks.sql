-- Change markers of a business's own: what a member reads in `change_id` and from the watermark
-- says nothing about the writes of other businesses.
--
-- Until now a row's marker was the id of the transaction that wrote it and the watermark the
-- oldest running transaction: both count every write of every business on the database, so a
-- member could tell how busy the others were. Now each business has an epoch of its own:
--
-- 1. Every transaction that writes rows of a business stamps them with the business's current
--    epoch (`private.change_mark`), holding a shared lock on the business's changes until it ends.
-- 2. `sync_business_watermark(business)` waits until no transaction is writing the business (it
--    tries the lock without queueing, so writers never wait behind it), then moves the epoch on
--    by one and returns the new value W. Whatever committed before has a marker below W and is
--    read by the reads that follow; whatever writes afterwards is stamped W or later.
--    A client that reads rows and tombstones with `change_id >= W` next time misses nothing, as
--    before; the epoch only moves when the business's own members ask for a watermark.
-- 3. Profiles belong to no business. A changed profile is noted in `sync_profile_changes`, once
--    per business the account belongs to, with that business's marker; the profile row's own
--    marker is 0 from now on.
--
-- The watermark of the old kind, `sync_watermark()`, answers null: an app that still asks for
-- it loads in full every time, which is slower but exact.
--
-- Written to be applied again without error.

-- Epochs ------------------------------------------------------------------------------------------
-- No foreign key: the epoch row is made while the business row is being inserted.
create table if not exists private.sync_epochs (
    business_id uuid primary key,
    epoch bigint not null
);
comment on table private.sync_epochs is
    'Per business: the change marker that writes are stamped with now. Moved on only by sync_business_watermark.';
revoke all on table private.sync_epochs from public, anon, authenticated, service_role;

-- The advisory lock that writers of a business share and the watermark takes alone.
create or replace function private.change_lock_key(p_business_id uuid)
    returns bigint
    language sql immutable
    set search_path = ''
as $$
    select pg_catalog.hashtextextended('ledgora.changes:' || p_business_id::text, 0)
$$;
revoke all on function private.change_lock_key(uuid) from public, anon, authenticated;

-- The marker this transaction stamps rows of the business with. Taken once per transaction and
-- business, and kept in a transaction-local setting (which a rolled-back savepoint takes back
-- along with the lock).
create or replace function private.change_mark(p_business_id uuid)
    returns bigint
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_name text := 'ledgora.mark_' || replace(p_business_id::text, '-', '');
    v_xact text := pg_catalog.pg_current_xact_id()::text;
    v_held text := pg_catalog.current_setting(v_name, true);
    v_epoch bigint;
begin
    if v_held like v_xact || ':%' then
        return split_part(v_held, ':', 2)::bigint;
    end if;
    -- The epoch cannot move while this transaction runs; a watermark being taken right now ends
    -- before this lock is granted, and its new epoch is read below.
    perform pg_catalog.pg_advisory_xact_lock_shared(private.change_lock_key(p_business_id));
    -- A business gets its epoch with its first row (the business row itself).
    if not exists (select 1 from private.sync_epochs e where e.business_id = p_business_id) then
        insert into private.sync_epochs (business_id, epoch) values (p_business_id, 1)
        on conflict (business_id) do nothing;
    end if;
    if pg_catalog.current_setting('transaction_isolation') = 'read committed' then
        -- Each statement here reads what is committed now.
        select e.epoch into v_epoch from private.sync_epochs e where e.business_id = p_business_id;
    else
        -- A snapshot older than the latest watermark would read an old epoch: this fails with a
        -- serialization error instead, and the writer tries again.
        select e.epoch into v_epoch from private.sync_epochs e
        where e.business_id = p_business_id for share;
    end if;
    perform pg_catalog.set_config(v_name, v_xact || ':' || v_epoch::text, true);
    return v_epoch;
end
$$;
revoke all on function private.change_mark(uuid) from public, anon, authenticated;

-- Every synced table's BEFORE trigger (the function the earlier migrations attached). It runs as
-- its owner: the epochs are nobody else's to read or lock.
create or replace function private.stamp_change_id()
    returns trigger
    language plpgsql security definer
    set search_path = ''
as $$
begin
    if tg_table_name = 'profiles' then
        new.change_id := 0;
    elsif tg_table_name = 'businesses' then
        new.change_id := private.change_mark(new.id);
    else
        new.change_id := private.change_mark(new.business_id);
    end if;
    return new;
end
$$;
revoke all on function private.stamp_change_id() from public, anon, authenticated;

-- Tombstones, stamped the same way ---------------------------------------------------------------
alter table public.sync_tombstones alter column change_id drop default;

create or replace function private.record_deleted_rows()
    returns trigger
    language plpgsql volatile security definer
    set search_path = ''
as $$
begin
    if tg_argv[0] = 'branch' then
        insert into public.sync_tombstones (business_id, branch_id, table_name, row_id, change_id)
        select d.business_id, d.branch_id, tg_table_name, d.id, private.change_mark(d.business_id)
        from deleted_rows d
        where exists (select 1 from public.businesses b where b.id = d.business_id);
    else
        insert into public.sync_tombstones (business_id, branch_id, table_name, row_id, change_id)
        select d.business_id, null, tg_table_name, d.id, private.change_mark(d.business_id)
        from deleted_rows d
        where exists (select 1 from public.businesses b where b.id = d.business_id);
    end if;
    return null;
end
$$;
revoke all on function private.record_deleted_rows() from public, anon, authenticated;

create or replace function private.record_deleted_profile()
    returns trigger
    language plpgsql volatile security definer
    set search_path = ''
as $$
begin
    insert into public.sync_tombstones (business_id, branch_id, table_name, row_id, change_id)
    select m.business_id, m.branch_id, tg_table_name, old.id, private.change_mark(m.business_id)
    from public.business_members m
    where m.user_id = old.user_id
      and exists (select 1 from public.businesses b where b.id = m.business_id);
    return old;
end
$$;
revoke all on function private.record_deleted_profile() from public, anon, authenticated;

create or replace function private.record_branch_move()
    returns trigger
    language plpgsql volatile security definer
    set search_path = ''
as $$
begin
    insert into public.sync_tombstones (business_id, branch_id, table_name, row_id, change_id)
    select old.business_id, old.branch_id, tg_table_name, old.id, private.change_mark(old.business_id)
    where exists (select 1 from public.businesses b where b.id = old.business_id);
    return null;
end
$$;
revoke all on function private.record_branch_move() from public, anon, authenticated;

-- Profile changes ------------------------------------------------------------------------------
create table if not exists public.sync_profile_changes (
    -- Clients read every table in pages by id.
    id uuid primary key default gen_random_uuid(),
    business_id uuid not null references public.businesses (id) on delete cascade,
    user_id uuid not null,
    change_id bigint not null,
    unique (business_id, user_id)
);
comment on table public.sync_profile_changes is
    'Per business and account: the marker of the last change to the account''s profile. Written only by a trigger.';
create index if not exists sync_profile_changes_business_change_idx
    on public.sync_profile_changes (business_id, change_id);

alter table public.sync_profile_changes enable row level security;
revoke all on table public.sync_profile_changes from public, anon, authenticated, service_role;
grant select on table public.sync_profile_changes to authenticated, service_role;

-- Members read the marks of the business they work in, for the profiles they may read.
drop policy if exists "members read the profile changes they could see" on public.sync_profile_changes;
create policy "members read the profile changes they could see" on public.sync_profile_changes
    for select to authenticated
    using ((business_id = (select private.owned_business_id())
            or business_id = any ((select private.active_business_ids())::uuid[]))
           and (user_id = (select auth.uid())
                or user_id = any ((select private.visible_member_user_ids())::uuid[])));

-- Every business the account belongs to (as owner or member, active or not) learns of the change,
-- each under its own marker; businesses in id order, so two changes of one profile wait in turn.
create or replace function private.record_profile_change()
    returns trigger
    language plpgsql volatile security definer
    set search_path = ''
as $$
begin
    insert into public.sync_profile_changes (business_id, user_id, change_id)
    select s.business_id, new.user_id, private.change_mark(s.business_id)
    from (select m.business_id from public.business_members m where m.user_id = new.user_id
          union
          select b.id from public.businesses b where b.owner_user_id = new.user_id) s
    where exists (select 1 from public.businesses b where b.id = s.business_id)
    order by s.business_id
    on conflict (business_id, user_id) do update set change_id = excluded.change_id;
    return null;
end
$$;
revoke all on function private.record_profile_change() from public, anon, authenticated;

create or replace trigger record_profile_change after update on public.profiles
    for each row when (old.* is distinct from new.*)
    execute function private.record_profile_change();

-- A deleted business takes its epoch with it.
create or replace function private.forget_business_epoch()
    returns trigger
    language plpgsql volatile security definer
    set search_path = ''
as $$
begin
    delete from private.sync_epochs e where e.business_id = old.id;
    return null;
end
$$;
revoke all on function private.forget_business_epoch() from public, anon, authenticated;
create or replace trigger forget_business_epoch after delete on public.businesses
    for each row execute function private.forget_business_epoch();

-- Watermark --------------------------------------------------------------------------------------
-- For the caller's own business (as owner or active member); null for any other. Waits at most
-- three seconds for the business's writes to end, then asks the caller to try again.
create or replace function public.sync_business_watermark(p_business_id uuid)
    returns bigint
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_deadline timestamptz := pg_catalog.clock_timestamp() + interval '3 seconds';
    v_pause double precision := 0.002;
    v_epoch bigint;
begin
    if (select auth.uid()) is null or p_business_id is null
       or not (exists (select 1 from public.businesses b
                       where b.id = p_business_id and b.owner_user_id = (select auth.uid()))
               or p_business_id = any ((select private.active_business_ids())::uuid[])) then
        return null;
    end if;
    while not pg_catalog.pg_try_advisory_xact_lock(private.change_lock_key(p_business_id)) loop
        if pg_catalog.clock_timestamp() >= v_deadline then
            raise exception 'changes are being written; try again' using errcode = '55P03';
        end if;
        perform pg_catalog.pg_sleep(v_pause);
        v_pause := least(v_pause * 2, 0.05);
    end loop;
    insert into private.sync_epochs (business_id, epoch) values (p_business_id, 1)
    on conflict (business_id) do update set epoch = private.sync_epochs.epoch + 1
    returning epoch into v_epoch;
    return v_epoch;
end
$$;
revoke all on function public.sync_business_watermark(uuid) from public, anon, service_role;
grant execute on function public.sync_business_watermark(uuid) to authenticated;

create or replace function public.sync_watermark()
    returns bigint
    language sql stable
    set search_path = ''
as $$
    select null::bigint
$$;
comment on function public.sync_watermark() is
    'Kept for apps of earlier versions: null, so that they load in full. Use sync_business_watermark.';

-- Existing businesses ----------------------------------------------------------------------------
-- Each starts above the markers its rows carry (transaction ids of its own writes), so that rows
-- written before keep reading as older than anything written from now on. A till's stored
-- watermark of the old kind is then either above the new one (it loads in full: "went back") or
-- below it, when everything since is read again, the profile marks below included, and the own
-- profile's mark makes it load in full once.
do $$
declare
    t text;
begin
    create temp table starting_epochs (business_id uuid primary key, epoch bigint not null);
    insert into starting_epochs (business_id, epoch)
    select b.id, b.change_id + 1 from public.businesses b
    where not exists (select 1 from private.sync_epochs e where e.business_id = b.id);
    for t in select c.table_name::text
             from information_schema.columns c
             join information_schema.columns k
               on k.table_schema = c.table_schema and k.table_name = c.table_name
              and k.column_name = 'business_id'
             join information_schema.tables tb
               on tb.table_schema = c.table_schema and tb.table_name = c.table_name
              and tb.table_type = 'BASE TABLE'
             where c.table_schema = 'public' and c.column_name = 'change_id'
               and c.table_name <> 'sync_profile_changes'
             order by 1 loop
        execute format('insert into starting_epochs (business_id, epoch) '
                       'select t.business_id, max(t.change_id) + 1 from public.%I t '
                       'where t.business_id in (select s.business_id from starting_epochs s) '
                       'group by t.business_id '
                       'on conflict (business_id) do update '
                       'set epoch = greatest(starting_epochs.epoch, excluded.epoch)', t);
    end loop;
    insert into private.sync_epochs (business_id, epoch)
    select s.business_id, s.epoch from starting_epochs s
    on conflict (business_id) do nothing;
    drop table starting_epochs;
end
$$;

insert into public.sync_profile_changes (business_id, user_id, change_id)
select s.business_id, s.user_id, e.epoch
from (select m.business_id, m.user_id from public.business_members m
      union
      select b.id, b.owner_user_id from public.businesses b where b.owner_user_id is not null) s
join private.sync_epochs e on e.business_id = s.business_id
on conflict (business_id, user_id) do nothing;

-- A hosted project's REST layer reads functions and columns from its schema cache.
notify pgrst, 'reload schema';
