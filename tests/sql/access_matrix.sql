-- The access matrix: every role of business A against every table, for select, insert, update
-- and delete; the same writes aimed at another branch of A and at business B, which must all be
-- refused; and the rules that a table of letters cannot express (forged actors, owner rows).
begin;
select tests.seed();
-- Every profile changed once: each business holds a mark per member.
update public.profiles set phone = coalesce(phone, '') || '1';
-- Employee logins signed up for A and for B, in no business yet: what an owner may attach.
select tests.create_user('invitee_a', tests.invited_meta('Invitee A', tests.id('biz_a')));
select tests.create_user('invitee_b', tests.invited_meta('Invitee B', tests.id('biz_b')));

-- Expected rights on business A, branch a1, where the employees work. A cell is
-- "<rows the actor reads>:<writes allowed>", with I/U/D for insert/update/delete.
--   business            every row of business A
--   branch              rows of branch a1
--   self                the actor's own rows (user_id)
--   branch+self         rows of branch a1 and the actor's own
--   members+self        profiles of A's members and the actor's own
--   branch+business     rows of branch a1 and A's rows without a branch
--   branch members+self profiles of a1's members and the actor's own
--   member marks+self   A's marks of profile changes, for A's members and the actor
--   branch marks+self   A's marks of profile changes, for a1's members and the actor
--   none                nothing
create temp table matrix (tbl text, actor text, cell text);
insert into matrix (tbl, actor, cell)
select m.tbl, a.actor, a.cell
from (values
    ('businesses',            'business:UD',     'business:',              'business:',              'business:',              'business:',              'business:',  'none:'),
    ('profiles',              'members+self:U',  'branch members+self:U',  'branch members+self:U',  'branch members+self:U',  'branch members+self:U',  'self:U',     'self:U'),
    ('branches',              'business:IUD',    'business:',              'business:',              'business:',              'business:',              'none:',      'none:'),
    ('business_members',      'business:I',      'branch+self:',           'branch+self:',           'branch+self:',           'branch+self:',           'none:',      'none:'),
    ('suppliers',             'business:IUD',    'branch:IUD',             'branch:',                'branch:IUD',             'branch:',                'none:',      'none:'),
    ('customers',             'business:IUD',    'branch:IUD',             'branch:',                'branch:',                'branch:',                'none:',      'none:'),
    ('products',              'business:IUD',    'branch:IUD',             'branch:',                'branch:IUD',             'branch:',                'none:',      'none:'),
    ('purchases',             'business:',       'branch:',                'branch:',                'branch:',                'branch:',                'none:',      'none:'),
    ('expenses',              'business:IUD',    'branch:IUD',             'branch:',                'branch:',                'branch:IUD',             'none:',      'none:'),
    ('sales',                 'business:',       'branch:',                'branch:',                'branch:',                'branch:',                'none:',      'none:'),
    ('sale_items',            'business:',       'branch:',                'branch:',                'branch:',                'branch:',                'none:',      'none:'),
    ('credit_payments',       'business:',       'branch:',                'branch:',                'branch:',                'branch:',                'none:',      'none:'),
    ('sale_returns',          'business:',       'branch:',                'branch:',                'branch:',                'branch:',                'none:',      'none:'),
    ('sale_return_items',     'business:',       'branch:',                'branch:',                'branch:',                'branch:',                'none:',      'none:'),
    ('shifts',                'business:',       'branch:',                'self:',                  'none:',                  'none:',                  'none:',      'none:'),
    ('shift_cash_moves',      'business:',       'branch:',                'self:',                  'none:',                  'none:',                  'none:',      'none:'),
    ('stock_counts',          'business:',       'branch:',                'none:',                  'branch:',                'none:',                  'none:',      'none:'),
    ('stock_count_lines',     'business:',       'branch:',                'none:',                  'branch:',                'none:',                  'none:',      'none:'),
    ('stock_adjustments',     'business:',       'branch:',                'none:',                  'branch:',                'branch:',                'none:',      'none:'),
    ('employee_login_events', 'business:',       'self:',                  'self:',                  'self:',                  'self:',                  'none:',      'none:'),
    ('audit_logs',            'business:I',      'branch:I',               'branch:I',               'branch:I',               'branch:I',               'none:',      'none:'),
    ('ai_chat_messages',      'self:ID',         'self:ID',                'self:ID',                'self:ID',                'self:ID',                'none:',      'none:'),
    ('sync_tombstones',       'business:',       'branch+business:',       'branch+business:',       'branch+business:',       'branch+business:',       'none:',      'none:'),
    ('sync_profile_changes',  'member marks+self:', 'branch marks+self:',    'branch marks+self:',     'branch marks+self:',     'branch marks+self:',     'none:',      'none:')
) as m(tbl, owner, manager, cashier, stock_manager, accountant, inactive, outsider)
cross join lateral (values
    ('owner', m.owner), ('manager', m.manager), ('cashier', m.cashier),
    ('stock_manager', m.stock_manager), ('accountant', m.accountant),
    ('inactive', m.inactive), ('outsider', m.outsider)
) as a(actor, cell);

-- One write of each kind per table. Placeholders: <uid> the actor; <biz>, <branch> the target
-- business and branch; <x.name> the target branch's fixture row; <self> the actor's own rows on
-- the home branch, a member's rows elsewhere; <member> a cashier of the target branch;
-- <outsider> an account without a business; <invitee> an employee login signed up for the target
-- business and in none yet; <deletable_branch> a branch without data.
create temp table writes (tbl text primary key, ins text, upd text, del text);
insert into writes values
('businesses',
 $$insert into public.businesses (owner_user_id, name) values ('<uid>', 'New')$$,
 $$update public.businesses set name = 'Renamed' where id = '<biz>'$$,
 $$delete from public.businesses where id = '<biz>'$$),
('profiles',
 $$insert into public.profiles (user_id, full_name) values ('<outsider>', 'New')$$,
 $$update public.profiles set full_name = 'Renamed' where user_id = '<self>'$$,
 $$delete from public.profiles where user_id = '<self>'$$),
('branches',
 $$insert into public.branches (id, business_id, name, address) values (gen_random_uuid(), '<biz>', 'New', '')$$,
 $$update public.branches set name = 'Renamed' where id = '<branch>'$$,
 $$delete from public.branches where id = '<deletable_branch>'$$),
('business_members',
 $$insert into public.business_members (business_id, user_id, branch_id, role, active) values ('<biz>', '<invitee>', '<branch>', 'cashier', true)$$,
 $$update public.business_members set role = 'manager' where business_id = '<biz>' and user_id = '<member>'$$,
 $$delete from public.business_members where business_id = '<biz>' and user_id = '<member>'$$),
('suppliers',
 $$insert into public.suppliers (id, business_id, branch_id, name, phone, created_by) values (gen_random_uuid(), '<biz>', '<branch>', 'New', '', '<uid>')$$,
 $$update public.suppliers set name = 'Renamed', phone = '1' where id = '<x.supplier>'$$,
 $$delete from public.suppliers where id = '<x.supplier>'$$),
('customers',
 $$insert into public.customers (id, business_id, branch_id, name, phone, created_by) values (gen_random_uuid(), '<biz>', '<branch>', 'New', '', '<uid>')$$,
 $$update public.customers set name = 'Renamed', phone = '1' where id = '<x.customer>' and business_id = '<biz>'$$,
 $$delete from public.customers where id = '<x.customer>'$$),
('products',
 $$insert into public.products (id, business_id, branch_id, supplier_id, name, sku, barcode, cost_price, selling_price, quantity, photo_url, created_by, updated_by) values (gen_random_uuid(), '<biz>', '<branch>', '<x.supplier>', 'New', '', '', 1, 2, 0, null, '<uid>', '<uid>')$$,
 $$update public.products set name = 'Renamed', selling_price = 11, updated_by = '<uid>' where id = '<x.product>'$$,
 $$delete from public.products where id = '<x.product>'$$),
('purchases',
 $$insert into public.purchases (id, business_id, branch_id, product_id, supplier_id, supplier_name, product_name, quantity, unit_cost, received_by) values (gen_random_uuid(), '<biz>', '<branch>', '<x.product>', '<x.supplier>', 'S', 'P', 5, 6, '<uid>')$$,
 $$update public.purchases set quantity = 90, unit_cost = 7 where id = '<x.purchase>'$$,
 $$delete from public.purchases where id = '<x.purchase>'$$),
('expenses',
 $$insert into public.expenses (id, business_id, branch_id, title, amount, created_by) values (gen_random_uuid(), '<biz>', '<branch>', 'Fuel', 20, '<uid>')$$,
 $$update public.expenses set amount = 60 where id = '<x.expense>'$$,
 $$delete from public.expenses where id = '<x.expense>'$$),
('sales',
 $$insert into public.sales (business_id, branch_id, cashier_id, cashier_name, payment_method) values ('<biz>', '<branch>', '<uid>', 'Me', 'Cash')$$,
 $$update public.sales set cashier_name = 'Me' where id = '<x.sale>'$$,
 $$delete from public.sales where id = '<x.sale>'$$),
('sale_items',
 $$insert into public.sale_items (business_id, branch_id, sale_id, product_name, quantity, unit_price, unit_cost) values ('<biz>', '<branch>', '<x.sale>', 'Free', 1, 0, 0)$$,
 $$update public.sale_items set unit_price = 0 where id = '<x.sale_item>'$$,
 $$delete from public.sale_items where id = '<x.sale_item>'$$),
('credit_payments',
 $$insert into public.credit_payments (business_id, branch_id, sale_id, amount) values ('<biz>', '<branch>', '<x.sale>', 25)$$,
 $$update public.credit_payments set amount = 25 where id = '<x.credit_payment>'$$,
 $$delete from public.credit_payments where id = '<x.credit_payment>'$$),
('sale_returns',
 $$insert into public.sale_returns (business_id, branch_id, sale_id, amount, refund_amount, reason) values ('<biz>', '<branch>', '<x.sale>', 10, 10, 'x')$$,
 $$update public.sale_returns set refund_amount = 0 where id = '<x.sale_return>'$$,
 $$delete from public.sale_returns where id = '<x.sale_return>'$$),
('sale_return_items',
 $$insert into public.sale_return_items (business_id, branch_id, return_id, sale_id, sale_item_id, quantity) values ('<biz>', '<branch>', '<x.sale_return>', '<x.sale>', '<x.sale_item>', 1)$$,
 $$update public.sale_return_items set restocked = true where id = '<x.sale_return_item>'$$,
 $$delete from public.sale_return_items where id = '<x.sale_return_item>'$$),
('shifts',
 $$insert into public.shifts (business_id, branch_id, user_id, opening_float) values ('<biz>', '<branch>', '<uid>', 10)$$,
 $$update public.shifts set counted_cash = 0 where id = '<x.shift>'$$,
 $$delete from public.shifts where id = '<x.shift>'$$),
('shift_cash_moves',
 $$insert into public.shift_cash_moves (business_id, branch_id, shift_id, user_id, kind, amount, reason) values ('<biz>', '<branch>', '<x.shift>', '<uid>', 'in', 10, 'x')$$,
 $$update public.shift_cash_moves set amount = 1 where id = '<x.shift_cash_move>'$$,
 $$delete from public.shift_cash_moves where id = '<x.shift_cash_move>'$$),
('stock_counts',
 $$insert into public.stock_counts (business_id, branch_id) values ('<biz>', '<branch>')$$,
 $$update public.stock_counts set status = 'cancelled' where branch_id = '<branch>'$$,
 $$delete from public.stock_counts where branch_id = '<branch>'$$),
('stock_count_lines',
 $$insert into public.stock_count_lines (business_id, branch_id, count_id, product_id, counted_quantity, recorded_quantity) values ('<biz>', '<branch>', gen_random_uuid(), '<x.product>', 1, 1)$$,
 $$update public.stock_count_lines set counted_quantity = 0 where branch_id = '<branch>'$$,
 $$delete from public.stock_count_lines where branch_id = '<branch>'$$),
('stock_adjustments',
 $$insert into public.stock_adjustments (business_id, branch_id, product_id, quantity_before, quantity_after, reason) values ('<biz>', '<branch>', '<x.product>', 1, 0, 'theft')$$,
 $$update public.stock_adjustments set reason = 'found' where branch_id = '<branch>'$$,
 $$delete from public.stock_adjustments where branch_id = '<branch>'$$),
('employee_login_events',
 $$insert into public.employee_login_events (business_id, user_id, branch_id) values ('<biz>', '<uid>', '<branch>')$$,
 $$update public.employee_login_events set logged_in_at = now() where business_id = '<biz>' and user_id = '<self>'$$,
 $$delete from public.employee_login_events where business_id = '<biz>' and user_id = '<self>'$$),
('audit_logs',
 $$insert into public.audit_logs (id, business_id, branch_id, actor_user_id, actor_name, action, details) values (gen_random_uuid(), '<biz>', '<branch>', '<uid>', 'Me', 'Product created', 'x')$$,
 $$update public.audit_logs set details = 'changed' where id = '<x.audit>'$$,
 $$delete from public.audit_logs where id = '<x.audit>'$$),
('ai_chat_messages',
 $$insert into public.ai_chat_messages (id, business_id, user_id, role, content) values (gen_random_uuid(), '<biz>', '<uid>', 'user', 'Hello')$$,
 $$update public.ai_chat_messages set content = 'changed' where business_id = '<biz>' and user_id = '<self>'$$,
 $$delete from public.ai_chat_messages where business_id = '<biz>' and user_id = '<self>'$$),
('sync_tombstones',
 $$insert into public.sync_tombstones (business_id, branch_id, table_name, row_id) values ('<biz>', '<branch>', 'products', gen_random_uuid())$$,
 $$update public.sync_tombstones set change_id = 0 where id = '<x.tombstone>'$$,
 $$delete from public.sync_tombstones where id = '<x.tombstone>'$$),
('sync_profile_changes',
 $$insert into public.sync_profile_changes (business_id, user_id, change_id) values ('<biz>', '<uid>', 0)$$,
 $$update public.sync_profile_changes set change_id = 0 where business_id = '<biz>'$$,
 $$delete from public.sync_profile_changes where business_id = '<biz>'$$);

-- Fills a statement's placeholders for an actor and a target branch (a1 home, a2, b1).
create function pg_temp.fill(p_sql text, p_actor text, p_target text) returns text
    language plpgsql
as $$
declare
    v text := p_sql;
    v_row text;
begin
    foreach v_row in array array['supplier', 'customer', 'product', 'purchase', 'expense', 'audit',
                                 'sale', 'sale_item', 'credit_payment', 'tombstone',
                                 'sale_return_item', 'sale_return', 'shift_cash_move', 'shift'] loop
        v := replace(v, '<x.' || v_row || '>', tests.id(p_target || '.' || v_row)::text);
    end loop;
    v := replace(v, '<uid>', tests.id(p_actor)::text);
    v := replace(v, '<biz>', tests.id(case when p_target = 'b1' then 'biz_b' else 'biz_a' end)::text);
    v := replace(v, '<branch>', tests.id(p_target)::text);
    v := replace(v, '<deletable_branch>',
                 tests.id(case when p_target = 'a1' then 'a_empty' else p_target end)::text);
    v := replace(v, '<member>', tests.id(case p_target when 'a1' then 'cashier'
                                                        when 'a2' then 'cashier_a2'
                                                        else 'cashier_b' end)::text);
    v := replace(v, '<self>', tests.id(case p_target when 'a1' then p_actor
                                                      when 'a2' then 'cashier_a2'
                                                      else 'cashier_b' end)::text);
    v := replace(v, '<outsider>', tests.id('outsider')::text);
    v := replace(v, '<invitee>', tests.id(case when p_target = 'b1' then 'invitee_b' else 'invitee_a' end)::text);
    return v;
end
$$;

-- The rows an actor should read, as a predicate on the table (evaluated without row security).
create function pg_temp.scope_predicate(p_tbl text, p_scope text, p_actor text) returns text
    language sql
as $$
    select case p_scope
        when 'business' then case when p_tbl = 'businesses' then 'id = ''<biz>''' else 'business_id = ''<biz>''' end
        when 'branch' then 'branch_id = ''<branch>'''
        when 'self' then 'user_id = ''<uid>'''
        when 'branch+self' then 'branch_id = ''<branch>'' or user_id = ''<uid>'''
        when 'branch+business' then 'branch_id = ''<branch>'' or (branch_id is null and business_id = ''<biz>'')'
        when 'members+self' then
            'user_id in (select m.user_id from public.business_members m where m.business_id = ''<biz>'') or user_id = ''<uid>'''
        when 'branch members+self' then
            'user_id in (select m.user_id from public.business_members m where m.branch_id = ''<branch>'') or user_id = ''<uid>'''
        when 'member marks+self' then
            'business_id = ''<biz>'' and (user_id in (select m.user_id from public.business_members m where m.business_id = ''<biz>'') or user_id = ''<uid>'')'
        when 'branch marks+self' then
            'business_id = ''<biz>'' and (user_id in (select m.user_id from public.business_members m where m.branch_id = ''<branch>'') or user_id = ''<uid>'')'
        else 'false'
    end
$$;

create function pg_temp.outcome(p_result text) returns text
    language sql
as $$
    select case
        when p_result in ('rows=0', 'error=42501') then 'refused'
        when p_result like 'rows=%' then 'allowed'
        else p_result
    end
$$;

create temp table checks (description text, got text, expected text);

create function pg_temp.expected_ids(p_tbl text, p_scope text, p_actor text) returns text
    language plpgsql
as $$
declare
    v text;
begin
    execute format('select coalesce(array_agg(id order by id), ''{}'')::text from public.%I where %s',
                   p_tbl, pg_temp.fill(pg_temp.scope_predicate(p_tbl, p_scope, p_actor), p_actor, 'a1'))
        into v;
    return v;
end
$$;

-- What each actor reads.
insert into checks
select format('%s: %s reads %s', m.tbl, m.actor, split_part(m.cell, ':', 1)),
       tests.query_as(tests.id(m.actor),
           format('select coalesce(array_agg(id order by id), ''{}'')::text from public.%I', m.tbl)),
       pg_temp.expected_ids(m.tbl, split_part(m.cell, ':', 1), m.actor)
from matrix m;

-- What each actor may write on the home branch.
insert into checks
select format('%s: %s %s on own branch', m.tbl, m.actor, op.name),
       pg_temp.outcome(tests.exec_as(tests.id(m.actor), pg_temp.fill(op.stmt, m.actor, 'a1'))),
       case when position(op.letter in split_part(m.cell, ':', 2)) > 0 then 'allowed' else 'refused' end
from matrix m
join writes w on w.tbl = m.tbl
cross join lateral (values ('I', 'insert', w.ins), ('U', 'update', w.upd), ('D', 'delete', w.del))
    as op(letter, name, stmt);

-- Employees never write another branch of their business (or another member's rows there).
-- The chat belongs to the business, not to a branch, so it has no "other branch".
insert into checks
select format('%s: %s %s on another branch', m.tbl, m.actor, op.name),
       pg_temp.outcome(tests.exec_as(tests.id(m.actor), pg_temp.fill(op.stmt, m.actor, 'a2'))),
       'refused'
from matrix m
join writes w on w.tbl = m.tbl
cross join lateral (values ('insert', w.ins), ('update', w.upd), ('delete', w.del)) as op(name, stmt)
where m.actor not in ('owner', 'outsider') and m.tbl <> 'ai_chat_messages';

-- Nobody of business A writes business B.
insert into checks
select format('%s: %s %s in another business', m.tbl, m.actor, op.name),
       pg_temp.outcome(tests.exec_as(tests.id(m.actor), pg_temp.fill(op.stmt, m.actor, 'b1'))),
       'refused'
from matrix m
join writes w on w.tbl = m.tbl
cross join lateral (values ('insert', w.ins), ('update', w.upd), ('delete', w.del)) as op(name, stmt);

-- Rules beyond the letters.
insert into checks values
('the owner cannot add a second owner membership',
 pg_temp.outcome(tests.exec_as(tests.id('owner'), pg_temp.fill(
     $$insert into public.business_members (business_id, user_id, branch_id, role, active) values ('<biz>', '<outsider>', null, 'owner', true)$$,
     'owner', 'a1'))), 'refused'),
('the owner cannot add themselves as an employee',
 pg_temp.outcome(tests.exec_as(tests.id('owner'), pg_temp.fill(
     $$insert into public.business_members (business_id, user_id, branch_id, role, active) values ('<biz>', '<uid>', '<branch>', 'cashier', true)$$,
     'owner', 'a1'))), 'refused'),
('an audit entry in someone else''s name is refused',
 pg_temp.outcome(tests.exec_as(tests.id('manager'), pg_temp.fill(
     $$insert into public.audit_logs (business_id, branch_id, actor_user_id, actor_name, action, details) values ('<biz>', '<branch>', '<member>', 'Cashier', 'Product deleted', 'x')$$,
     'manager', 'a1'))), 'refused'),
('the owner records audit entries on any branch',
 pg_temp.outcome(tests.exec_as(tests.id('owner'), pg_temp.fill(
     $$insert into public.audit_logs (business_id, branch_id, actor_user_id, actor_name, action, details) values ('<biz>', '<branch>', '<uid>', 'Owner', 'Stock received', 'x')$$,
     'owner', 'a2'))), 'allowed'),
('a chat message in someone else''s name is refused',
 pg_temp.outcome(tests.exec_as(tests.id('cashier'), pg_temp.fill(
     $$insert into public.ai_chat_messages (business_id, user_id, role, content) values ('<biz>', '<member>', 'user', 'x')$$,
     'cashier', 'a2'))), 'refused'),
('stock is not written directly, even by the owner',
 pg_temp.outcome(tests.exec_as(tests.id('owner'), pg_temp.fill(
     $$update public.products set quantity = 5 where id = '<x.product>'$$, 'owner', 'a1'))), 'refused'),
('login counts are not written directly',
 pg_temp.outcome(tests.exec_as(tests.id('owner'), pg_temp.fill(
     $$update public.business_members set login_count = 99 where business_id = '<biz>'$$, 'owner', 'a1'))), 'refused'),
('a business changes hands only through nobody',
 pg_temp.outcome(tests.exec_as(tests.id('owner'), pg_temp.fill(
     $$update public.businesses set owner_user_id = '<outsider>' where id = '<biz>'$$, 'owner', 'a1'))), 'refused'),
('a product cannot be filed under another business''s branch',
 pg_temp.outcome(tests.exec_as(tests.id('owner'), replace(pg_temp.fill(
     $$insert into public.suppliers (business_id, branch_id, name) values ('<biz>', 'B1', 'x')$$, 'owner', 'a1'),
     'B1', tests.id('b1')::text))), 'error=23503'),
('the anonymous role reads nothing',
 (select case when has_table_privilege('anon', 'public.products', 'select')
                or has_table_privilege('anon', 'public.sales', 'select')
                or has_function_privilege('anon', 'public.checkout_sale(uuid, uuid, text, jsonb, uuid, text, text, uuid, timestamptz, boolean, uuid, uuid, double precision)', 'execute')
              then 'granted' else 'refused' end), 'refused');

-- Coverage: every table of the public schema has row security, a line in the matrix and write
-- statements above, so that a new table cannot go unchecked.
insert into checks
select format('%s has row security and is in the access matrix', c.relname),
       concat_ws(', ',
                 case when not c.relrowsecurity then 'no row security' end,
                 case when not exists (select 1 from matrix m where m.tbl = c.relname) then 'not in the matrix' end,
                 case when not exists (select 1 from writes w where w.tbl = c.relname) then 'no write statements' end),
       ''
from pg_catalog.pg_class c
where c.relnamespace = 'public'::regnamespace and c.relkind in ('r', 'p');

select plan((select count(*)::integer from checks));
select is(c.got, c.expected, c.description) from checks c order by c.description;
select * from finish();
rollback;
