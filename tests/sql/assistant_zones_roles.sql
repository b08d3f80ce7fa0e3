-- The assistant by time zone rules, by role, across branches, and by topic and period.
--
-- Asked at 2025-07-15 12:00 UTC (13:00 in London, summer time) unless a case says otherwise.
-- Main Branch (a1) on 2025-07-15, UTC:
--   c1 09:00 Cash, cashier:        Soap ×2           10  cost  6
--   c2 10:00 Cash, cashier2:       Tea ×3            12  cost  6
--   c3 11:00 credit, owner, Ann:   Soap ×1            5  cost  3
--   c4 11:30 Credit, owner, Ben:   Tea ×1             4  cost  2
-- Second (a2): d1 09:30 Cash, cashier_a2: Soap ×4 20 (cost 12), Tea ×2 8 (cost 4).
-- Soap carries the SKU SP-1 in both branches, Tea none: across branches each is one product.
-- Empty (a_empty), owner, Cash, Tea ×1 (4, cost 2) each, around the clock changes of London:
--   z1 2024-12-31 23:30   z2 2025-03-29 23:30   z3 2025-03-30 12:00   z4 2025-03-30 23:30
begin;
select plan(24);
select tests.seed();

-- The fixture's own sales, and its stock receipts, out of the way.
update public.sales set created_at = '2025-01-15 10:00+00';
update public.sale_items set created_at = '2025-01-15 10:00+00';
update public.purchases set created_at = '2025-07-03 10:00+00';
update public.profiles set full_name = 'Owner' where user_id = tests.id('owner');
select tests.add_member('cashier2', tests.id('biz_a'), tests.id('a1'), 'cashier', true);

insert into public.products (business_id, branch_id, name, sku, cost_price, selling_price, quantity)
values (tests.id('biz_a'), tests.id('a1'), 'Soap', 'SP-1', 3, 5, 50),
       (tests.id('biz_a'), tests.id('a2'), 'Soap', 'SP-1', 3, 5, 50),
       (tests.id('biz_a'), tests.id('a1'), 'Tea', '', 2, 4, 50),
       (tests.id('biz_a'), tests.id('a2'), 'Tea', '', 2, 4, 50),
       (tests.id('biz_a'), tests.id('a_empty'), 'Tea', '', 2, 4, 50);

create function pg_temp.sale(p_branch text, p_cashier text, p_method text, p_at timestamptz,
                             p_lines jsonb, p_customer text default null, p_phone text default null)
    returns uuid
    language plpgsql
as $$
declare
    v_sale uuid;
begin
    insert into public.sales (business_id, branch_id, cashier_id, cashier_name, payment_method,
                              customer_name, customer_phone, created_at)
    values (tests.id('biz_a'), tests.id(p_branch), tests.id(p_cashier), p_cashier, p_method,
            p_customer, p_phone, p_at)
    returning id into v_sale;
    insert into public.sale_items (business_id, branch_id, sale_id, product_id, line_no, product_name,
                                   quantity, unit_price, unit_cost, created_at)
    select tests.id('biz_a'), tests.id(p_branch), v_sale, p.id, l.n::integer, p.name, (l.value ->> 1)::integer,
           p.selling_price, p.cost_price, p_at + (l.n - 1) * interval '1 microsecond'
    from jsonb_array_elements(p_lines) with ordinality l(value, n)
    join public.products p on p.branch_id = tests.id(p_branch) and p.name = l.value ->> 0;
    return v_sale;
end
$$;

select pg_temp.sale('a1', 'cashier', 'Cash', '2025-07-15 09:00+00', '[["Soap", 2]]');
select pg_temp.sale('a1', 'cashier2', 'Cash', '2025-07-15 10:00+00', '[["Tea", 3]]');
select pg_temp.sale('a1', 'owner', 'credit', '2025-07-15 11:00+00', '[["Soap", 1]]', 'Ann', '0811');
select pg_temp.sale('a1', 'owner', 'Credit', '2025-07-15 11:30+00', '[["Tea", 1]]', 'Ben', '0812');
select pg_temp.sale('a2', 'cashier_a2', 'Cash', '2025-07-15 09:30+00', '[["Soap", 4], ["Tea", 2]]');
select pg_temp.sale('a_empty', 'owner', 'Cash', t, '[["Tea", 1]]')
from unnest(array['2024-12-31 23:30+00', '2025-03-29 23:30+00', '2025-03-30 12:00+00',
                  '2025-03-30 23:30+00']::timestamptz[]) t;

-- Asks as a fixture user at a moment, in a zone (null: the offset alone); the whole reply.
create function pg_temp.compose(p_user text, p_branch text, p_question text,
                                p_zone text default 'Europe/London', p_offset integer default 60,
                                p_now timestamptz default '2025-07-15 12:00+00')
    returns jsonb
    language sql
as $$
    select r::jsonb
    from tests.query_as(tests.id(p_user),
        format('select private.assistant_compose(%L, %L::jsonb, %s, %L::uuid, %L, %L, %L::timestamptz, %L)::text',
               p_question, '[]', p_offset, case when p_branch is not null then tests.id(p_branch) end,
               'NGN', '₦', p_now, p_zone)) r
$$;
create function pg_temp.ask(p_user text, p_branch text, p_question text,
                            p_zone text default 'Europe/London', p_offset integer default 60,
                            p_now timestamptz default '2025-07-15 12:00+00')
    returns text
    language sql
as $$
    select pg_temp.compose(p_user, p_branch, p_question, p_zone, p_offset, p_now) ->> 'answer'
$$;

-- Time zone rules ---------------------------------------------------------------------------------------
select is(pg_temp.ask('owner', 'a_empty', 'How much did I sell today?', p_now => '2025-03-30 12:00+00'),
          'Sales today (2025-03-30) at Empty: ₦4 from 1 sale (1 item sold). Profit ₦2, average sale ₦4.',
          'the day clocks go forward is 23 hours long and starts at midnight GMT');
select is(pg_temp.ask('owner', 'a_empty', 'How much did I sell today?', null, 60, '2025-03-30 12:00+00'),
          'Sales today (2025-03-30) at Empty: ₦8 from 2 sales (2 items sold). Profit ₦4, average sale ₦4.',
          'without a zone the offset of the moment is used, as older apps expect');
select is(pg_temp.ask('owner', 'a_empty', 'How much did I sell today?', 'Mars/Olympus', 60, '2025-03-30 12:00+00'),
          pg_temp.ask('owner', 'a_empty', 'How much did I sell today?', null, 60, '2025-03-30 12:00+00'),
          'a zone PostgreSQL does not know falls back to the offset');
select is(pg_temp.ask('owner', 'a_empty', 'How much did I sell today?', 'ABC/3', 60, '2025-03-30 12:00+00'),
          pg_temp.ask('owner', 'a_empty', 'How much did I sell today?', null, 60, '2025-03-30 12:00+00'),
          'so does a rule that is no zone name');
select is(pg_temp.ask('owner', 'a_empty', 'Total sales this year'),
          'Sales this year (2025) at Empty: ₦12 from 3 sales (3 items sold). Profit ₦6, average sale ₦4.',
          'this year asked in summer starts at the January midnight, not an hour before it');
select is(pg_temp.ask('owner', 'a_empty', 'When were my busiest hours in March?'),
          E'Busiest hours in March 2025 at Empty (by number of sales):\n- 00:00-01:00: 1 sale, ₦4\n- 13:00-14:00: 1 sale, ₦4\n- 23:00-24:00: 1 sale, ₦4\nBusiest days: Monday (1 sale), Saturday (1 sale), Sunday (1 sale). Quietest day: Sunday (1 sale).',
          'each sale of a month across the change falls in its own local hour and day');
select is(pg_temp.compose('owner', 'a_empty', 'sales today') -> 'facts' ->> 'time_zone', 'Europe/London',
          'the facts name the zone the answer used');

-- Roles -------------------------------------------------------------------------------------------------
select is(pg_temp.ask('cashier', 'a1', 'How much did I sell today?'),
          'Sales today (2025-07-15) by you at Main Branch: ₦10 from 1 sale (2 items sold). Average sale ₦10.',
          'a cashier''s "I" is their own sales, without profit');
select is(pg_temp.ask('cashier2', 'a1', 'How much did I sell today?'),
          'Sales today (2025-07-15) by you at Main Branch: ₦12 from 1 sale (3 items sold). Average sale ₦12.',
          'and the other cashier of the branch gets theirs');
select is(pg_temp.ask('cashier', 'a1', 'How much did we sell today?'),
          'Sales today (2025-07-15) at Main Branch: ₦31 from 4 sales (7 items sold). Average sale ₦7.75.',
          'a cashier''s "we" is the branch');
select is(pg_temp.ask('manager', 'a1', 'How much did I sell today?'),
          'Sales today (2025-07-15) at Main Branch: ₦31 from 4 sales (7 items sold). Profit ₦14, average sale ₦7.75.',
          'a manager''s "I" is the branch, with profit');
select results_eq(
    $$select pg_temp.ask(u, 'a1', q) from (values
        ('cashier', 'What is my profit this month?'), ('cashier', 'What were my expenses last month?'),
        ('cashier', 'Sales per staff member today'), ('stock_manager', 'profit from cash sales today'))
        x(u, q)$$,
    $$select 'That is for the owner or a manager.' from generate_series(1, 4)$$,
    'cashiers and stock managers get no profit, expenses or figures per staff member');
select is(pg_temp.ask('stock_manager', 'a1', 'Who owes me money?'),
          E'Customers owe ₦34 at Main Branch on 3 unpaid credit sales (3 customers). Largest debtors:\n- Customer a1: ₦25 on 1 credit sale\n- Ann: ₦5 on 1 credit sale\n- Ben: ₦4 on 1 credit sale',
          'a stock manager gets the debts without the debtors'' phones');
select is(pg_temp.compose('cashier', 'a1', 'What are my best sellers today?') -> 'facts' ->> 'figures'
          ~ '(profit|cost|0811)', false,
          'nor do the facts handed to a language model carry them');
select is(pg_temp.ask('accountant', 'a1', 'What is my profit today?'),
          'Profit today (2025-07-15) at Main Branch: ₦14 on sales of ₦31 (cost of goods ₦17, margin 45.2%). Expenses ₦0, so profit after expenses is ₦14.',
          'an accountant gets profit, as their History shows it');

-- Across branches ---------------------------------------------------------------------------------------
select is(pg_temp.ask('owner', null, 'What are my best sellers today across all branches?'),
          E'Best sellers by revenue today (2025-07-15) across all branches:\n1. Soap: ₦35 (7 units)\n2. Tea: ₦24 (6 units)',
          'the same product at two branches is one entry');

-- Topics and periods ------------------------------------------------------------------------------------
select results_eq(
    $$select pg_temp.compose('owner', 'a1', q) ->> 'topic' from unnest(array[
        'Which inventory items are running low?', 'profit from cash sales', 'How much stock did I buy this month?',
        'What is my inventory worth?', 'How did customers pay today?', 'What stock did we receive last week?']) q$$,
    $$values ('low_stock'), ('profit'), ('purchases'), ('stock_value'), ('payments'), ('purchases')$$,
    'each question gets its own topic');
select results_eq(
    $$select pg_temp.compose('owner', 'a1', q) -> 'facts' -> 'period' ->> 'name' from unnest(array[
        'sales in the last 3 days', 'sales over the last two weeks', 'sales in March', 'sales in December',
        'sales in may 2024', 'sales yesterday', 'sales the past week', 'sales last week', 'sales in the last 30 days']) q$$,
    $$values ('in the last 3 days (2025-07-13 to 2025-07-15)'), ('in the last 2 weeks (2025-07-02 to 2025-07-15)'),
             ('in March 2025'), ('in December 2024'), ('in May 2024'), ('yesterday (2025-07-14)'),
             ('in the last 7 days (2025-07-09 to 2025-07-15)'), ('last week (2025-07-07 to 2025-07-13)'),
             ('in the last 30 days (2025-06-16 to 2025-07-15)')$$,
    'periods by number of days or weeks, by month name, and yesterday');
select is(pg_temp.ask('owner', 'a1', 'profit from cash sales today'),
          'Profit from Cash sales today (2025-07-15) at Main Branch: ₦10 on sales of ₦22 (cost of goods ₦12, margin 45.5%).',
          'profit of one payment method');
select is(pg_temp.ask('owner', 'a1', 'How much stock did I buy this month?'),
          E'Stock received this month (2025-07-01 to 2025-07-31) at Main Branch: 100 units costing ₦600 in 1 stock receipt. Most received:\n- Rice a1: 100 units (₦600)',
          'stock bought is read from the stock receipts');
select is(pg_temp.ask('cashier', 'a1', 'What stock did we receive this month?'),
          E'Stock received this month (2025-07-01 to 2025-07-31) at Main Branch: 100 units in 1 stock receipt. Most received:\n- Rice a1: 100 units',
          'a cashier gets the units without their cost');
select is(pg_temp.ask('owner', 'a1', 'How much did I sell last quarter?'),
          E'Sales today (2025-07-15) at Main Branch: ₦31 from 4 sales (7 items sold). Profit ₦14, average sale ₦7.75.\nI did not recognise the period in your question, so this is for today (2025-07-15).',
          'a period the composer does not know is answered for today, and says so');

-- The entry point ----------------------------------------------------------------------------------------
select is(tests.query_as(tests.id('owner'),
              $$select public.assistant_answer('hi', '[]', 0, null, '', '', repeat('x', 65))$$),
          'error=PT400', 'a time zone name longer than 64 characters is refused');
select is(tests.query_as(tests.id('owner'),
              format($$select public.assistant_answer('How much did I sell today?', '[]', 60, %L, 'NGN', '₦', 'Europe/London') -> 'facts' ->> 'time_zone'$$,
                     tests.id('a1'))),
          'Europe/London', 'assistant_answer hands the zone to the composer');

select * from finish();
rollback;
