-- Sync by changes: the change marker on every loaded table, tombstones of deleted and moved rows,
-- profile changes, business deletion with tombstones in place, and the watermark: its rights, and
-- markers that count nothing of another business. Late commits across sessions are checked in
-- races.py.
begin;
select plan(29);
select tests.seed();

create temp table loaded (tbl text primary key);
insert into loaded values ('businesses'), ('profiles'), ('branches'), ('business_members'),
    ('products'), ('sales'), ('sale_items'), ('credit_payments'), ('expenses'), ('customers'),
    ('suppliers'), ('purchases'), ('audit_logs'), ('employee_login_events');

-- The marker this transaction stamps business A's rows with.
create function pg_temp.mark() returns bigint
    language sql
as $$
    select epoch from private.sync_epochs where business_id = tests.id('biz_a')
$$;

-- The rows of business A (profiles: of its members) whose marker is not the given value.
create function pg_temp.rows_not_marked(p_tbl text, p_change_id bigint) returns bigint
    language plpgsql
as $$
declare
    v bigint;
begin
    execute format('select count(*) from public.%I t where %s and t.change_id is distinct from %s',
                   p_tbl,
                   case p_tbl
                       when 'businesses' then format('t.id = %L', tests.id('biz_a'))
                       when 'profiles' then format('t.user_id in (select m.user_id from public.business_members m where m.business_id = %L)', tests.id('biz_a'))
                       else format('t.business_id = %L', tests.id('biz_a'))
                   end,
                   p_change_id)
        into v;
    return v;
end
$$;

-- Change marker ----------------------------------------------------------------------------------
select is_empty(
    $$select l.tbl from loaded l
      left join information_schema.columns c
        on c.table_schema = 'public' and c.table_name = l.tbl and c.column_name = 'change_id'
       and c.data_type = 'bigint' and c.is_nullable = 'NO'
      where c.column_name is null$$,
    'every loaded table has change_id bigint not null');

select is_empty(
    format($$select l.tbl from loaded l where l.tbl <> 'profiles' and pg_temp.rows_not_marked(l.tbl, %s) > 0$$,
           pg_temp.mark()),
    'rows inserted in this transaction carry the business''s marker');
select is(pg_temp.rows_not_marked('profiles', 0), 0::bigint,
          'profiles carry no marker: they belong to no business');

-- Make every row of A look old, then change some through the ways the app changes them. The
-- tables' owner turns their triggers off for that (no superuser needed, as on a hosted project).
do $$
declare
    t text;
begin
    for t in select l.tbl from loaded l loop
        execute format('alter table public.%I disable trigger user', t);
        execute format('update public.%I set change_id = 0', t);
        execute format('alter table public.%I enable trigger user', t);
    end loop;
end
$$;

select tests.sign_in(tests.id('manager'));
update public.products set name = 'Long grain rice' where id = tests.id('a1.product');
select tests.sign_in(tests.id('owner'));
update public.businesses set name = 'Alpha Stores' where id = tests.id('biz_a');
select public.update_employee_details(tests.id('biz_a'), tests.id('accountant'), 'Acc', '0800', 'manager', tests.id('a1'));
select tests.sign_in(tests.id('cashier'));
select tests.remember('sale', public.checkout_sale(tests.id('biz_a'), tests.id('a1'), 'Cash',
    jsonb_build_array(jsonb_build_object('product_id', tests.id('a1.product'), 'quantity', 1))));
reset role;

select results_eq(
    format($$select x.what, x.change_id = %s from (values
        ('product renamed', (select change_id from public.products where id = %L)),
        ('business renamed', (select change_id from public.businesses where id = %L)),
        ('membership changed', (select change_id from public.business_members where user_id = %L)),
        ('profile changed', (select change_id from public.sync_profile_changes
                             where business_id = %L and user_id = %L)),
        ('product sold', (select change_id from public.products where id = %L)),
        ('untouched product', (select change_id from public.products where id = %L)),
        ('untouched customer', (select change_id from public.customers where id = %L))) as x(what, change_id)$$,
           pg_temp.mark(), tests.id('a1.product'), tests.id('biz_a'), tests.id('accountant'),
           tests.id('biz_a'), tests.id('accountant'), tests.id('a1.product'), tests.id('a2.product'),
           tests.id('a1.customer')),
    $$values ('product renamed', true), ('business renamed', true), ('membership changed', true),
             ('profile changed', true), ('product sold', true), ('untouched product', false),
             ('untouched customer', false)$$,
    'an update marks the row (a profile: its mark for the business) with the business''s marker, and only the rows it changed');

-- Request roles cannot write the marker; a role that may write every column is overridden.
select is(tests.exec_as(tests.id('owner'),
              format($$update public.products set change_id = 99 where id = %L$$, tests.id('a1.product'))),
          'error=42501', 'a client cannot set change_id on update');
select is(tests.exec_as(tests.id('owner'),
              format($$insert into public.suppliers (business_id, branch_id, name, change_id) values (%L, %L, 'S', 99)$$,
                     tests.id('biz_a'), tests.id('a1'))),
          'error=42501', 'a client cannot set change_id on insert');
do $$
declare
    v_insert text := format($q$insert into public.suppliers (business_id, branch_id, name, change_id)
                              values (%L, %L, 'Service supplier', 99)$q$, tests.id('biz_a'), tests.id('a1'));
    v_update text := format('update public.customers set change_id = 99 where id = %L', tests.id('a1.customer'));
begin
    set local role service_role;
    execute v_insert;
    execute v_update;
    reset role;
end
$$;
select results_eq(
    $$select (select change_id from public.suppliers where name = 'Service supplier'),
             (select change_id from public.customers where id = tests.id('a1.customer'))$$,
    format('values (%s::bigint, %s::bigint)', pg_temp.mark(), pg_temp.mark()),
    'the trigger overrides a change_id written by a role with every column right');

-- Tombstones -------------------------------------------------------------------------------------
select tests.sign_in(tests.id('manager'));
delete from public.expenses where id = tests.id('a1.expense');
select tests.sign_in(tests.id('owner'));
delete from public.branches where id = tests.id('a_empty');
reset role;
select results_eq(
    format($$select business_id, branch_id, table_name, change_id from public.sync_tombstones
             where row_id in (%L, %L) order by table_name$$, tests.id('a1.expense'), tests.id('a_empty')),
    format($$values (%L::uuid, null::uuid, 'branches', %s::bigint), (%L::uuid, %L::uuid, 'expenses', %s::bigint)$$,
           tests.id('biz_a'), pg_temp.mark(), tests.id('biz_a'), tests.id('a1'), pg_temp.mark()),
    'a deleted row leaves a tombstone: branch rows under their branch, branches business-wide');

-- Deleting a supplier sets its products' supplier to null: the products are changed, not deleted.
select tests.sign_in(tests.id('owner'));
delete from public.suppliers where id = tests.id('a2.supplier');
reset role;
select is((select supplier_id from public.products where id = tests.id('a2.product')), null,
          'a product outlives its supplier');
select is_empty(format($$select 1 from public.sync_tombstones where row_id = %L$$, tests.id('a2.product')),
                'and leaves no tombstone for it');

-- The cashier moves from a1 to a2: a tombstone of a1 for the membership, which a1's staff read
-- and a2's staff do not (they read the membership itself).
select tests.remember('cashier.membership',
                      (select id from public.business_members where user_id = tests.id('cashier')));
select tests.sign_in(tests.id('owner'));
select public.update_employee_details(tests.id('biz_a'), tests.id('cashier'), 'Cashier', '', 'cashier', tests.id('a2'));
reset role;
select results_eq(
    format($$select business_id, branch_id, table_name from public.sync_tombstones where row_id = %L$$,
           tests.id('cashier.membership')),
    format($$values (%L::uuid, %L::uuid, 'business_members')$$, tests.id('biz_a'), tests.id('a1')),
    'a row moved to another branch leaves a tombstone for the old one');
select is(tests.query_as(tests.id('stock_manager'),
              format($$select count(*)::text from public.sync_tombstones where row_id = %L$$, tests.id('cashier.membership'))),
          '1', 'the old branch''s staff read it');
select is(tests.query_as(tests.id('cashier_a2'),
              format($$select count(*)::text from public.sync_tombstones where row_id = %L$$, tests.id('cashier.membership'))),
          '0', 'the new branch''s staff do not');
select is(tests.query_as(tests.id('cashier_a2'),
              format($$select count(*)::text from public.business_members where id = %L$$, tests.id('cashier.membership'))),
          '1', 'they read the moved membership instead');
select is(tests.query_as(tests.id('owner'),
              format($$select count(*)::text from public.sync_tombstones where row_id = %L$$, tests.id('cashier.membership'))),
          '1', 'the owner reads every tombstone of the business');

-- A branch deleted under a member leaves the member without a branch: a tombstone for it too.
select tests.sign_in(tests.id('owner'));
insert into public.branches (business_id, name) values (tests.id('biz_a'), 'Pop-up')
returning tests.remember('popup', id);
select public.update_employee_details(tests.id('biz_a'), tests.id('cashier_a2'), 'Cashier A2', '', 'cashier', tests.id('popup'));
delete from public.branches where id = tests.id('popup');
reset role;
select results_eq(
    format($$select m.branch_id, t.branch_id, t.table_name from public.business_members m
             join public.sync_tombstones t on t.row_id = m.id and t.table_name = 'business_members'
             where m.user_id = %L and t.branch_id = %L$$, tests.id('cashier_a2'), tests.id('popup')),
    format($$values (null::uuid, %L::uuid, 'business_members')$$, tests.id('popup')),
    'a member whose branch is deleted leaves a tombstone for that branch');

-- A deleted employee account: its membership and its profile leave tombstones under its branch.
select tests.remember('accountant.profile', (select id from public.profiles where user_id = tests.id('accountant')));
select tests.remember('accountant.membership',
                      (select id from public.business_members where user_id = tests.id('accountant')));
delete from auth.users where id = tests.id('accountant');
select results_eq(
    format($$select table_name, business_id, branch_id from public.sync_tombstones
             where row_id in (%L, %L) order by table_name$$,
           tests.id('accountant.profile'), tests.id('accountant.membership')),
    format($$values ('business_members', %L::uuid, %L::uuid), ('profiles', %L::uuid, %L::uuid)$$,
           tests.id('biz_a'), tests.id('a1'), tests.id('biz_a'), tests.id('a1')),
    'a deleted account leaves tombstones of its membership and profile');

-- Nobody writes tombstones through the API, not even for their own business.
select is(tests.exec_as(tests.id('owner'),
              format($$delete from public.sync_tombstones where business_id = %L$$, tests.id('biz_a'))),
          'error=42501', 'the owner cannot clear the tombstones');

-- Profile marks are read like the profiles: a colleague of the same branch reads the stock
-- manager's, a cashier of another branch does not, nor does another business.
select tests.sign_in(tests.id('stock_manager'));
update public.profiles set full_name = 'Stock Keeper' where user_id = tests.id('stock_manager');
reset role;
select results_eq(
    format($$select who, tests.query_as(tests.id(who), format('select count(*)::text from public.sync_profile_changes where user_id = %%L', %L::uuid))
             from unnest(array['manager', 'owner', 'cashier_a2', 'owner_b']) as who$$, tests.id('stock_manager')),
    $$values ('manager', '1'), ('owner', '1'), ('cashier_a2', '0'), ('owner_b', '0')$$,
    'a changed profile leaves a mark that only those who may read the profile read');

-- Watermark --------------------------------------------------------------------------------------
select ok(has_function_privilege('authenticated', 'public.sync_business_watermark(uuid)', 'execute')
          and not has_function_privilege('anon', 'public.sync_business_watermark(uuid)', 'execute'),
          'signed-in users read the watermark, anonymous callers do not');
select is(tests.query_as(tests.id('owner_b'), format($$select coalesce(public.sync_business_watermark(%L)::text, 'null')$$,
                                                     tests.id('biz_a'))),
          'null', 'no watermark of a business the caller does not work in');
select pg_temp.mark() as mark_before \gset
select tests.sign_in(tests.id('cashier'));
select is(public.sync_business_watermark(tests.id('biz_a')), (:mark_before + 1)::bigint,
          'the watermark moves the business''s marker on by one and returns it');
reset role;
select is(pg_temp.mark(), (:mark_before + 1)::bigint, 'the next writes are stamped with it');
-- Another business writes a lot: nothing of A's markers moves.
select tests.sign_in(tests.id('owner_b'));
insert into public.expenses (business_id, branch_id, title, amount)
select tests.id('biz_b'), (select id from public.branches where business_id = tests.id('biz_b') limit 1), 'Busy ' || g, 1
from generate_series(1, 25) g;
select tests.sign_in(tests.id('owner'));
select is(public.sync_business_watermark(tests.id('biz_a')), (:mark_before + 2)::bigint,
          'another business''s writes do not show in the next watermark');
reset role;
select is(public.sync_watermark(), null::bigint, 'the watermark of the earlier kind answers null (apps load in full)');

-- Business deletion ------------------------------------------------------------------------------
-- Deleting the owner's account deletes the business in one cascade; the tombstone triggers that
-- fire inside it write nothing for the business that is going.
select lives_ok(format($$delete from auth.users where id = %L$$, tests.id('owner_b')),
                'an owner''s account is deleted with its business');
select is_empty(format($$select 1 from public.sync_tombstones where business_id = %L
                         union all select 1 from public.sales where business_id = %L$$,
                       tests.id('biz_b'), tests.id('biz_b')),
                'the business''s rows and tombstones are gone');
select tests.sign_in(tests.id('owner'));
select lives_ok(format($$delete from public.businesses where id = %L$$, tests.id('biz_a')),
                'the owner deletes a business that has tombstones and moved members');
reset role;
select is_empty(format($$select 1 from public.sync_tombstones where business_id = %L$$, tests.id('biz_a')),
                'no tombstone of the deleted business is left');

select * from finish();
rollback;
