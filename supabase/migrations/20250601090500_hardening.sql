-- Limits on what users can store, and the business made only for a confirmed address.
--
-- 1. Money and prices are finite and within a sane range (0 to 10^12 in the business currency);
--    a repayment is at least 0.01. NaN, ±Infinity and ±1e308 are refused by the table itself, so
--    every writer (REST, procedures) is covered.
-- 2. Text columns that users fill have length limits.
-- 3. The owner's business, first branch and membership are made from the sign-up data when the
--    address is confirmed (at once for an account confirmed when it is created). Until then a
--    sign-up holds only its profile, which follows the sign-up data while unconfirmed: a new
--    sign-up for the same address replaces the data.
-- 4. record_credit_payment and adjust_product_stock check their inputs with clear messages.
--
-- Constraints are added NOT VALID and then validated where the rows already stored allow it, so
-- a project holding older out-of-range rows still migrates (new writes are checked either way).
-- Written to be applied again without error.

-- 1 and 2: CHECK constraints -------------------------------------------------------------------
do $$
declare
    c record;
begin
    for c in
        select *
        from (values
            -- money and prices
            ('products', 'products_cost_price_range', 'cost_price >= 0 and cost_price <= 1e12'),
            ('products', 'products_selling_price_range', 'selling_price >= 0 and selling_price <= 1e12'),
            ('purchases', 'purchases_unit_cost_range', 'unit_cost >= 0 and unit_cost <= 1e12'),
            ('expenses', 'expenses_amount_range', 'amount >= 0 and amount <= 1e12'),
            ('sale_items', 'sale_items_unit_price_range', 'unit_price >= 0 and unit_price <= 1e12'),
            ('sale_items', 'sale_items_unit_cost_range', 'unit_cost >= 0 and unit_cost <= 1e12'),
            ('credit_payments', 'credit_payments_amount_range', 'amount >= 0.01 and amount <= 1e12'),
            -- texts
            ('businesses', 'businesses_name_length', 'char_length(name) <= 200'),
            ('businesses', 'businesses_business_type_length', 'char_length(business_type) <= 100'),
            ('businesses', 'businesses_address_length', 'char_length(address) <= 500'),
            ('businesses', 'businesses_currency_code_length', 'char_length(currency_code) <= 16'),
            ('businesses', 'businesses_currency_symbol_length', 'char_length(currency_symbol) <= 16'),
            ('profiles', 'profiles_full_name_length', 'char_length(full_name) <= 200'),
            ('profiles', 'profiles_email_length', 'char_length(email) <= 320'),
            ('profiles', 'profiles_phone_length', 'char_length(phone) <= 50'),
            ('branches', 'branches_name_length', 'char_length(name) <= 200'),
            ('branches', 'branches_address_length', 'char_length(address) <= 500'),
            ('suppliers', 'suppliers_name_length', 'char_length(name) <= 200'),
            ('suppliers', 'suppliers_phone_length', 'char_length(phone) <= 50'),
            ('customers', 'customers_name_length', 'char_length(name) <= 200'),
            ('customers', 'customers_phone_length', 'char_length(phone) <= 50'),
            ('products', 'products_name_length', 'char_length(name) <= 200'),
            ('products', 'products_sku_length', 'char_length(sku) <= 100'),
            ('products', 'products_barcode_length', 'char_length(barcode) <= 100'),
            ('products', 'products_photo_url_length', 'char_length(photo_url) <= 4096'),
            ('purchases', 'purchases_supplier_name_length', 'char_length(supplier_name) <= 200'),
            ('purchases', 'purchases_product_name_length', 'char_length(product_name) <= 200'),
            ('expenses', 'expenses_title_length', 'char_length(title) <= 200'),
            ('sales', 'sales_cashier_name_length', 'char_length(cashier_name) <= 320'),
            ('sales', 'sales_payment_method_length', 'char_length(payment_method) <= 50'),
            ('sales', 'sales_customer_name_length', 'char_length(customer_name) <= 200'),
            ('sales', 'sales_customer_phone_length', 'char_length(customer_phone) <= 50'),
            ('sales', 'sales_credit_customer_name_length', 'char_length(credit_customer_name) <= 200'),
            ('sales', 'sales_credit_customer_phone_length', 'char_length(credit_customer_phone) <= 50'),
            ('sale_items', 'sale_items_product_name_length', 'char_length(product_name) <= 200'),
            ('credit_payments', 'credit_payments_payment_method_length', 'char_length(payment_method) <= 50'),
            ('credit_payments', 'credit_payments_note_length', 'char_length(note) <= 1000'),
            ('credit_payments', 'credit_payments_received_by_name_length', 'char_length(received_by_name) <= 320'),
            ('audit_logs', 'audit_logs_actor_name_length', 'char_length(actor_name) <= 320'),
            ('audit_logs', 'audit_logs_action_length', 'char_length(action) <= 200'),
            ('audit_logs', 'audit_logs_details_length', 'char_length(details) <= 2000'),
            ('ai_chat_messages', 'ai_chat_messages_content_length', 'char_length(content) <= 20000')
        ) as v(tbl, name, expr)
    loop
        if not exists (select 1 from pg_catalog.pg_constraint k
                       where k.conname = c.name and k.conrelid = format('public.%I', c.tbl)::regclass) then
            execute format('alter table public.%I add constraint %I check (%s) not valid', c.tbl, c.name, c.expr);
        end if;
        if exists (select 1 from pg_catalog.pg_constraint k
                   where k.conname = c.name and k.conrelid = format('public.%I', c.tbl)::regclass
                     and not k.convalidated) then
            begin
                execute format('alter table public.%I validate constraint %I', c.tbl, c.name);
            exception when check_violation then
                raise notice 'public.%: older rows break %; it holds for new writes only', c.tbl, c.name;
            end;
        end if;
    end loop;
end
$$;

-- 3: the business is made when the address is confirmed ----------------------------------------

-- The owner's business, first branch and membership from the sign-up data. Does nothing for
-- other accounts, or when the account already owns a business. Texts are trimmed and cut to
-- the column limits: sign-up data is not checked by the auth service of a hosted project.
create or replace function private.create_owner_business(p_user_id uuid, p_meta jsonb)
    returns void
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_business_id uuid;
    v_address text;
begin
    if p_meta is null or jsonb_typeof(p_meta) <> 'object' or (p_meta ->> 'account_type') is distinct from 'owner' then
        return;
    end if;
    v_address := left(btrim(coalesce(p_meta ->> 'business_address', '')), 500);

    insert into public.businesses (owner_user_id, name, business_type, address,
                                   currency_code, currency_symbol)
    values (p_user_id,
            left(btrim(coalesce(p_meta ->> 'business_name', '')), 200),
            left(btrim(coalesce(p_meta ->> 'business_type', '')), 100),
            v_address,
            nullif(left(btrim(coalesce(p_meta ->> 'currency_code', '')), 16), ''),
            nullif(left(btrim(coalesce(p_meta ->> 'currency_symbol', '')), 16), ''))
    on conflict (owner_user_id) do nothing
    returning id into v_business_id;
    if v_business_id is null then
        return;
    end if;

    insert into public.branches (business_id, name, address)
    values (v_business_id,
            coalesce(nullif(left(btrim(coalesce(p_meta ->> 'branch_name', '')), 200), ''), 'Main Branch'),
            v_address);

    insert into public.business_members (business_id, user_id, branch_id, role, active)
    values (v_business_id, p_user_id, null, 'owner', true);
end
$$;
revoke all on function private.create_owner_business(uuid, jsonb) from public, anon, authenticated;

-- A new account: its profile at once; an owner's business only when the account is created
-- already confirmed.
create or replace function private.handle_new_user()
    returns trigger
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_meta jsonb := coalesce(new.raw_user_meta_data, '{}'::jsonb);
begin
    if jsonb_typeof(v_meta) <> 'object' then
        v_meta := '{}'::jsonb;
    end if;

    insert into public.profiles (user_id, full_name, email, phone)
    values (new.id,
            left(btrim(coalesce(v_meta ->> 'full_name', '')), 200),
            left(coalesce(new.email, ''), 320),
            left(btrim(coalesce(v_meta ->> 'phone', '')), 50))
    on conflict (user_id) do nothing;

    if new.email_confirmed_at is not null then
        perform private.create_owner_business(new.id, v_meta);
    end if;
    return new;
end
$$;
revoke all on function private.handle_new_user() from public, anon, authenticated;

-- An account that is not yet confirmed: a new sign-up's data replaces the profile's name and
-- phone; confirming the address makes an owner's business.
create or replace function private.handle_user_confirmation()
    returns trigger
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_meta jsonb := coalesce(new.raw_user_meta_data, '{}'::jsonb);
begin
    if jsonb_typeof(v_meta) <> 'object' then
        v_meta := '{}'::jsonb;
    end if;
    if new.raw_user_meta_data is distinct from old.raw_user_meta_data then
        update public.profiles p
        set full_name = left(btrim(coalesce(v_meta ->> 'full_name', '')), 200),
            phone = left(btrim(coalesce(v_meta ->> 'phone', '')), 50)
        where p.user_id = new.id;
    end if;
    if new.email_confirmed_at is not null then
        perform private.create_owner_business(new.id, v_meta);
    end if;
    return new;
end
$$;
revoke all on function private.handle_user_confirmation() from public, anon, authenticated;

-- Created only when missing: the deploying role of a hosted project may create triggers on
-- auth.users but, not owning it, can neither drop nor replace them.
do $$
begin
    if not exists (select 1 from pg_catalog.pg_trigger t
                   where t.tgrelid = 'auth.users'::regclass and t.tgname = 'on_auth_user_confirmation') then
        create trigger on_auth_user_confirmation
            after update of email_confirmed_at, raw_user_meta_data on auth.users
            for each row
            when (old.email_confirmed_at is null)
            execute function private.handle_user_confirmation();
    end if;
end
$$;

-- 4: procedures that check their inputs --------------------------------------------------------

-- record_credit_payment: as before, and the amount must be a finite number from 0.01 to 10^12.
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

    if p_amount > v_total - v_paid + 0.005 then
        raise exception 'payment exceeds remaining balance' using errcode = 'P0001';
    end if;

    insert into public.credit_payments (business_id, branch_id, sale_id, amount, payment_method,
                                        note, received_by, received_by_name)
    values (v_sale.business_id, v_sale.branch_id, v_sale.id, p_amount, v_method, v_note, v_uid,
            left(private.caller_display_name(), 320));
end
$$;

-- adjust_product_stock: as before, and a cost price given must be a finite number from 0 to 10^12.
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
    if v_new < 0 then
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
    return v_new::integer;
end
$$;

do $$
declare
    f text;
begin
    foreach f in array array['public.record_credit_payment(uuid, double precision, text, text)',
                             'public.adjust_product_stock(uuid, integer, double precision)'] loop
        execute format('revoke all on function %s from public, anon, service_role', f);
        execute format('grant execute on function %s to authenticated', f);
    end loop;
end
$$;
