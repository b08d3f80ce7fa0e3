-- Row security: who reads and writes which rows.
--
-- The access matrix follows the dashboard's sections per role. "branch" means the rows whose
-- branch_id is the branch of one of the user's ACTIVE memberships; "business" means every row of
-- a business the user owns. S = select, I = insert, U = update, D = delete; "-" = nothing.
-- The owner's letters apply to every row of the business; an employee's letters apply to the rows
-- of their own branch only (except businesses and branches, which they read whole).
--
-- | table                  | owner        | manager      | cashier | stock_manager | accountant | deactivated member |
-- |------------------------|--------------|--------------|---------|---------------|------------|--------------------|
-- | businesses             | S U D        | S            | S       | S             | S          | S (business row)   |
-- | profiles               | S own+members, U own name | S own+branch members, U own name | same as manager | same as manager | same as manager | S U own |
-- | branches               | S I U D      | S (all of the business) | S | S         | S          | -                  |
-- | business_members       | S, I employees | S branch + own | S branch + own | S branch + own | S branch + own | -             |
-- | suppliers              | S I U D      | S I U D      | S       | S I U D       | S          | -                  |
-- | customers              | S I U D      | S I U D      | S       | S             | S          | -                  |
-- | products               | S I U D      | S I U D      | S       | S I U D       | S          | -                  |
-- | purchases              | S I U D      | S I U        | S       | S I U         | S          | -                  |
-- | expenses               | S I U D      | S I U D      | S       | S             | S I U D    | -                  |
-- | sales                  | S            | S            | S       | S             | S          | -                  |
-- | sale_items             | S            | S            | S       | S             | S          | -                  |
-- | credit_payments        | S            | S            | S       | S             | S          | -                  |
-- | employee_login_events  | S            | S own        | S own   | S own         | S own      | -                  |
-- | audit_logs             | S I          | S I          | S I     | S I           | S I        | -                  |
-- | ai_chat_messages       | S I D own    | S I D own    | S I D own | S I D own   | S I D own  | -                  |
--
-- Further rules:
-- - Sales, sale lines, repayments and login events have no write grant: checkout_sale,
--   attach_sale_customer, record_credit_payment and record_login write them, each checking the
--   caller's membership and role itself. Stock quantities move only through checkout_sale and
--   adjust_product_stock (no update grant on products.quantity).
-- - Audit entries are inserted with actor_user_id = the caller, for a branch the caller works on
--   (any branch of an owned business), and never changed or deleted.
-- - Membership inserts are the owner's, for their own business, never with role "owner" and never
--   for themselves. Role, branch and deactivation changes go through the staff procedures.
-- - Nobody reads or writes another business's rows: every rule starts from the caller's own
--   businesses or active branches, and the composite branch keys keep a row's branch inside its
--   business.
--
-- Every check is an index lookup: the helpers below are `stable security definer` functions with
-- an empty search_path that read the caller's memberships through indexes, called as
-- `(select ...)` so that PostgreSQL runs them once per statement and compares each row's
-- business_id, branch_id or user_id with their result.

-- Helpers --------------------------------------------------------------------------------------
-- Policies call them as scalar sub-selects, which PostgreSQL runs once per statement (an init
-- plan); the per-row check is then one comparison. The array helpers are compared with
-- `= any ((select private.f())::uuid[])`: the cast keeps PostgreSQL from reading
-- `any (select ...)` as a row-by-row sub-query. On a paged read of 150,000 sale lines this is
-- what keeps row security cheap.

-- The business the caller owns (an account owns at most one), or null. Policies compare with a
-- plain `business_id = (select private.owned_business_id())`: when the query itself asks for one
-- business_id, PostgreSQL checks the owner once per statement instead of once per row.
create or replace function private.owned_business_id() returns uuid
    language sql stable security definer
    set search_path = ''
as $$
    select b.id from public.businesses b where b.owner_user_id = (select auth.uid())
$$;

-- Any membership, active or not: a deactivated employee still sees the business row so that
-- sign-in can tell them their membership is inactive.
create or replace function private.member_business_ids() returns uuid[]
    language sql stable security definer
    set search_path = ''
as $$
    select coalesce(array_agg(m.business_id), '{}')
    from public.business_members m where m.user_id = (select auth.uid())
$$;

create or replace function private.active_business_ids() returns uuid[]
    language sql stable security definer
    set search_path = ''
as $$
    select coalesce(array_agg(m.business_id), '{}')
    from public.business_members m
    where m.user_id = (select auth.uid()) and m.active
$$;

create or replace function private.member_branch_ids() returns uuid[]
    language sql stable security definer
    set search_path = ''
as $$
    select coalesce(array_agg(m.branch_id), '{}')
    from public.business_members m
    where m.user_id = (select auth.uid()) and m.active and m.branch_id is not null
$$;

create or replace function private.member_branch_ids(p_roles text[]) returns uuid[]
    language sql stable security definer
    set search_path = ''
as $$
    select coalesce(array_agg(m.branch_id), '{}')
    from public.business_members m
    where m.user_id = (select auth.uid()) and m.active and m.branch_id is not null
      and m.role = any (p_roles)
$$;

-- Accounts whose profile the caller may read besides their own: every member of a business the
-- caller owns, and the members of the branches the caller works on.
create or replace function private.visible_member_user_ids() returns uuid[]
    language sql stable security definer
    set search_path = ''
as $$
    select coalesce(array_agg(v.user_id), '{}')
    from (select m.user_id
          from public.business_members m
          join public.businesses b on b.id = m.business_id
          where b.owner_user_id = (select auth.uid())
          union
          select m.user_id
          from public.business_members own
          join public.business_members m on m.branch_id = own.branch_id
          where own.user_id = (select auth.uid()) and own.active) v
$$;

-- Policies -------------------------------------------------------------------------------------
-- Dropped and created again so that the file can be applied twice.

-- businesses
drop policy if exists "members read their business" on public.businesses;
create policy "members read their business" on public.businesses
    for select to authenticated
    using (owner_user_id = (select auth.uid())
           or id = any ((select private.member_business_ids())::uuid[]));

drop policy if exists "owners change their business" on public.businesses;
create policy "owners change their business" on public.businesses
    for update to authenticated
    using (owner_user_id = (select auth.uid()))
    with check (owner_user_id = (select auth.uid()));

drop policy if exists "owners delete their business" on public.businesses;
create policy "owners delete their business" on public.businesses
    for delete to authenticated
    using (owner_user_id = (select auth.uid()));

-- profiles
drop policy if exists "users read their own and their colleagues' profiles" on public.profiles;
create policy "users read their own and their colleagues' profiles" on public.profiles
    for select to authenticated
    using (user_id = (select auth.uid())
           or user_id = any ((select private.visible_member_user_ids())::uuid[]));

drop policy if exists "users change their own profile" on public.profiles;
create policy "users change their own profile" on public.profiles
    for update to authenticated
    using (user_id = (select auth.uid()))
    with check (user_id = (select auth.uid()));

-- branches
drop policy if exists "members read the branches of their business" on public.branches;
create policy "members read the branches of their business" on public.branches
    for select to authenticated
    using (business_id = (select private.owned_business_id())
           or business_id = any ((select private.active_business_ids())::uuid[]));

drop policy if exists "owners add branches" on public.branches;
create policy "owners add branches" on public.branches
    for insert to authenticated
    with check (business_id = (select private.owned_business_id()));

drop policy if exists "owners change branches" on public.branches;
create policy "owners change branches" on public.branches
    for update to authenticated
    using (business_id = (select private.owned_business_id()))
    with check (business_id = (select private.owned_business_id()));

drop policy if exists "owners delete branches" on public.branches;
create policy "owners delete branches" on public.branches
    for delete to authenticated
    using (business_id = (select private.owned_business_id()));

-- business_members
drop policy if exists "members read the memberships of their branch" on public.business_members;
create policy "members read the memberships of their branch" on public.business_members
    for select to authenticated
    using (business_id = (select private.owned_business_id())
           or branch_id = any ((select private.member_branch_ids())::uuid[])
           or (user_id = (select auth.uid()) and active));

drop policy if exists "owners add employees" on public.business_members;
create policy "owners add employees" on public.business_members
    for insert to authenticated
    with check (business_id = (select private.owned_business_id())
                and role <> 'owner'
                and user_id <> (select auth.uid()));

-- suppliers: owner, manager, stock manager write
drop policy if exists "staff read the suppliers of their branch" on public.suppliers;
create policy "staff read the suppliers of their branch" on public.suppliers
    for select to authenticated
    using (business_id = (select private.owned_business_id())
           or branch_id = any ((select private.member_branch_ids())::uuid[]));

drop policy if exists "stock staff add suppliers" on public.suppliers;
create policy "stock staff add suppliers" on public.suppliers
    for insert to authenticated
    with check (business_id = (select private.owned_business_id())
                or branch_id = any ((select private.member_branch_ids('{manager,stock_manager}'))::uuid[]));

drop policy if exists "stock staff change suppliers" on public.suppliers;
create policy "stock staff change suppliers" on public.suppliers
    for update to authenticated
    using (business_id = (select private.owned_business_id())
           or branch_id = any ((select private.member_branch_ids('{manager,stock_manager}'))::uuid[]))
    with check (business_id = (select private.owned_business_id())
                or branch_id = any ((select private.member_branch_ids('{manager,stock_manager}'))::uuid[]));

drop policy if exists "stock staff delete suppliers" on public.suppliers;
create policy "stock staff delete suppliers" on public.suppliers
    for delete to authenticated
    using (business_id = (select private.owned_business_id())
           or branch_id = any ((select private.member_branch_ids('{manager,stock_manager}'))::uuid[]));

-- customers: owner and manager write (cashiers add customers only through attach_sale_customer)
drop policy if exists "staff read the customers of their branch" on public.customers;
create policy "staff read the customers of their branch" on public.customers
    for select to authenticated
    using (business_id = (select private.owned_business_id())
           or branch_id = any ((select private.member_branch_ids())::uuid[]));

drop policy if exists "managers add customers" on public.customers;
create policy "managers add customers" on public.customers
    for insert to authenticated
    with check (business_id = (select private.owned_business_id())
                or branch_id = any ((select private.member_branch_ids('{manager}'))::uuid[]));

drop policy if exists "managers change customers" on public.customers;
create policy "managers change customers" on public.customers
    for update to authenticated
    using (business_id = (select private.owned_business_id())
           or branch_id = any ((select private.member_branch_ids('{manager}'))::uuid[]))
    with check (business_id = (select private.owned_business_id())
                or branch_id = any ((select private.member_branch_ids('{manager}'))::uuid[]));

drop policy if exists "managers delete customers" on public.customers;
create policy "managers delete customers" on public.customers
    for delete to authenticated
    using (business_id = (select private.owned_business_id())
           or branch_id = any ((select private.member_branch_ids('{manager}'))::uuid[]));

-- products: owner, manager, stock manager write
drop policy if exists "staff read the products of their branch" on public.products;
create policy "staff read the products of their branch" on public.products
    for select to authenticated
    using (business_id = (select private.owned_business_id())
           or branch_id = any ((select private.member_branch_ids())::uuid[]));

drop policy if exists "stock staff add products" on public.products;
create policy "stock staff add products" on public.products
    for insert to authenticated
    with check (business_id = (select private.owned_business_id())
                or branch_id = any ((select private.member_branch_ids('{manager,stock_manager}'))::uuid[]));

drop policy if exists "stock staff change products" on public.products;
create policy "stock staff change products" on public.products
    for update to authenticated
    using (business_id = (select private.owned_business_id())
           or branch_id = any ((select private.member_branch_ids('{manager,stock_manager}'))::uuid[]))
    with check (business_id = (select private.owned_business_id())
                or branch_id = any ((select private.member_branch_ids('{manager,stock_manager}'))::uuid[]));

drop policy if exists "stock staff delete products" on public.products;
create policy "stock staff delete products" on public.products
    for delete to authenticated
    using (business_id = (select private.owned_business_id())
           or branch_id = any ((select private.member_branch_ids('{manager,stock_manager}'))::uuid[]));

-- purchases: owner, manager, stock manager receive and correct; only the owner deletes
drop policy if exists "staff read the stock receipts of their branch" on public.purchases;
create policy "staff read the stock receipts of their branch" on public.purchases
    for select to authenticated
    using (business_id = (select private.owned_business_id())
           or branch_id = any ((select private.member_branch_ids())::uuid[]));

drop policy if exists "stock staff receive stock" on public.purchases;
create policy "stock staff receive stock" on public.purchases
    for insert to authenticated
    with check (business_id = (select private.owned_business_id())
                or branch_id = any ((select private.member_branch_ids('{manager,stock_manager}'))::uuid[]));

drop policy if exists "stock staff correct stock receipts" on public.purchases;
create policy "stock staff correct stock receipts" on public.purchases
    for update to authenticated
    using (business_id = (select private.owned_business_id())
           or branch_id = any ((select private.member_branch_ids('{manager,stock_manager}'))::uuid[]))
    with check (business_id = (select private.owned_business_id())
                or branch_id = any ((select private.member_branch_ids('{manager,stock_manager}'))::uuid[]));

drop policy if exists "owners delete stock receipts" on public.purchases;
create policy "owners delete stock receipts" on public.purchases
    for delete to authenticated
    using (business_id = (select private.owned_business_id()));

-- expenses: owner, manager, accountant write
drop policy if exists "staff read the expenses of their branch" on public.expenses;
create policy "staff read the expenses of their branch" on public.expenses
    for select to authenticated
    using (business_id = (select private.owned_business_id())
           or branch_id = any ((select private.member_branch_ids())::uuid[]));

drop policy if exists "accounting staff add expenses" on public.expenses;
create policy "accounting staff add expenses" on public.expenses
    for insert to authenticated
    with check (business_id = (select private.owned_business_id())
                or branch_id = any ((select private.member_branch_ids('{manager,accountant}'))::uuid[]));

drop policy if exists "accounting staff change expenses" on public.expenses;
create policy "accounting staff change expenses" on public.expenses
    for update to authenticated
    using (business_id = (select private.owned_business_id())
           or branch_id = any ((select private.member_branch_ids('{manager,accountant}'))::uuid[]))
    with check (business_id = (select private.owned_business_id())
                or branch_id = any ((select private.member_branch_ids('{manager,accountant}'))::uuid[]));

drop policy if exists "accounting staff delete expenses" on public.expenses;
create policy "accounting staff delete expenses" on public.expenses
    for delete to authenticated
    using (business_id = (select private.owned_business_id())
           or branch_id = any ((select private.member_branch_ids('{manager,accountant}'))::uuid[]));

-- sales, sale_items, credit_payments: read only; the procedures write them
drop policy if exists "staff read the sales of their branch" on public.sales;
create policy "staff read the sales of their branch" on public.sales
    for select to authenticated
    using (business_id = (select private.owned_business_id())
           or branch_id = any ((select private.member_branch_ids())::uuid[]));

drop policy if exists "staff read the sale lines of their branch" on public.sale_items;
create policy "staff read the sale lines of their branch" on public.sale_items
    for select to authenticated
    using (business_id = (select private.owned_business_id())
           or branch_id = any ((select private.member_branch_ids())::uuid[]));

drop policy if exists "staff read the repayments of their branch" on public.credit_payments;
create policy "staff read the repayments of their branch" on public.credit_payments
    for select to authenticated
    using (business_id = (select private.owned_business_id())
           or branch_id = any ((select private.member_branch_ids())::uuid[]));

-- employee_login_events: the owner reads the business's; an active employee their own
drop policy if exists "owners read logins, employees their own" on public.employee_login_events;
create policy "owners read logins, employees their own" on public.employee_login_events
    for select to authenticated
    using (business_id = (select private.owned_business_id())
           or (user_id = (select auth.uid())
               and business_id = any ((select private.active_business_ids())::uuid[])));

-- audit_logs: read like branch data; inserted by the acting user; never changed
drop policy if exists "staff read the audit trail of their branch" on public.audit_logs;
create policy "staff read the audit trail of their branch" on public.audit_logs
    for select to authenticated
    using (business_id = (select private.owned_business_id())
           or branch_id = any ((select private.member_branch_ids())::uuid[]));

drop policy if exists "staff record their own actions" on public.audit_logs;
create policy "staff record their own actions" on public.audit_logs
    for insert to authenticated
    with check (actor_user_id = (select auth.uid())
                and (business_id = (select private.owned_business_id())
                     or branch_id = any ((select private.member_branch_ids())::uuid[])));

-- ai_chat_messages: each user's own, within a business they own or work in
drop policy if exists "users read their own chat" on public.ai_chat_messages;
create policy "users read their own chat" on public.ai_chat_messages
    for select to authenticated
    using (user_id = (select auth.uid())
           and (business_id = (select private.owned_business_id())
                or business_id = any ((select private.active_business_ids())::uuid[])));

drop policy if exists "users add to their own chat" on public.ai_chat_messages;
create policy "users add to their own chat" on public.ai_chat_messages
    for insert to authenticated
    with check (user_id = (select auth.uid())
                and (business_id = (select private.owned_business_id())
                     or business_id = any ((select private.active_business_ids())::uuid[])));

drop policy if exists "users clear their own chat" on public.ai_chat_messages;
create policy "users clear their own chat" on public.ai_chat_messages
    for delete to authenticated
    using (user_id = (select auth.uid())
           and (business_id = (select private.owned_business_id())
                or business_id = any ((select private.active_business_ids())::uuid[])));
