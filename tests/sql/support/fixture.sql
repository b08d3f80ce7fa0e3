-- Helpers for the SQL tests: accounts, two businesses with every role, and running a statement as
-- a signed-in user. Applied once to the throw-away test database after the migrations; each test
-- file then seeds inside its own transaction and rolls back at the end.

create schema if not exists tests;
grant usage on schema tests to authenticated;

-- Named ids of the fixture rows ("owner", "a1", "a1.product", ...).
create table if not exists tests.ids (
    name text primary key,
    id uuid not null
);
grant select on tests.ids to authenticated;

create or replace function tests.id(p_name text) returns uuid
    language plpgsql
as $$
declare
    v uuid;
begin
    select i.id into v from tests.ids i where i.name = p_name;
    if v is null then
        raise exception 'no fixture row named %', p_name;
    end if;
    return v;
end
$$;
grant execute on function tests.id(text) to authenticated;

create or replace function tests.remember(p_name text, p_id uuid) returns uuid
    language sql
as $$
    insert into tests.ids (name, id) values (p_name, p_id)
    on conflict (name) do update set id = excluded.id;
    select p_id;
$$;
-- Tests keep the ids that procedures return while signed in as a user.
grant insert, update on tests.ids to authenticated;
grant execute on function tests.remember(text, uuid) to authenticated;

-- A new account, as the auth service would insert it; the new-user trigger does the rest.
create or replace function tests.create_user(p_name text, p_meta jsonb) returns uuid
    language sql
as $$
    insert into auth.users (email, encrypted_password, email_confirmed_at, raw_user_meta_data)
    values (lower(p_name) || '@example.test', 'x', now(), p_meta)
    returning tests.remember(p_name, id);
$$;

create or replace function tests.owner_meta(p_business text, p_branch text) returns jsonb
    language sql immutable
as $$
    select jsonb_build_object('account_type', 'owner', 'full_name', 'Owner of ' || p_business,
                              'business_name', p_business, 'business_type', 'Retail / Store',
                              'business_address', '1 Market Road', 'branch_name', p_branch,
                              'currency_code', 'NGN', 'currency_symbol', '₦')
$$;

create or replace function tests.employee_meta(p_name text) returns jsonb
    language sql immutable
as $$
    select jsonb_build_object('account_type', 'employee', 'full_name', p_name, 'phone', '0800 ' || p_name)
$$;

-- An employee login as the owner of p_business signs it up (the sign-up data names the business).
create or replace function tests.invited_meta(p_name text, p_business uuid) returns jsonb
    language sql immutable
as $$
    select tests.employee_meta(p_name) || jsonb_build_object('business_id', p_business)
$$;

-- Runs one statement as the signed-in user p_uid (role authenticated, JWT claims set) and always
-- rolls its effects back. Returns 'rows=N' (rows affected or returned) or 'error=SQLSTATE'.
create or replace function tests.exec_as(p_uid uuid, p_sql text) returns text
    language plpgsql
as $$
declare
    v_rows bigint;
    v_result text;
begin
    begin
        perform set_config('request.jwt.claims',
                           jsonb_build_object('sub', p_uid, 'role', 'authenticated')::text, true);
        set local role authenticated;
        execute p_sql;
        get diagnostics v_rows = row_count;
        v_result := 'rows=' || v_rows;
        raise exception using errcode = 'LT000';
    exception
        when sqlstate 'LT000' then
            null;
        when others then
            v_result := 'error=' || sqlstate;
    end;
    return v_result;
end
$$;

-- Evaluates one query as the signed-in user p_uid and returns its single value as text (effects
-- rolled back). Errors come back as 'error=SQLSTATE'.
create or replace function tests.query_as(p_uid uuid, p_sql text) returns text
    language plpgsql
as $$
declare
    v_result text;
begin
    begin
        perform set_config('request.jwt.claims',
                           jsonb_build_object('sub', p_uid, 'role', 'authenticated')::text, true);
        set local role authenticated;
        execute p_sql into v_result;
        raise exception using errcode = 'LT000';
    exception
        when sqlstate 'LT000' then
            null;
        when others then
            v_result := 'error=' || sqlstate;
    end;
    return v_result;
end
$$;

-- Becomes the signed-in user p_uid for the rest of the transaction (or until `reset role`).
create or replace function tests.sign_in(p_uid uuid) returns void
    language plpgsql
as $$
begin
    perform set_config('request.jwt.claims',
                       jsonb_build_object('sub', p_uid, 'role', 'authenticated')::text, true);
    perform set_config('role', 'authenticated', true);
end
$$;
grant execute on function tests.sign_in(uuid) to authenticated;

-- Business rows of one branch: supplier, customer, product (100 in stock, sells at 10, costs 6),
-- a stock receipt, an expense, an audit entry and a credit sale of 3 units with one repayment.
create or replace function tests.seed_branch(p_code text, p_business uuid, p_branch uuid, p_actor uuid)
    returns void
    language plpgsql
as $$
declare
    v_supplier uuid;
    v_customer uuid;
    v_product uuid;
    v_purchase uuid;
begin
    insert into public.suppliers (business_id, branch_id, name, phone, created_by)
    values (p_business, p_branch, 'Supplier ' || p_code, '0700', p_actor)
    returning id into v_supplier;
    perform tests.remember(p_code || '.supplier', v_supplier);

    insert into public.customers (business_id, branch_id, name, phone, created_by)
    values (p_business, p_branch, 'Customer ' || p_code, '+234 801 000 ' || p_code, p_actor)
    returning id into v_customer;
    perform tests.remember(p_code || '.customer', v_customer);

    insert into public.products (business_id, branch_id, supplier_id, name, sku, barcode,
                                 cost_price, selling_price, quantity, created_by, updated_by)
    values (p_business, p_branch, v_supplier, 'Rice ' || p_code, 'SKU-' || p_code, '600' || p_code,
            6, 10, 100, p_actor, p_actor)
    returning id into v_product;
    perform tests.remember(p_code || '.product', v_product);

    insert into public.purchases (business_id, branch_id, product_id, supplier_id, supplier_name,
                                  product_name, quantity, unit_cost, received_by)
    values (p_business, p_branch, v_product, v_supplier, 'Supplier ' || p_code, 'Rice ' || p_code,
            100, 6, p_actor)
    returning id into v_purchase;
    perform tests.remember(p_code || '.purchase', v_purchase);
end
$$;

-- The rest of a branch's rows: expense, audit entry, the credit sale with its line and repayment.
create or replace function tests.seed_branch_activity(p_code text, p_business uuid, p_branch uuid,
                                                      p_actor uuid)
    returns void
    language plpgsql
as $$
declare
    v_id uuid;
    v_sale uuid;
begin
    insert into public.expenses (business_id, branch_id, title, amount, created_by)
    values (p_business, p_branch, 'Rent ' || p_code, 50, p_actor) returning id into v_id;
    perform tests.remember(p_code || '.expense', v_id);

    insert into public.audit_logs (business_id, branch_id, actor_user_id, actor_name, action, details)
    values (p_business, p_branch, p_actor, 'Owner', 'Product created', 'Rice ' || p_code)
    returning id into v_id;
    perform tests.remember(p_code || '.audit', v_id);

    insert into public.sales (business_id, branch_id, cashier_id, cashier_name, payment_method,
                              customer_id, customer_name, customer_phone, credit_customer_name,
                              credit_customer_phone)
    values (p_business, p_branch, p_actor, 'Owner', 'Credit', tests.id(p_code || '.customer'),
            'Customer ' || p_code, '+234 801 000 ' || p_code, 'Customer ' || p_code,
            '+234 801 000 ' || p_code)
    returning id into v_sale;
    perform tests.remember(p_code || '.sale', v_sale);

    insert into public.sale_items (business_id, branch_id, sale_id, product_id, product_name,
                                   quantity, unit_price, unit_cost)
    values (p_business, p_branch, v_sale, tests.id(p_code || '.product'), 'Rice ' || p_code, 3, 10, 6)
    returning id into v_id;
    perform tests.remember(p_code || '.sale_item', v_id);

    insert into public.credit_payments (business_id, branch_id, sale_id, amount, payment_method,
                                        note, received_by, received_by_name)
    values (p_business, p_branch, v_sale, 5, 'Cash', '', p_actor, 'Owner')
    returning id into v_id;
    perform tests.remember(p_code || '.credit_payment', v_id);

    -- One of the three units taken back (damaged: not restocked), refunded in cash.
    insert into public.sale_returns (business_id, branch_id, sale_id, amount, refund_amount,
                                     refund_method, reason, returned_by, returned_by_name)
    values (p_business, p_branch, v_sale, 10, 10, 'Cash', 'Damaged', p_actor, 'Owner')
    returning id into v_id;
    perform tests.remember(p_code || '.sale_return', v_id);
    insert into public.sale_return_items (business_id, branch_id, return_id, sale_id, sale_item_id,
                                          product_id, product_name, quantity, unit_price, unit_cost)
    values (p_business, p_branch, v_id, v_sale, tests.id(p_code || '.sale_item'),
            tests.id(p_code || '.product'), 'Rice ' || p_code, 1, 10, 6)
    returning id into v_id;
    perform tests.remember(p_code || '.sale_return_item', v_id);

    -- A closed shift of the branch's cashier (the owner's on b1) with one pay-in, closed before any
    -- till time the tests give (the earliest is yesterday's 08:00).
    insert into public.shifts (business_id, branch_id, user_id, user_name, opening_float, opened_at,
                               closed_at, counted_cash, expected_cash, difference)
    values (p_business, p_branch,
            coalesce((select m.user_id from public.business_members m
                      where m.branch_id = p_branch and m.role = 'cashier' and m.active
                      order by m.created_at, m.user_id limit 1), p_actor),
            'Cashier', 20, now() - interval '3 days', now() - interval '2 days', 30, 30, 0)
    returning id into v_id;
    perform tests.remember(p_code || '.shift', v_id);
    insert into public.shift_cash_moves (business_id, branch_id, shift_id, user_id, kind, amount, reason)
    select p_business, p_branch, v_id, s.user_id, 'in', 10, 'Change' from public.shifts s where s.id = v_id
    returning id into v_id;
    perform tests.remember(p_code || '.shift_cash_move', v_id);

    -- An expense entered by mistake and deleted: the branch's tombstone.
    insert into public.expenses (business_id, branch_id, title, amount, created_by)
    values (p_business, p_branch, 'Typo ' || p_code, 1, p_actor) returning id into v_id;
    delete from public.expenses where id = v_id;
    perform tests.remember(p_code || '.tombstone',
                           (select t.id from public.sync_tombstones t where t.row_id = v_id));
end
$$;

create or replace function tests.add_member(p_name text, p_business uuid, p_branch uuid,
                                            p_role text, p_active boolean)
    returns uuid
    language plpgsql
as $$
declare
    v_uid uuid := tests.create_user(p_name, tests.employee_meta(p_name));
begin
    insert into public.business_members (business_id, user_id, branch_id, role, active)
    values (p_business, v_uid, p_branch, p_role, p_active);
    return v_uid;
end
$$;

-- Two businesses. A ("Alpha") has branches a1 (Main Branch), a2 and an empty one, an owner and
-- one member of every role on a1, a deactivated cashier on a1 and a cashier on a2. B ("Bravo")
-- has branch b1 with its owner and a cashier. "outsider" has an account and no business.
create or replace function tests.seed() returns void
    language plpgsql
as $$
declare
    v_a uuid;
    v_b uuid;
    v_branch uuid;
    v_id uuid;
    v_member record;
begin
    delete from tests.ids;

    perform tests.create_user('owner', tests.owner_meta('Alpha', 'Main Branch'));
    v_a := (select b.id from public.businesses b where b.owner_user_id = tests.id('owner'));
    perform tests.remember('biz_a', v_a);
    perform tests.remember('a1', (select br.id from public.branches br where br.business_id = v_a));
    insert into public.branches (business_id, name, address) values (v_a, 'Second', '')
    returning id into v_branch;
    perform tests.remember('a2', v_branch);
    insert into public.branches (business_id, name, address) values (v_a, 'Empty', '')
    returning id into v_branch;
    perform tests.remember('a_empty', v_branch);

    perform tests.create_user('owner_b', tests.owner_meta('Bravo', 'Bravo Main'));
    v_b := (select b.id from public.businesses b where b.owner_user_id = tests.id('owner_b'));
    perform tests.remember('biz_b', v_b);
    perform tests.remember('b1', (select br.id from public.branches br where br.business_id = v_b));

    perform tests.add_member('manager', v_a, tests.id('a1'), 'manager', true);
    perform tests.add_member('cashier', v_a, tests.id('a1'), 'cashier', true);
    perform tests.add_member('stock_manager', v_a, tests.id('a1'), 'stock_manager', true);
    perform tests.add_member('accountant', v_a, tests.id('a1'), 'accountant', true);
    perform tests.add_member('inactive', v_a, tests.id('a1'), 'cashier', false);
    perform tests.add_member('cashier_a2', v_a, tests.id('a2'), 'cashier', true);
    perform tests.add_member('cashier_b', v_b, tests.id('b1'), 'cashier', true);
    perform tests.create_user('outsider', tests.employee_meta('Outsider'));

    perform tests.seed_branch('a1', v_a, tests.id('a1'), tests.id('owner'));
    perform tests.seed_branch('a2', v_a, tests.id('a2'), tests.id('owner'));
    perform tests.seed_branch('b1', v_b, tests.id('b1'), tests.id('owner_b'));
    perform tests.seed_branch_activity('a1', v_a, tests.id('a1'), tests.id('owner'));
    perform tests.seed_branch_activity('a2', v_a, tests.id('a2'), tests.id('owner'));
    perform tests.seed_branch_activity('b1', v_b, tests.id('b1'), tests.id('owner_b'));

    -- A branch opened and closed again in each business: a tombstone every member sees.
    for v_branch in select b.id from public.businesses b where b.id in (v_a, v_b) loop
        insert into public.branches (business_id, name, address) values (v_branch, 'Closed', '')
        returning id into v_id;
        delete from public.branches where id = v_id;
        perform tests.remember(case when v_branch = v_a then 'biz_a' else 'biz_b' end || '.tombstone',
                               (select t.id from public.sync_tombstones t where t.row_id = v_id));
    end loop;

    -- One login event and one chat message for every member (the deactivated one included).
    for v_member in select m.business_id, m.user_id, m.branch_id from public.business_members m loop
        insert into public.employee_login_events (business_id, user_id, branch_id)
        values (v_member.business_id, v_member.user_id, v_member.branch_id);
        insert into public.ai_chat_messages (business_id, user_id, role, content)
        values (v_member.business_id, v_member.user_id, 'user', 'How were sales today?');
    end loop;
end
$$;
