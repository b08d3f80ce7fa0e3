-- Procedures of the till, the credit book and the stock count.
--
-- Each runs as its owner (security definer) with an empty search_path and schema-qualified
-- names, and checks the caller's membership and role itself; row security does not apply inside.
-- Only `authenticated` may execute them. Refusals raise errors whose texts the client's error
-- translation looks for: "product not found", "insufficient stock", "credit sale not found",
-- "not allowed", "payment exceeds remaining balance".

-- The caller's role for work on one branch of one business: 'owner' for the business's owner
-- (any of its branches), else the role of the caller's active membership of that branch, else
-- null. A branch of another business gives null.
create or replace function private.caller_branch_role(p_business_id uuid, p_branch_id uuid)
    returns text
    language sql stable security definer
    set search_path = ''
as $$
    select coalesce(
        (select 'owner'
         from public.businesses b
         join public.branches br on br.business_id = b.id
         where b.id = p_business_id and br.id = p_branch_id
           and b.owner_user_id = (select auth.uid())),
        (select m.role
         from public.business_members m
         where m.business_id = p_business_id and m.branch_id = p_branch_id
           and m.user_id = (select auth.uid()) and m.active
           and m.role <> 'owner'
         limit 1))
$$;

-- The caller's name as stored on sales and repayments: the profile's full name, else the
-- e-mail address.
create or replace function private.caller_display_name() returns text
    language sql stable security definer
    set search_path = ''
as $$
    select coalesce(
        nullif(btrim((select p.full_name from public.profiles p where p.user_id = (select auth.uid()))), ''),
        nullif(btrim((select p.email from public.profiles p where p.user_id = (select auth.uid()))), ''),
        (select u.email from auth.users u where u.id = (select auth.uid())),
        '')
$$;

-- Called only from inside the procedures, which run as their owner.
revoke all on function private.caller_branch_role(uuid, uuid) from public, anon, authenticated;
revoke all on function private.caller_display_name() from public, anon, authenticated;

-- checkout_sale --------------------------------------------------------------------------------
-- Records one sale with its lines, prices and costs taken from the products, and lowers stock.
-- The product rows are locked in id order, so two tills selling the same products wait for each
-- other instead of deadlocking, and the second sees the stock the first left.
create or replace function public.checkout_sale(
    p_business_id uuid,
    p_branch_id uuid,
    p_payment_method text,
    p_lines jsonb)
    returns uuid
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_uid uuid := (select auth.uid());
    v_role text;
    v_sale_id uuid := gen_random_uuid();
    v_now timestamptz := now();
    v_method text := btrim(coalesce(p_payment_method, ''));
    v_line jsonb;
    v_quantity numeric;
    v_ids uuid[] := '{}';
    v_quantities integer[] := '{}';
    v_count integer;
begin
    if v_uid is null then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    v_role := private.caller_branch_role(p_business_id, p_branch_id);
    if v_role is null or v_role not in ('owner', 'manager', 'cashier') then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    if lower(v_method) not in ('cash', 'bank transfer', 'card / pos', 'credit') then
        raise exception 'unknown payment method: %', p_payment_method using errcode = '22023';
    end if;
    if p_lines is null or jsonb_typeof(p_lines) <> 'array' or jsonb_array_length(p_lines) = 0 then
        raise exception 'a sale needs at least one line' using errcode = '22023';
    end if;

    -- Read and check every line before touching anything.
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
        v_ids := v_ids || (v_line ->> 'product_id')::uuid;
        v_quantities := v_quantities || v_quantity::integer;
    end loop;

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

    -- A product may appear on several lines; its stock must cover them all.
    select count(*) into v_count
    from (select l.product_id, sum(l.quantity) as wanted
          from unnest(v_ids, v_quantities) as l(product_id, quantity)
          group by l.product_id) w
    join public.products p on p.id = w.product_id
    where p.quantity < w.wanted;
    if v_count > 0 then
        raise exception 'insufficient stock' using errcode = 'P0001';
    end if;

    insert into public.sales (id, business_id, branch_id, cashier_id, cashier_name, payment_method,
                              created_at)
    values (v_sale_id, p_business_id, p_branch_id, v_uid, private.caller_display_name(), v_method,
            v_now);

    -- Lines keep the cart's order: line_no, and created_at one microsecond apart, so that a
    -- reader ordering by (created_at, id) gets them back as they were sold.
    insert into public.sale_items (business_id, branch_id, sale_id, product_id, line_no,
                                   product_name, quantity, unit_price, unit_cost, created_at)
    select p_business_id, p_branch_id, v_sale_id, p.id, l.line_no::integer, p.name, l.quantity,
           p.selling_price, p.cost_price,
           v_now + (l.line_no - 1) * interval '1 microsecond'
    from unnest(v_ids, v_quantities) with ordinality as l(product_id, quantity, line_no)
    join public.products p on p.id = l.product_id
    order by l.line_no;

    update public.products p
    set quantity = p.quantity - w.wanted,
        updated_by = v_uid
    from (select l.product_id, sum(l.quantity) as wanted
          from unnest(v_ids, v_quantities) as l(product_id, quantity)
          group by l.product_id) w
    where p.id = w.product_id;

    return v_sale_id;
end
$$;

-- attach_sale_customer -------------------------------------------------------------------------
-- Links a sale to a customer of its branch: the first customer whose phone key matches, or,
-- without a phone, the first whose name matches (trimmed, case-blind); a new customer when none
-- does. The sale then carries the customer's id, name and phone, and a credit sale also the
-- credit customer fields.
create or replace function public.attach_sale_customer(
    p_sale_id uuid,
    p_customer_name text,
    p_customer_phone text)
    returns void
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_uid uuid := (select auth.uid());
    v_sale public.sales%rowtype;
    v_role text;
    v_name text := btrim(coalesce(p_customer_name, ''));
    v_phone text := btrim(coalesce(p_customer_phone, ''));
    v_key text := private.customer_key(p_customer_phone);
    v_customer public.customers%rowtype;
begin
    if v_uid is null then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    select * into v_sale from public.sales s where s.id = p_sale_id for update;
    if not found then
        raise exception 'sale not found' using errcode = 'P0001';
    end if;
    v_role := private.caller_branch_role(v_sale.business_id, v_sale.branch_id);
    if v_role is null then
        raise exception 'sale not found' using errcode = 'P0001';
    end if;
    if v_role not in ('owner', 'manager', 'cashier') then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    if v_name = '' and v_phone = '' then
        raise exception 'customer name or phone is required' using errcode = '22023';
    end if;

    -- Serialise customer creation per branch, so two tills naming the same new customer at
    -- once create one customer, not two.
    perform pg_advisory_xact_lock(hashtextextended('ledgora.customers:' || v_sale.branch_id::text, 0));

    if v_key <> '' then
        select * into v_customer
        from public.customers c
        where c.branch_id = v_sale.branch_id and private.customer_key(c.phone) = v_key
        order by c.created_at, c.id
        limit 1;
    else
        select * into v_customer
        from public.customers c
        where c.branch_id = v_sale.branch_id and lower(btrim(c.name)) = lower(v_name)
        order by c.created_at, c.id
        limit 1;
    end if;

    if v_customer.id is null then
        insert into public.customers (business_id, branch_id, name, phone, created_by)
        values (v_sale.business_id, v_sale.branch_id, v_name, v_phone, v_uid)
        returning * into v_customer;
    end if;

    update public.sales s
    set customer_id = v_customer.id,
        customer_name = coalesce(nullif(v_name, ''), v_customer.name),
        customer_phone = coalesce(nullif(v_phone, ''), v_customer.phone),
        credit_customer_name = case when lower(btrim(s.payment_method)) = 'credit'
                                    then coalesce(nullif(v_name, ''), v_customer.name)
                                    else s.credit_customer_name end,
        credit_customer_phone = case when lower(btrim(s.payment_method)) = 'credit'
                                     then coalesce(nullif(v_phone, ''), v_customer.phone)
                                     else s.credit_customer_phone end
    where s.id = v_sale.id;
end
$$;

-- record_credit_payment ------------------------------------------------------------------------
-- Stores one repayment of a credit sale. The sale row is locked first, so two repayments of the
-- same sale are taken one after the other and the second sees the balance the first left.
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

    select coalesce(sum(i.unit_price * i.quantity), 0) into v_total
    from public.sale_items i where i.sale_id = v_sale.id;
    select coalesce(sum(c.amount), 0) into v_paid
    from public.credit_payments c where c.sale_id = v_sale.id;

    if p_amount > v_total - v_paid + 0.005 then
        raise exception 'payment exceeds remaining balance' using errcode = 'P0001';
    end if;

    insert into public.credit_payments (business_id, branch_id, sale_id, amount, payment_method,
                                        note, received_by, received_by_name)
    values (v_sale.business_id, v_sale.branch_id, v_sale.id, p_amount,
            coalesce(nullif(btrim(p_payment_method), ''), 'Cash'),
            btrim(coalesce(p_note, '')), v_uid, private.caller_display_name());
end
$$;

-- adjust_product_stock -------------------------------------------------------------------------
-- Adds (or, with a negative delta, removes) stock for a receipt or its correction in one atomic
-- step, so a sale at another till in between is never overwritten. Optionally sets the cost
-- price the receipt carried. Returns the new quantity; refuses a result below zero.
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
    if p_cost_price = 'NaN'::double precision or p_cost_price = 'Infinity'::double precision
       or p_cost_price = '-Infinity'::double precision then
        raise exception 'cost price must be a number' using errcode = '22023';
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
    foreach f in array array['public.checkout_sale(uuid, uuid, text, jsonb)',
                             'public.attach_sale_customer(uuid, text, text)',
                             'public.record_credit_payment(uuid, double precision, text, text)',
                             'public.adjust_product_stock(uuid, integer, double precision)'] loop
        execute format('revoke all on function %s from public, anon, service_role', f);
        execute format('grant execute on function %s to authenticated', f);
    end loop;
end
$$;
