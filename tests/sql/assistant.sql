-- The assistant's knowledge: questions answered with exact figures from a fixture business with
-- two branches, asked in two time zones, by the owner and by cashiers; another business's figures
-- never appear; the entry point's checks and its rate limit.
--
-- The composer is asked at a fixed moment, Wednesday 2025-03-12 12:00 UTC, so that "today",
-- "this week" and the rest are known. Fixture sales (₦, business Alpha):
--   Main Branch (a1)                                      revenue  cost  when (UTC)
--   s1 Cash, Cyn: Rice a1 ×2, Oil ×1                        170    112   03-12 09:00
--   s2 Card / POS, Cyn: Beans ×1                             30     20   03-12 10:30
--   s3 Cash, Owner: Oil ×2                                  300    200   03-11 22:30 (03-12 in UTC+3)
--   s4 Bank Transfer, Owner: Rice a1 ×5                      50     30   03-10 08:00 (Monday)
--   s5 Credit to Mary, Owner: Oil ×1, repaid 50 on 03-06    150    100   03-05 12:00
--   s6 Cash, Owner: Rice a1 ×10                             100     60   02-20 12:00
--   s7 Cash, Owner: Oil ×1                                  150    100   2024-12-31 20:00
--   the fixture's credit sale to Customer a1, repaid 5,
--     one of its 3 units returned, not restocked             20     18   01-15 10:00
--   Second (a2)
--   s8 Cash, Cyn: Rice a2 ×3                                 30     18   03-12 11:00
--   s9 Credit to John: Sugar a2 ×1                            8      5   03-12 03:00 (03-11 in UTC-5)
--   the fixture's credit sale to Customer a2, repaid 5,
--     one of its 3 units returned, not restocked             20     18   01-15 10:00
-- Bravo's only branch sells ₦9,990 today and owes nothing to Alpha's figures.
begin;
select plan(47);
select tests.seed();

-- Fixture -------------------------------------------------------------------------------------------
update public.profiles set full_name = 'Cyn' where user_id = tests.id('cashier');
update public.sales set created_at = '2025-01-15 10:00+00';
update public.sale_items set created_at = '2025-01-15 10:00+00';
update public.credit_payments set created_at = '2025-01-15 11:00+00';
update public.expenses set created_at = '2025-03-03 09:00+00' where id = tests.id('a1.expense');
update public.expenses set created_at = '2025-03-04 09:00+00' where id = tests.id('a2.expense');
update public.expenses set created_at = '2025-03-12 09:00+00' where id = tests.id('b1.expense');

insert into public.products (business_id, branch_id, name, cost_price, selling_price, quantity)
values (tests.id('biz_a'), tests.id('a1'), 'Beans', 20, 30, 4),
       (tests.id('biz_a'), tests.id('a1'), 'Salt', 2, 3, 0),
       (tests.id('biz_a'), tests.id('a1'), 'Oil', 100, 150, 50),
       (tests.id('biz_a'), tests.id('a2'), 'Sugar a2', 5, 8, 2);

insert into public.expenses (business_id, branch_id, title, amount, created_at)
values (tests.id('biz_a'), tests.id('a1'), 'Electricity', 20, '2025-03-12 08:00+00'),
       (tests.id('biz_a'), tests.id('a1'), 'Rent a1', 50, '2025-02-10 08:00+00');

-- One sale with its lines priced from the products, as checkout_sale stores it.
create function pg_temp.sale(p_branch text, p_cashier text, p_method text, p_at timestamptz,
                             p_lines jsonb, p_customer text default null, p_phone text default null)
    returns uuid
    language plpgsql
as $$
declare
    v_sale uuid;
    v_business uuid := (select br.business_id from public.branches br where br.id = tests.id(p_branch));
begin
    insert into public.sales (business_id, branch_id, cashier_id, cashier_name, payment_method,
                              customer_name, customer_phone, credit_customer_name, credit_customer_phone,
                              created_at)
    values (v_business, tests.id(p_branch), tests.id(p_cashier),
            (select p.full_name from public.profiles p where p.user_id = tests.id(p_cashier)),
            p_method, p_customer, p_phone,
            case when p_method = 'Credit' then p_customer end, case when p_method = 'Credit' then p_phone end,
            p_at)
    returning id into v_sale;
    insert into public.sale_items (business_id, branch_id, sale_id, product_id, line_no, product_name,
                                   quantity, unit_price, unit_cost, created_at)
    select v_business, tests.id(p_branch), v_sale, p.id, l.n::integer, p.name, (l.value ->> 1)::integer,
           p.selling_price, p.cost_price, p_at + (l.n - 1) * interval '1 microsecond'
    from jsonb_array_elements(p_lines) with ordinality l(value, n)
    join public.products p on p.branch_id = tests.id(p_branch) and p.name = l.value ->> 0;
    return v_sale;
end
$$;

update public.profiles set full_name = 'Owner' where user_id = tests.id('owner');
select pg_temp.sale('a1', 'cashier', 'Cash', '2025-03-12 09:00+00', '[["Rice a1", 2], ["Oil", 1]]');
select pg_temp.sale('a1', 'cashier', 'Card / POS', '2025-03-12 10:30+00', '[["Beans", 1]]');
select pg_temp.sale('a1', 'owner', 'Cash', '2025-03-11 22:30+00', '[["Oil", 2]]');
select pg_temp.sale('a1', 'owner', 'Bank Transfer', '2025-03-10 08:00+00', '[["Rice a1", 5]]');
select tests.remember('s5', pg_temp.sale('a1', 'owner', 'Credit', '2025-03-05 12:00+00', '[["Oil", 1]]',
                                         'Mary', '0801'));
insert into public.credit_payments (business_id, branch_id, sale_id, amount, created_at)
values (tests.id('biz_a'), tests.id('a1'), tests.id('s5'), 50, '2025-03-06 12:00+00');
select pg_temp.sale('a1', 'owner', 'Cash', '2025-02-20 12:00+00', '[["Rice a1", 10]]');
select pg_temp.sale('a1', 'owner', 'Cash', '2024-12-31 20:00+00', '[["Oil", 1]]');
select pg_temp.sale('a2', 'cashier_a2', 'Cash', '2025-03-12 11:00+00', '[["Rice a2", 3]]');
select pg_temp.sale('a2', 'cashier_a2', 'Credit', '2025-03-12 03:00+00', '[["Sugar a2", 1]]', 'John', '0802');
select pg_temp.sale('b1', 'owner_b', 'Cash', '2025-03-12 10:00+00', '[["Rice b1", 999]]');

-- Asks as a fixture user (effects rolled back); the answer text, or 'error=SQLSTATE'.
create function pg_temp.compose(p_user text, p_branch text, p_offset integer, p_question text,
                                p_history jsonb default '[]')
    returns text
    language sql
as $$
    select tests.query_as(tests.id(p_user),
        format('select private.assistant_compose(%L, %L::jsonb, %s, %L::uuid, %L, %L, %L::timestamptz)::text',
               p_question, p_history, p_offset,
               case when p_branch is not null then tests.id(p_branch) end, 'NGN', '₦', '2025-03-12 12:00+00'))
$$;
create function pg_temp.ask(p_user text, p_branch text, p_offset integer, p_question text,
                            p_history jsonb default '[]')
    returns text
    language sql
as $$
    select case when r like 'error=%' then r else r::jsonb ->> 'answer' end
    from pg_temp.compose(p_user, p_branch, p_offset, p_question, p_history) r
$$;

-- Money as the dashboard writes it ---------------------------------------------------------------------
select results_eq(
    $$select private.assistant_money(v, '₦') from unnest(array[1234567, 1234.5, -50, 0, 2.999, 0.5]::float8[]) v$$,
    $$values ('₦1,234,567'), ('₦1,234.50'), ('-₦50'), ('₦0'), ('₦3.00'), ('₦0.50')$$,
    'money is grouped, signed before the currency and shows cents only when there are any');

-- Questions and their exact figures (owner, Main Branch, UTC) -------------------------------------------
select is(pg_temp.ask('owner', 'a1', 0, 'How much did I sell today?'),
          'Sales today (2025-03-12) at Main Branch: ₦200 from 2 sales (4 items sold). Profit ₦68, average sale ₦100.',
          'sales today');
select is(pg_temp.ask('owner', 'a1', 0, 'What were sales yesterday?'),
          'Sales yesterday (2025-03-11) at Main Branch: ₦300 from 1 sale (2 items sold). Profit ₦100, average sale ₦300.',
          'sales yesterday');
select is(pg_temp.ask('owner', 'a1', 0, 'Revenue this week'),
          'Sales this week (2025-03-10 to 2025-03-16) at Main Branch: ₦550 from 4 sales (11 items sold). Profit ₦188, average sale ₦137.50.',
          'sales this week, Monday first');
select is(pg_temp.ask('owner', 'a1', 0, 'sales last week'),
          'Sales last week (2025-03-03 to 2025-03-09) at Main Branch: ₦150 from 1 sale (1 item sold). Profit ₦50, average sale ₦150.',
          'sales last week');
select is(pg_temp.ask('owner', 'a1', 0, 'How much did we make last month?'),
          'Sales last month (2025-02-01 to 2025-02-28) at Main Branch: ₦100 from 1 sale (10 items sold). Profit ₦40, average sale ₦100.',
          'sales last month');
select is(pg_temp.ask('owner', 'a1', 0, 'Total sales this year'),
          'Sales this year (2025) at Main Branch: ₦820 from 7 sales (24 items sold). Profit ₦280, average sale ₦117.14.',
          'sales this year, net of the fixture''s return');
select is(pg_temp.ask('owner', 'a1', 0, 'sales last year'),
          'Sales last year (2024) at Main Branch: ₦150 from 1 sale (1 item sold). Profit ₦50, average sale ₦150.',
          'sales last year');
select is(pg_temp.ask('owner', 'a1', 0, 'How many sales did we have today?'),
          '2 sales today (2025-03-12) at Main Branch, worth ₦200 (4 items sold).',
          'number of sales');
select is(pg_temp.ask('owner', 'a1', 0, 'What is the average sale this week?'),
          'The average sale this week (2025-03-10 to 2025-03-16) at Main Branch was ₦137.50, over 4 sales worth ₦550.',
          'average sale');
select is(pg_temp.ask('owner', 'a1', 0, 'What is my profit this month?'),
          'Profit this month (2025-03-01 to 2025-03-31) at Main Branch: ₦238 on sales of ₦700 (cost of goods ₦462, margin 34.0%). Expenses ₦70, so profit after expenses is ₦168.',
          'profit with and after expenses');
select is(pg_temp.ask('owner', 'a1', 0, 'What were my expenses this month?'),
          E'Expenses this month (2025-03-01 to 2025-03-31) at Main Branch: ₦70 in 2 entries. Largest:\n- Rent a1: ₦50\n- Electricity: ₦20\nProfit after expenses: ₦168 (profit on sales ₦238).',
          'expenses of the month, largest first');
select is(pg_temp.ask('owner', 'a1', 0, 'What are my best sellers this month?'),
          E'Best sellers by revenue this month (2025-03-01 to 2025-03-31) at Main Branch:\n1. Oil: ₦600 (4 units)\n2. Rice a1: ₦70 (7 units)\n3. Beans: ₦30 (1 unit)',
          'best sellers by revenue');
select is(pg_temp.ask('owner', 'a1', 0, 'Which products sold the most units this month?'),
          E'Best sellers by units sold this month (2025-03-01 to 2025-03-31) at Main Branch:\n1. Rice a1: 7 units (₦70)\n2. Oil: 4 units (₦600)\n3. Beans: 1 unit (₦30)',
          'best sellers by units');
select is(pg_temp.ask('owner', 'a1', 0, 'What are my worst selling products?'),
          E'Slowest sellers by revenue in the last 30 days (2025-02-11 to 2025-03-12) at Main Branch:\n1. Beans: ₦30 (1 unit)\n2. Rice a1: ₦170 (17 units)\n3. Oil: ₦600 (4 units)',
          'worst sellers over the last 30 days by default');
select is(pg_temp.ask('owner', 'a2', 0, 'least sold products this month'),
          E'Slowest sellers by revenue this month (2025-03-01 to 2025-03-31) at Second:\n1. Sugar a2: ₦8 (1 unit)\n2. Rice a2: ₦30 (3 units)',
          'worst sellers of another branch');
select is(pg_temp.ask('owner', 'a1', 0, 'Which products have at most 5 units left?'),
          E'Stock alerts at Main Branch:\nOut of stock (1): Salt.\nRunning low (5 or fewer left): Beans 4 left.',
          'low and out of stock');
select is(pg_temp.ask('owner', 'a1', 0, 'Which products have fewer than 3 units?'),
          E'Stock alerts at Main Branch:\nOut of stock (1): Salt.',
          'a threshold named in the question');
select is(pg_temp.ask('owner', 'a1', 0, 'What is my stock worth?'),
          'Stock at Main Branch is worth ₦5,680 at cost (₦8,620 at selling prices), 154 units across 4 products.',
          'stock value at cost');
select is(pg_temp.ask('owner', 'a1', 0, 'Who owes me money?'),
          E'Customers owe ₦125 at Main Branch on 2 unpaid credit sales (2 customers). Largest debtors:\n- Mary (0801): ₦100 on 1 credit sale\n- Customer a1 (+234 801 000 a1): ₦25 on 1 credit sale',
          'debts and the largest debtors');
select is(pg_temp.ask('owner', 'a1', 0, 'How much was repaid this month?'),
          'Repayments this month (2025-03-01 to 2025-03-31) at Main Branch: ₦50 in 1 payment. Still owed: ₦125.',
          'repayments');
select is(pg_temp.ask('owner', 'a1', 0, 'How did customers pay today?'),
          E'Payment methods today (2025-03-12) at Main Branch:\n- Cash: ₦170 (1 sale, 85.0%)\n- Card / POS: ₦30 (1 sale, 15.0%)',
          'payment-method split');
select is(pg_temp.ask('owner', 'a1', 0, 'Sales per staff member this week'),
          E'Sales by staff member this week (2025-03-10 to 2025-03-16) at Main Branch:\n- Owner: ₦350 from 2 sales\n- Cyn: ₦200 from 2 sales',
          'sales per staff member');
select is(pg_temp.ask('owner', 'a1', 0, 'When are my busiest hours this week?'),
          E'Busiest hours this week (2025-03-10 to 2025-03-16) at Main Branch (by number of sales):\n- 22:00-23:00: 1 sale, ₦300\n- 09:00-10:00: 1 sale, ₦170\n- 08:00-09:00: 1 sale, ₦50\nBusiest days: Wednesday (2 sales), Tuesday (1 sale), Monday (1 sale). Quietest day: Monday (1 sale).',
          'busiest hours and days');

-- Two time zones: the same question, a different local day -------------------------------------------------
select is(pg_temp.ask('owner', 'a1', 180, 'How much did I sell today?'),
          'Sales today (2025-03-12) at Main Branch: ₦500 from 3 sales (6 items sold). Profit ₦168, average sale ₦166.67.',
          'UTC+3: the sale at 22:30 UTC the day before is today');
select is(pg_temp.ask('owner', 'a2', -300, 'How much did I sell today?'),
          'Sales today (2025-03-12) at Second: ₦30 from 1 sale (3 items sold). Profit ₦12, average sale ₦30.',
          'UTC-5: the sale at 03:00 UTC is yesterday');
select is(pg_temp.ask('owner', 'a2', 0, 'How much did I sell today?'),
          'Sales today (2025-03-12) at Second: ₦38 from 2 sales (4 items sold). Profit ₦15, average sale ₦19.',
          'the same question in UTC');
select is(pg_temp.ask('owner', 'a1', 180, 'When are my busiest hours this week?') like E'%\n- 01:00-02:00: 1 sale, ₦300%',
          true, 'busiest hours are local hours');

-- Scope: all branches, cashiers, other businesses ------------------------------------------------------------
select is(pg_temp.ask('owner', 'a1', 0, 'How much did I sell today across all branches?'),
          'Sales today (2025-03-12) across all branches: ₦238 from 4 sales (8 items sold). Profit ₦83, average sale ₦59.50.',
          'the owner asks for the whole business, which leaves the other business out');
select is(pg_temp.ask('owner', null, 0, 'Who owes me money?'),
          E'Customers owe ₦158 across all branches on 4 unpaid credit sales (4 customers). Largest debtors:\n- Mary (0801): ₦100 on 1 credit sale\n- Customer a1 (+234 801 000 a1): ₦25 on 1 credit sale\n- Customer a2 (+234 801 000 a2): ₦25 on 1 credit sale\n- John (0802): ₦8 on 1 credit sale',
          'without a branch the owner gets every branch');
select is(pg_temp.ask('cashier', 'a1', 0, 'How much did I sell today?'),
          'Sales today (2025-03-12) by you at Main Branch: ₦200 from 2 sales (4 items sold). Average sale ₦100.',
          'a cashier gets their own sales at their branch');
select is(pg_temp.ask('cashier', 'a1', 0, 'How much did we sell today in all branches?'),
          'Sales today (2025-03-12) at Main Branch: ₦200 from 2 sales (4 items sold). Average sale ₦100.',
          'a cashier asking for every branch still gets only their own');
select is(pg_temp.ask('cashier_a2', null, 0, 'Which products have fewer than 6 units?'),
          E'Stock alerts at Second:\nRunning low (5 or fewer left): Sugar a2 2 left.',
          'a cashier without a branch in the request gets their branch');
select is(pg_temp.ask('cashier_a2', 'a1', 0, 'How much did I sell today?'), 'error=PT403',
          'a branch the caller does not work in is refused');
select is(pg_temp.ask('owner', 'b1', 0, 'How much did I sell today?'), 'error=PT403',
          'another business''s branch is refused');
select is(pg_temp.ask('owner_b', null, 0, 'How much did I sell today?'),
          'Sales today (2025-03-12) across all branches: ₦9,990 from 1 sale (999 items sold). Profit ₦3,996, average sale ₦9,990.',
          'the other business sees only its own');
select is(pg_temp.ask('outsider', null, 0, 'How much did I sell today?'), 'error=PT403',
          'an account without a business is refused');

-- Conversation ---------------------------------------------------------------------------------------------
select is(pg_temp.ask('owner', 'a1', 0, 'And yesterday?',
                      '[{"role": "user", "content": "How much did I sell today?"}, {"role": "assistant", "content": "…"}]'),
          'Sales yesterday (2025-03-11) at Main Branch: ₦300 from 1 sale (2 items sold). Profit ₦100, average sale ₦300.',
          'a follow-up takes the topic of the previous question');
select is(pg_temp.ask('owner', 'a1', 0, 'What about the profit?',
                      '[{"role": "user", "content": "How much did we make last month?"}]')
          like 'Profit last month (2025-02-01 to 2025-02-28) at Main Branch: ₦40 %', true,
          'a follow-up keeps the period of the previous question');
select is(pg_temp.ask('owner', 'a1', 0, 'What is the meaning of life?'),
          E'I did not understand that question, so here is a summary. Today at Main Branch: sales ₦200 from 2 sales, profit ₦68.\nYou can ask, for example:\n- How much did I sell today?\n- What is my profit this month?\n- Which products are running low?\n- Who owes me money?\n- What are my best sellers this week?\n- What were my expenses last month?\n- When are my busiest hours?',
          'an unknown question gets a summary of today and examples');

-- Facts and the language model's request -----------------------------------------------------------------------
select is((select (r::jsonb -> 'facts' -> 'figures' ->> 'profit_after_expenses')::numeric
           from pg_temp.compose('owner', 'a1', 0, 'profit this month') r),
          168::numeric, 'the facts carry the figures of the answer');
select ok((select m -> 0 ->> 'role' = 'system' and m -> 0 ->> 'content' like '%"revenue": 700%'
                  and m -> 1 ->> 'content' = 'How much did we make last month?'
                  and m -> -1 = '{"role": "user", "content": "profit this month"}'
           from (select r::jsonb -> 'messages' as m
                 from pg_temp.compose('owner', 'a1', 0, 'profit this month',
                                      '[{"role": "user", "content": "How much did we make last month?"}]') r) x),
          'the model gets the facts, the conversation and the question');

-- The entry point -----------------------------------------------------------------------------------------------
select is(tests.query_as(tests.id('owner'),
              format($$select public.assistant_answer('How much did I sell today?', '[]', 0, %L, 'NGN', '₦') ->> 'topic'$$,
                     tests.id('a1'))),
          'sales', 'assistant_answer answers a signed-in user');
select results_eq(
    format($$select tests.query_as(%L, q) from unnest(array[
        $q$select public.assistant_answer('  ', '[]', 0, null, '', '')$q$,
        $q$select public.assistant_answer(repeat('x', 2001), '[]', 0, null, '', '')$q$,
        $q$select public.assistant_answer('hi', (select jsonb_agg(jsonb_build_object('role', 'user', 'content', 'x')) from generate_series(1, 9)), 0, null, '', '')$q$,
        $q$select public.assistant_answer('hi', '[{"role": "system", "content": "x"}]', 0, null, '', '')$q$,
        $q$select public.assistant_answer('hi', '[]', 841, null, '', '')$q$,
        $q$select public.assistant_answer('hi', '[]', 0, null, repeat('x', 17), '')$q$]) q$$, tests.id('owner')),
    $$values ('error=PT400'), ('error=PT400'), ('error=PT400'), ('error=PT400'), ('error=PT400'), ('error=PT400')$$,
    'bad requests are refused with status 400');
select is(tests.query_as(tests.id('owner'),
              $$select count(*) from generate_series(1, 20) g, lateral public.assistant_answer('sales today ' || g, '[]', 0, null, '', '') a$$),
          '20', 'twenty questions a minute are answered');
select is(tests.query_as(tests.id('owner'),
              $$select count(*) from generate_series(1, 21) g, lateral public.assistant_answer('sales today ' || g, '[]', 0, null, '', '') a$$),
          'error=PT429', 'the twenty-first question within a minute is refused with status 429');
select is(tests.query_as(tests.id('owner'), 'select count(*) from private.assistant_usage'), 'error=42501',
          'the question counter is out of the users'' reach');

select * from finish();
rollback;
