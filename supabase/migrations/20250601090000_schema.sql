-- Tables, keys and indexes of Ledgora Business.
--
-- Every business row carries `business_id` with `on delete cascade`, so deleting a business
-- removes all of its data. Branch data also carries `branch_id`; a composite key
-- (business_id, branch_id) -> branches (business_id, id) keeps a row's branch inside its own
-- business, which row security relies on. Every table has `created_at` and a unique `id`: the
-- client reads each table in pages ordered by (created_at, id), and the (business_id, created_at,
-- id) indexes make those pages index scans.
--
-- Request roles get exactly the rights the row rules need (a hosted project grants them
-- everything on new tables by default, so every table starts with a revoke). Sales, sale lines,
-- repayments and login events have no write grant at all: only the procedures write them.
--
-- Written to be applied again without error (`if not exists`, revoke-then-grant).

create schema if not exists private;
revoke all on schema private from public;
grant usage on schema private to authenticated;

-- The phone key that matches customers: trimmed, lower-cased, without white space, hyphens,
-- parentheses and plus signs. The desktop client computes the same key in memory.
create or replace function private.customer_key(p_phone text) returns text
    language sql immutable parallel safe
    set search_path = ''
as $$
    select pg_catalog.regexp_replace(pg_catalog.lower(pg_catalog.btrim(coalesce(p_phone, ''))),
                                     '[[:space:]()+-]', '', 'g')
$$;
revoke all on function private.customer_key(text) from public;
grant execute on function private.customer_key(text) to authenticated, service_role;

-- businesses -----------------------------------------------------------------------------------
create table if not exists public.businesses (
    id uuid primary key default gen_random_uuid(),
    owner_user_id uuid not null references auth.users (id) on delete cascade,
    name text not null default '',
    business_type text not null default '',
    address text not null default '',
    currency_code text,
    currency_symbol text,
    auto_lock_minutes integer not null default 10
        constraint businesses_auto_lock_minutes_check check (auto_lock_minutes in (10, 15, 30)),
    created_at timestamptz not null default now(),
    -- Sign-up creates one business per owner account, and row security relies on it.
    constraint businesses_owner_user_id_key unique (owner_user_id)
);
comment on table public.businesses is
    'One row per business; created from the owner''s sign-up data by the new-user trigger.';
create index if not exists businesses_created_at_id_idx on public.businesses (created_at, id);

-- profiles -------------------------------------------------------------------------------------
create table if not exists public.profiles (
    user_id uuid primary key references auth.users (id) on delete cascade,
    id uuid not null unique default gen_random_uuid(),
    full_name text not null default '',
    email text not null default '',
    phone text not null default '',
    created_at timestamptz not null default now()
);
comment on table public.profiles is
    'One row per account: display name, e-mail and phone. Created by the new-user trigger.';
create index if not exists profiles_created_at_id_idx on public.profiles (created_at, id);

-- branches -------------------------------------------------------------------------------------
create table if not exists public.branches (
    id uuid primary key default gen_random_uuid(),
    business_id uuid not null references public.businesses (id) on delete cascade,
    name text not null,
    address text not null default '',
    created_at timestamptz not null default now(),
    constraint branches_business_id_id_key unique (business_id, id)
);
comment on table public.branches is 'The shops of a business; everything else is kept per branch.';
create index if not exists branches_business_created_idx on public.branches (business_id, created_at, id);

-- business_members -----------------------------------------------------------------------------
create table if not exists public.business_members (
    id uuid primary key default gen_random_uuid(),
    business_id uuid not null references public.businesses (id) on delete cascade,
    user_id uuid not null,
    branch_id uuid,
    role text not null
        constraint business_members_role_check
        check (role in ('owner', 'manager', 'cashier', 'stock_manager', 'accountant')),
    active boolean not null default true,
    last_login_at timestamptz,
    login_count integer not null default 0,
    created_at timestamptz not null default now(),
    -- The client's error translation recognises this constraint name: an insert for an account
    -- that does not exist.
    constraint business_members_user_id_fkey
        foreign key (user_id) references auth.users (id) on delete cascade,
    constraint business_members_branch_fkey
        foreign key (business_id, branch_id) references public.branches (business_id, id)
        on delete set null (branch_id),
    constraint business_members_business_id_user_id_key unique (business_id, user_id)
);
comment on table public.business_members is
    'Who works in a business, with which role and branch; login counts are kept by record_login.';
create index if not exists business_members_user_id_idx
    on public.business_members (user_id) include (business_id, branch_id, role, active);
create index if not exists business_members_branch_id_idx on public.business_members (branch_id);
create index if not exists business_members_business_created_idx
    on public.business_members (business_id, created_at, id);

-- suppliers and customers (same shape) ---------------------------------------------------------
create table if not exists public.suppliers (
    id uuid primary key default gen_random_uuid(),
    business_id uuid not null references public.businesses (id) on delete cascade,
    branch_id uuid not null,
    name text not null default '',
    phone text not null default '',
    created_by uuid,
    created_at timestamptz not null default now(),
    constraint suppliers_branch_fkey
        foreign key (business_id, branch_id) references public.branches (business_id, id),
    constraint suppliers_business_id_id_key unique (business_id, id)
);
comment on table public.suppliers is 'Suppliers of a branch.';
create index if not exists suppliers_business_created_idx on public.suppliers (business_id, created_at, id);
create index if not exists suppliers_branch_id_idx on public.suppliers (branch_id);

create table if not exists public.customers (
    id uuid primary key default gen_random_uuid(),
    business_id uuid not null references public.businesses (id) on delete cascade,
    branch_id uuid not null,
    name text not null default '',
    phone text not null default '',
    created_by uuid,
    created_at timestamptz not null default now(),
    constraint customers_branch_fkey
        foreign key (business_id, branch_id) references public.branches (business_id, id),
    constraint customers_business_id_id_key unique (business_id, id)
);
comment on table public.customers is
    'Customers of a branch; also created by attach_sale_customer at checkout.';
create index if not exists customers_business_created_idx on public.customers (business_id, created_at, id);
create index if not exists customers_branch_id_idx on public.customers (branch_id);
create index if not exists customers_branch_phone_key_idx
    on public.customers (branch_id, private.customer_key(phone));
create index if not exists customers_branch_name_idx
    on public.customers (branch_id, lower(btrim(name)));

-- products -------------------------------------------------------------------------------------
create table if not exists public.products (
    id uuid primary key default gen_random_uuid(),
    business_id uuid not null references public.businesses (id) on delete cascade,
    branch_id uuid not null,
    supplier_id uuid,
    name text not null default '',
    sku text not null default '',
    barcode text not null default '',
    cost_price double precision not null default 0,
    selling_price double precision not null default 0,
    quantity integer not null default 0 constraint products_quantity_check check (quantity >= 0),
    photo_url text,
    created_by uuid,
    updated_by uuid,
    created_at timestamptz not null default now(),
    constraint products_branch_fkey
        foreign key (business_id, branch_id) references public.branches (business_id, id),
    constraint products_supplier_fkey
        foreign key (business_id, supplier_id) references public.suppliers (business_id, id)
        on delete set null (supplier_id),
    constraint products_business_id_id_key unique (business_id, id)
);
comment on table public.products is
    'Products of a branch. Stock changes only through checkout_sale and adjust_product_stock.';
create index if not exists products_business_created_idx on public.products (business_id, created_at, id);
create index if not exists products_branch_id_idx on public.products (branch_id);
create index if not exists products_supplier_id_idx on public.products (supplier_id);

-- purchases (stock receipts) -------------------------------------------------------------------
create table if not exists public.purchases (
    id uuid primary key default gen_random_uuid(),
    business_id uuid not null references public.businesses (id) on delete cascade,
    branch_id uuid not null,
    -- A deleted product leaves its receipts in place; they keep the product name they stored.
    product_id uuid,
    supplier_id uuid,
    supplier_name text not null default '',
    product_name text not null default '',
    quantity integer not null default 0,
    unit_cost double precision not null default 0,
    received_by uuid,
    created_at timestamptz not null default now(),
    constraint purchases_branch_fkey
        foreign key (business_id, branch_id) references public.branches (business_id, id),
    constraint purchases_product_fkey
        foreign key (business_id, product_id) references public.products (business_id, id)
        on delete set null (product_id),
    constraint purchases_supplier_fkey
        foreign key (business_id, supplier_id) references public.suppliers (business_id, id)
        on delete set null (supplier_id)
);
comment on table public.purchases is 'Stock receipts: created once, then only corrected.';
create index if not exists purchases_business_created_idx on public.purchases (business_id, created_at, id);
create index if not exists purchases_branch_id_idx on public.purchases (branch_id);
create index if not exists purchases_product_id_idx on public.purchases (product_id);
create index if not exists purchases_supplier_id_idx on public.purchases (supplier_id);

-- expenses -------------------------------------------------------------------------------------
create table if not exists public.expenses (
    id uuid primary key default gen_random_uuid(),
    business_id uuid not null references public.businesses (id) on delete cascade,
    branch_id uuid not null,
    title text not null default '',
    amount double precision not null default 0,
    created_by uuid,
    created_at timestamptz not null default now(),
    constraint expenses_branch_fkey
        foreign key (business_id, branch_id) references public.branches (business_id, id)
);
comment on table public.expenses is 'Expenses of a branch.';
create index if not exists expenses_business_created_idx on public.expenses (business_id, created_at, id);
create index if not exists expenses_branch_id_idx on public.expenses (branch_id);

-- sales ----------------------------------------------------------------------------------------
create table if not exists public.sales (
    id uuid primary key default gen_random_uuid(),
    business_id uuid not null references public.businesses (id) on delete cascade,
    branch_id uuid not null,
    cashier_id uuid,
    cashier_name text not null default '',
    payment_method text not null default 'Cash',
    customer_id uuid references public.customers (id) on delete set null,
    customer_name text,
    customer_phone text,
    credit_customer_name text,
    credit_customer_phone text,
    created_at timestamptz not null default now(),
    constraint sales_branch_fkey
        foreign key (business_id, branch_id) references public.branches (business_id, id)
);
comment on table public.sales is 'Sales; written only by checkout_sale and attach_sale_customer.';
create index if not exists sales_business_created_idx on public.sales (business_id, created_at, id);
create index if not exists sales_branch_id_idx on public.sales (branch_id);
create index if not exists sales_customer_id_idx on public.sales (customer_id);

-- sale_items -----------------------------------------------------------------------------------
create table if not exists public.sale_items (
    id uuid primary key default gen_random_uuid(),
    business_id uuid not null references public.businesses (id) on delete cascade,
    -- The sale's branch, copied by checkout_sale so that row security is an index lookup.
    branch_id uuid not null,
    sale_id uuid not null references public.sales (id) on delete cascade,
    -- A deleted product leaves its sale lines in place; they keep the product name they stored.
    product_id uuid references public.products (id) on delete set null,
    line_no integer not null default 1,
    product_name text not null default '',
    quantity integer not null constraint sale_items_quantity_check check (quantity > 0),
    unit_price double precision not null default 0,
    unit_cost double precision not null default 0,
    created_at timestamptz not null default now(),
    constraint sale_items_branch_fkey
        foreign key (business_id, branch_id) references public.branches (business_id, id)
);
comment on table public.sale_items is
    'Sale lines in cart order (line_no; created_at grows by a microsecond per line). Written only by checkout_sale.';
create index if not exists sale_items_business_created_idx on public.sale_items (business_id, created_at, id);
create index if not exists sale_items_branch_id_idx on public.sale_items (branch_id);
create index if not exists sale_items_sale_id_idx on public.sale_items (sale_id);
create index if not exists sale_items_product_id_idx on public.sale_items (product_id);

-- credit_payments ------------------------------------------------------------------------------
create table if not exists public.credit_payments (
    id uuid primary key default gen_random_uuid(),
    business_id uuid not null references public.businesses (id) on delete cascade,
    branch_id uuid not null,
    sale_id uuid not null references public.sales (id) on delete cascade,
    amount double precision not null constraint credit_payments_amount_check check (amount > 0),
    payment_method text not null default 'Cash',
    note text not null default '',
    received_by uuid,
    received_by_name text not null default '',
    created_at timestamptz not null default now(),
    constraint credit_payments_branch_fkey
        foreign key (business_id, branch_id) references public.branches (business_id, id)
);
comment on table public.credit_payments is 'Repayments of credit sales; written only by record_credit_payment.';
create index if not exists credit_payments_business_created_idx
    on public.credit_payments (business_id, created_at, id);
create index if not exists credit_payments_branch_id_idx on public.credit_payments (branch_id);
create index if not exists credit_payments_sale_id_idx on public.credit_payments (sale_id);

-- employee_login_events ------------------------------------------------------------------------
create table if not exists public.employee_login_events (
    id uuid primary key default gen_random_uuid(),
    business_id uuid not null references public.businesses (id) on delete cascade,
    user_id uuid not null,
    branch_id uuid,
    logged_in_at timestamptz not null default now(),
    created_at timestamptz not null default now()
);
comment on table public.employee_login_events is 'One row per sign-in and membership; written only by record_login.';
create index if not exists employee_login_events_business_created_idx
    on public.employee_login_events (business_id, created_at, id);
create index if not exists employee_login_events_business_logged_idx
    on public.employee_login_events (business_id, logged_in_at);
create index if not exists employee_login_events_user_id_idx on public.employee_login_events (user_id);

-- audit_logs -----------------------------------------------------------------------------------
create table if not exists public.audit_logs (
    id uuid primary key default gen_random_uuid(),
    business_id uuid not null references public.businesses (id) on delete cascade,
    branch_id uuid not null,
    actor_user_id uuid not null,
    actor_name text not null default '',
    action text not null default '',
    details text not null default '',
    created_at timestamptz not null default now(),
    constraint audit_logs_branch_fkey
        foreign key (business_id, branch_id) references public.branches (business_id, id)
);
comment on table public.audit_logs is 'Product and stock history of a branch; entries are never changed.';
create index if not exists audit_logs_business_created_idx on public.audit_logs (business_id, created_at, id);
create index if not exists audit_logs_branch_id_idx on public.audit_logs (branch_id);

-- ai_chat_messages -----------------------------------------------------------------------------
create table if not exists public.ai_chat_messages (
    id uuid primary key default gen_random_uuid(),
    business_id uuid not null references public.businesses (id) on delete cascade,
    user_id uuid not null,
    role text not null constraint ai_chat_messages_role_check check (role in ('user', 'assistant')),
    content text not null default '',
    created_at timestamptz not null default now()
);
comment on table public.ai_chat_messages is 'The assistant chat, kept per user and business.';
create index if not exists ai_chat_messages_business_user_created_idx
    on public.ai_chat_messages (business_id, user_id, created_at, id);
create index if not exists ai_chat_messages_user_id_idx on public.ai_chat_messages (user_id);

-- Grants ---------------------------------------------------------------------------------------
-- Start from nothing for the request roles, then grant what the row rules use. Column lists keep
-- bookkeeping columns (owner, login counts, stock quantity) out of direct writes.
do $$
declare
    t text;
begin
    foreach t in array array['businesses', 'profiles', 'branches', 'business_members', 'suppliers',
                             'customers', 'products', 'purchases', 'expenses', 'sales', 'sale_items',
                             'credit_payments', 'employee_login_events', 'audit_logs',
                             'ai_chat_messages'] loop
        execute format('alter table public.%I enable row level security', t);
        execute format('revoke all on table public.%I from public, anon, authenticated', t);
        execute format('grant select on table public.%I to authenticated', t);
        execute format('grant all on table public.%I to service_role', t);
    end loop;
end
$$;

grant delete on table public.businesses to authenticated;
grant update (name, business_type, address, currency_code, currency_symbol, auto_lock_minutes)
    on table public.businesses to authenticated;

grant update (full_name) on table public.profiles to authenticated;

grant insert (id, business_id, user_id, branch_id, role, active)
    on table public.business_members to authenticated;

grant insert (id, business_id, name, address), update (name, address), delete
    on table public.branches to authenticated;

grant insert (id, business_id, branch_id, name, phone, created_by), update (name, phone), delete
    on table public.suppliers to authenticated;
grant insert (id, business_id, branch_id, name, phone, created_by), update (name, phone), delete
    on table public.customers to authenticated;

-- `quantity` may be given once, at insert; afterwards stock moves only through the procedures,
-- which add or subtract atomically, so two tills never overwrite each other's changes.
grant insert (id, business_id, branch_id, supplier_id, name, sku, barcode, cost_price,
              selling_price, quantity, photo_url, created_by, updated_by),
      update (supplier_id, name, sku, barcode, cost_price, selling_price, photo_url, updated_by),
      delete
    on table public.products to authenticated;

grant insert (id, business_id, branch_id, product_id, supplier_id, supplier_name, product_name,
              quantity, unit_cost, received_by),
      update (quantity, unit_cost),
      delete
    on table public.purchases to authenticated;

grant insert (id, business_id, branch_id, title, amount, created_by), update (title, amount), delete
    on table public.expenses to authenticated;

grant insert (id, business_id, branch_id, actor_user_id, actor_name, action, details)
    on table public.audit_logs to authenticated;

grant insert (id, business_id, user_id, role, content), delete
    on table public.ai_chat_messages to authenticated;
