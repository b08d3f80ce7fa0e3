-- The assistant's knowledge: the figures a shop owner asks about, and the composer that turns a
-- plain-language question into an answer with those figures.
--
-- Everything here runs with the caller's rights (security invoker): row security decides which
-- sales, products, debts and expenses a question can see, exactly as for the caller's own REST
-- reads, so a cashier's answers cover their branch and nobody sees another business. The one
-- exception is the per-user question counter (private.assistant_take_turn), which must write a
-- row the caller cannot touch.
--
-- public.assistant_answer is the entry point of the `business-ai-assistant` server function
-- (both deployments call it with the caller's token). It answers
--   {"answer": text, "topic": text, "facts": {...}, "messages": [...]}
-- where `facts` are the figures the answer was made from and `messages` is a ready chat request
-- for an optional language model that may only rephrase those facts.
--
-- Periods are days, weeks (Monday first), months and years of the caller's local calendar: the
-- request carries the time zone's offset from UTC in minutes (east positive).
--
-- Reads are index range scans on (business_id, created_at, id). Sale lines are found through
-- their own created_at, which checkout_sale sets to the sale's time plus one microsecond per
-- line: a line range one hour wider than the sales' range narrows the scan, and the join on
-- sale_id decides which lines count.
--
-- Written to be applied again without error (create or replace, if not exists, revoke-then-grant).

-- Questions per user: bookkeeping of the rate limit ------------------------------------------------
create table if not exists private.assistant_usage (
    user_id uuid primary key references auth.users (id) on delete cascade,
    window_start timestamptz not null default now(),
    questions integer not null default 0
);
comment on table private.assistant_usage is
    'Questions each user asked the assistant in the current one-minute window (rate limit).';
alter table private.assistant_usage enable row level security;
revoke all on table private.assistant_usage from public;
do $$
begin
    if exists (select 1 from pg_roles where rolname = 'anon') then
        execute 'revoke all on table private.assistant_usage from anon, authenticated';
    end if;
end
$$;

-- Open debts are read for every question about credit; this keeps that read to the credit sales.
create index if not exists sales_business_credit_idx
    on public.sales (business_id, branch_id)
    where lower(btrim(payment_method)) = 'credit';

-- Texts ------------------------------------------------------------------------------------------

-- Money as the dashboard shows it: the currency symbol, a minus sign when negative, the whole
-- part grouped by threes with ",", and two decimals only when the value has a fractional part.
-- Figures reach it rounded to cents, so sums of prices carry no binary noise.
create or replace function private.assistant_money(p_value double precision, p_symbol text)
    returns text
    language sql stable parallel safe
    set search_path = ''
as $$
    select coalesce(p_symbol, '')
           || case when v.amount < 0 then '-' else '' end
           || case when v.exact % 1 <> 0
                   then pg_catalog.to_char(abs(v.amount), 'FM999,999,999,999,999,990.00')
                   else pg_catalog.to_char(abs(v.amount), 'FM999,999,999,999,999,990') end
    from (select coalesce(p_value, 0)::numeric as exact,
                 round(coalesce(p_value, 0)::numeric, 2) as amount) v
$$;

create or replace function private.assistant_count(p_value numeric) returns text
    language sql stable parallel safe
    set search_path = ''
as $$
    select pg_catalog.to_char(coalesce(p_value, 0), 'FM999,999,999,999,990')
$$;

-- "3 sales", "1 sale".
create or replace function private.assistant_plural(p_value numeric, p_one text, p_many text)
    returns text
    language sql stable parallel safe
    set search_path = ''
as $$
    select private.assistant_count(p_value) || ' ' || case when p_value = 1 then p_one else p_many end
$$;

-- Periods ----------------------------------------------------------------------------------------

-- The bounds [from_at, to_at) of a named period in the caller's local calendar, and the words
-- that name it in an answer ("today (2025-03-12)", "this week (2025-03-10 to 2025-03-16)").
create or replace function private.assistant_period(p_kind text, p_now timestamptz, p_offset integer)
    returns table (kind text, label text, from_at timestamptz, to_at timestamptz)
    language plpgsql stable
    set search_path = ''
as $$
declare
    v_shift interval := make_interval(mins => p_offset);
    v_local timestamp := (p_now at time zone 'UTC') + v_shift;
    v_today timestamp := date_trunc('day', v_local);
    v_from timestamp;
    v_to timestamp;
    v_words text;
begin
    kind := p_kind;
    case p_kind
        when 'today' then
            v_from := v_today; v_to := v_today + interval '1 day'; v_words := 'today';
        when 'yesterday' then
            v_from := v_today - interval '1 day'; v_to := v_today; v_words := 'yesterday';
        when 'this_week' then
            v_from := date_trunc('week', v_local); v_to := v_from + interval '7 days'; v_words := 'this week';
        when 'last_week' then
            v_to := date_trunc('week', v_local); v_from := v_to - interval '7 days'; v_words := 'last week';
        when 'this_month' then
            v_from := date_trunc('month', v_local); v_to := v_from + interval '1 month'; v_words := 'this month';
        when 'last_month' then
            v_to := date_trunc('month', v_local); v_from := v_to - interval '1 month'; v_words := 'last month';
        when 'this_year' then
            v_from := date_trunc('year', v_local); v_to := v_from + interval '1 year'; v_words := 'this year';
        when 'last_year' then
            v_to := date_trunc('year', v_local); v_from := v_to - interval '1 year'; v_words := 'last year';
        when 'last_7_days' then
            v_to := v_today + interval '1 day'; v_from := v_to - interval '7 days';
            v_words := 'in the last 7 days';
        when 'last_30_days' then
            v_to := v_today + interval '1 day'; v_from := v_to - interval '30 days';
            v_words := 'in the last 30 days';
        else
            kind := 'all_time';
            label := 'over all time';
            from_at := '-infinity';
            to_at := 'infinity';
            return next;
            return;
    end case;
    if p_kind in ('today', 'yesterday') then
        label := v_words || ' (' || to_char(v_from, 'YYYY-MM-DD') || ')';
    elsif p_kind in ('this_year', 'last_year') then
        label := v_words || ' (' || to_char(v_from, 'YYYY') || ')';
    else
        label := v_words || ' (' || to_char(v_from, 'YYYY-MM-DD') || ' to '
                 || to_char(v_to - interval '1 day', 'YYYY-MM-DD') || ')';
    end if;
    from_at := (v_from - v_shift) at time zone 'UTC';
    to_at := (v_to - v_shift) at time zone 'UTC';
    return next;
end
$$;

-- Figures ----------------------------------------------------------------------------------------
-- Each takes the business, the branch (null: every branch the caller may see) and, where it
-- has one, the period. Money is rounded to cents. The queries run through EXECUTE so that they
-- are planned with the actual business, branch and bounds (a branch of null then drops out of
-- the plan, and a year's range may choose another scan than a day's).

-- The sale lines of the sales made in [$3, $4) of business $1 (and branch $2 unless null), as
-- SQL text for the figures below. A line is written a few microseconds after its sale: lines
-- more than an hour inside the period certainly belong to it and are read by index range alone;
-- only the lines within an hour after either bound are checked against their sale's time.
create or replace function private.assistant_lines_sql() returns text
    language sql immutable parallel safe
    set search_path = ''
as $$
    select $q$
        select i.sale_id, i.product_id, i.product_name, i.quantity, i.unit_price, i.unit_cost
        from public.sale_items i
        where i.business_id = $1
          and ($2 is null or i.branch_id = $2)
          and i.created_at >= $3 + interval '1 hour' and i.created_at < $4
        union all
        select i.sale_id, i.product_id, i.product_name, i.quantity, i.unit_price, i.unit_cost
        from public.sale_items i
        join public.sales s on s.id = i.sale_id
        where i.business_id = $1
          and ($2 is null or i.branch_id = $2)
          and ((i.created_at >= $3 and i.created_at < least($3 + interval '1 hour', $4))
               or (i.created_at >= $4 and i.created_at < $4 + interval '1 hour'))
          and s.created_at >= $3 and s.created_at < $4
    $q$
$$;

-- Sales, revenue, cost of goods, profit, units and the average sale.
create or replace function private.assistant_sales_figures(p_business uuid, p_branch uuid,
                                                           p_from timestamptz, p_to timestamptz)
    returns jsonb
    language plpgsql stable security invoker
    set search_path = ''
as $$
declare
    v_result jsonb;
begin
    execute format($q$
        select jsonb_build_object(
            'sales', c.n,
            'revenue', round(coalesce(l.revenue, 0)::numeric, 2),
            'cost', round(coalesce(l.cost, 0)::numeric, 2),
            'profit', round((coalesce(l.revenue, 0) - coalesce(l.cost, 0))::numeric, 2),
            'units', coalesce(l.units, 0),
            'average_sale', case when c.n > 0 then round((coalesce(l.revenue, 0) / c.n)::numeric, 2) else 0 end)
        from (select count(*) as n
              from public.sales s
              where s.business_id = $1
                and ($2 is null or s.branch_id = $2)
                and s.created_at >= $3 and s.created_at < $4) c,
             (select sum(i.unit_price * i.quantity) as revenue,
                     sum(i.unit_cost * i.quantity) as cost,
                     sum(i.quantity) as units
              from (%s) i) l
    $q$, private.assistant_lines_sql()) into v_result using p_business, p_branch, p_from, p_to;
    return v_result;
end
$$;

-- Products sold in the period, ranked both ways by revenue and by units; also the products in
-- stock that did not sell at all.
create or replace function private.assistant_product_ranking(p_business uuid, p_branch uuid,
                                                             p_from timestamptz, p_to timestamptz,
                                                             p_limit integer)
    returns jsonb
    language plpgsql stable security invoker
    set search_path = ''
as $$
declare
    v_result jsonb;
begin
    execute format($q$
        with p as (
            select i.product_id,
                   max(i.product_name) as name,
                   sum(i.unit_price * i.quantity) as revenue,
                   sum(i.quantity) as units,
                   sum((i.unit_price - i.unit_cost) * i.quantity) as profit
            from (%s) i
            group by i.product_id, case when i.product_id is null then i.product_name end
        ), item as (
            select p.*, jsonb_build_object('product', p.name, 'revenue', round(p.revenue::numeric, 2),
                                           'units', p.units, 'profit', round(p.profit::numeric, 2)) as j
            from p
        ), unsold as (
            select pr.name
            from public.products pr
            where pr.business_id = $1
              and ($2 is null or pr.branch_id = $2)
              and pr.quantity > 0
              and not exists (select 1 from p where p.product_id = pr.id)
        )
        select jsonb_build_object(
            'products_sold', (select count(*) from p),
            'best_by_revenue', coalesce((select jsonb_agg(x.j order by x.revenue desc, x.units desc, x.name)
                                         from (select * from item order by revenue desc, units desc, name limit $5) x), '[]'),
            'best_by_units', coalesce((select jsonb_agg(x.j order by x.units desc, x.revenue desc, x.name)
                                       from (select * from item order by units desc, revenue desc, name limit $5) x), '[]'),
            'worst_by_revenue', coalesce((select jsonb_agg(x.j order by x.revenue, x.units, x.name)
                                          from (select * from item order by revenue, units, name limit $5) x), '[]'),
            'worst_by_units', coalesce((select jsonb_agg(x.j order by x.units, x.revenue, x.name)
                                        from (select * from item order by units, revenue, name limit $5) x), '[]'),
            'unsold_in_stock', (select count(*) from unsold),
            'unsold_examples', coalesce((select jsonb_agg(u.name order by u.name)
                                         from (select name from unsold order by name limit $5) u), '[]'))
    $q$, private.assistant_lines_sql()) into v_result using p_business, p_branch, p_from, p_to, p_limit;
    return v_result;
end
$$;

-- Stock on hand: value at cost and at selling price, and what is out or running low.
create or replace function private.assistant_stock(p_business uuid, p_branch uuid, p_threshold integer,
                                                   p_limit integer)
    returns jsonb
    language plpgsql stable security invoker
    set search_path = ''
as $$
declare
    v_result jsonb;
begin
    execute $q$
        with p as (
            select pr.name, pr.quantity, pr.cost_price, pr.selling_price
            from public.products pr
            where pr.business_id = $1
              and ($2 is null or pr.branch_id = $2)
        )
        select jsonb_build_object(
            'products', (select count(*) from p),
            'units', (select coalesce(sum(greatest(p.quantity, 0)), 0) from p),
            'value_at_cost', (select round(coalesce(sum(greatest(p.quantity, 0) * p.cost_price), 0)::numeric, 2) from p),
            'value_at_selling_price',
                (select round(coalesce(sum(greatest(p.quantity, 0) * p.selling_price), 0)::numeric, 2) from p),
            'low_stock_threshold', $3,
            'out_of_stock', (select count(*) from p where p.quantity <= 0),
            'out_of_stock_products', coalesce((select jsonb_agg(x.name order by x.name)
                                               from (select name from p where quantity <= 0
                                                     order by name limit $4) x), '[]'),
            'low_stock', (select count(*) from p where p.quantity > 0 and p.quantity <= $3),
            'low_stock_products',
                coalesce((select jsonb_agg(jsonb_build_object('product', x.name, 'quantity', x.quantity)
                                           order by x.quantity, x.name)
                          from (select name, quantity from p where quantity > 0 and quantity <= $3
                                order by quantity, name limit $4) x), '[]'))
    $q$ into v_result using p_business, p_branch, p_threshold, p_limit;
    return v_result;
end
$$;

-- Open credit: every credit sale whose lines come to more than what was paid back (by more than
-- half a cent), grouped by the customer who owes it.
create or replace function private.assistant_debts(p_business uuid, p_branch uuid, p_limit integer)
    returns jsonb
    language plpgsql stable security invoker
    set search_path = ''
as $$
declare
    v_result jsonb;
begin
    execute $q$
        with cs as (
            select s.id, s.customer_id,
                   coalesce(nullif(btrim(s.credit_customer_name), ''), nullif(btrim(s.customer_name), ''),
                            'Unnamed customer') as name,
                   coalesce(nullif(btrim(s.credit_customer_phone), ''), nullif(btrim(s.customer_phone), ''), '') as phone
            from public.sales s
            where s.business_id = $1
              and ($2 is null or s.branch_id = $2)
              and lower(btrim(s.payment_method)) = 'credit'
        ), tot as (
            select i.sale_id, sum(i.unit_price * i.quantity) as total
            from public.sale_items i
            join cs on cs.id = i.sale_id
            where i.business_id = $1
            group by i.sale_id
        ), paid as (
            select c.sale_id, sum(c.amount) as paid
            from public.credit_payments c
            join cs on cs.id = c.sale_id
            where c.business_id = $1
            group by c.sale_id
        ), open as (
            select cs.*, coalesce(tot.total, 0) - coalesce(paid.paid, 0) as balance,
                   coalesce(cs.customer_id::text,
                            nullif(private.customer_key(cs.phone), ''),
                            'name:' || lower(cs.name)) as debtor
            from cs
            left join tot on tot.sale_id = cs.id
            left join paid on paid.sale_id = cs.id
            where coalesce(tot.total, 0) - coalesce(paid.paid, 0) > 0.005
        ), debtors as (
            select o.debtor, min(o.name) as name, max(o.phone) as phone, sum(o.balance) as owed,
                   count(*) as sales
            from open o
            group by o.debtor
        )
        select jsonb_build_object(
            'outstanding', (select round(coalesce(sum(o.balance), 0)::numeric, 2) from open o),
            'open_credit_sales', (select count(*) from open),
            'debtors', (select count(*) from debtors),
            'largest_debtors',
                coalesce((select jsonb_agg(jsonb_build_object('customer', d.name, 'phone', d.phone,
                                                              'owed', round(d.owed::numeric, 2), 'sales', d.sales)
                                           order by d.owed desc, d.name)
                          from (select * from debtors order by owed desc, name limit $3) d), '[]'))
    $q$ into v_result using p_business, p_branch, p_limit;
    return v_result;
end
$$;

-- Repayments of credit sales received in the period.
create or replace function private.assistant_repayments(p_business uuid, p_branch uuid,
                                                        p_from timestamptz, p_to timestamptz)
    returns jsonb
    language plpgsql stable security invoker
    set search_path = ''
as $$
declare
    v_result jsonb;
begin
    execute $q$
        select jsonb_build_object('amount', round(coalesce(sum(c.amount), 0)::numeric, 2),
                                  'payments', count(*))
        from public.credit_payments c
        where c.business_id = $1
          and ($2 is null or c.branch_id = $2)
          and c.created_at >= $3 and c.created_at < $4
    $q$ into v_result using p_business, p_branch, p_from, p_to;
    return v_result;
end
$$;

-- Expenses recorded in the period, with the largest by title.
create or replace function private.assistant_expenses(p_business uuid, p_branch uuid,
                                                      p_from timestamptz, p_to timestamptz,
                                                      p_limit integer)
    returns jsonb
    language plpgsql stable security invoker
    set search_path = ''
as $$
declare
    v_result jsonb;
begin
    execute $q$
        with e as (
            select coalesce(nullif(btrim(x.title), ''), 'Untitled') as title, x.amount
            from public.expenses x
            where x.business_id = $1
              and ($2 is null or x.branch_id = $2)
              and x.created_at >= $3 and x.created_at < $4
        ), t as (
            select min(e.title) as title, sum(e.amount) as amount, count(*) as entries
            from e group by lower(e.title)
        )
        select jsonb_build_object(
            'total', (select round(coalesce(sum(e.amount), 0)::numeric, 2) from e),
            'entries', (select count(*) from e),
            'largest', coalesce((select jsonb_agg(jsonb_build_object('title', x.title,
                                                                    'amount', round(x.amount::numeric, 2),
                                                                    'entries', x.entries)
                                                  order by x.amount desc, x.title)
                                 from (select * from t order by amount desc, title limit $5) x), '[]'))
    $q$ into v_result using p_business, p_branch, p_from, p_to, p_limit;
    return v_result;
end
$$;

-- Per-sale totals in the period with the sale's method, cashier and local hour and weekday;
-- shared by the payment split, the staff figures and the busiest times.
create or replace function private.assistant_sale_totals(p_business uuid, p_branch uuid,
                                                         p_from timestamptz, p_to timestamptz,
                                                         p_offset integer)
    returns table (sale_id uuid, method text, cashier_key text, cashier text, local_hour integer,
                   local_weekday integer, total double precision)
    language plpgsql stable security invoker
    set search_path = ''
as $$
begin
    return query execute format($q$
        select s.id,
               case lower(btrim(coalesce(s.payment_method, '')))
                   when '' then 'Cash'
                   when 'cash' then 'Cash'
                   when 'bank transfer' then 'Bank Transfer'
                   when 'card / pos' then 'Card / POS'
                   when 'credit' then 'Credit'
                   else btrim(s.payment_method) end,
               coalesce(s.cashier_id::text, 'name:' || lower(btrim(s.cashier_name))),
               coalesce(nullif(btrim(s.cashier_name), ''), 'Unknown'),
               extract(hour from (s.created_at at time zone 'UTC') + make_interval(mins => $5))::integer,
               extract(isodow from (s.created_at at time zone 'UTC') + make_interval(mins => $5))::integer,
               coalesce(i.total, 0)
        from public.sales s
        left join (select l.sale_id, sum(l.unit_price * l.quantity) as total
                   from (%s) l group by l.sale_id) i on i.sale_id = s.id
        where s.business_id = $1
          and ($2 is null or s.branch_id = $2)
          and s.created_at >= $3 and s.created_at < $4
    $q$, private.assistant_lines_sql()) using p_business, p_branch, p_from, p_to, p_offset;
end
$$;

create or replace function private.assistant_payment_split(p_business uuid, p_branch uuid,
                                                           p_from timestamptz, p_to timestamptz)
    returns jsonb
    language sql stable security invoker
    set search_path = ''
as $$
    select coalesce(jsonb_agg(jsonb_build_object('method', x.method, 'sales', x.sales,
                                                 'revenue', round(x.revenue::numeric, 2))
                              order by x.revenue desc, x.sales desc, x.method), '[]')
    from (select t.method, count(*) as sales, sum(t.total) as revenue
          from private.assistant_sale_totals(p_business, p_branch, p_from, p_to, 0) t
          group by t.method) x
$$;

create or replace function private.assistant_staff(p_business uuid, p_branch uuid,
                                                   p_from timestamptz, p_to timestamptz)
    returns jsonb
    language sql stable security invoker
    set search_path = ''
as $$
    select coalesce(jsonb_agg(jsonb_build_object('staff', x.cashier, 'sales', x.sales,
                                                 'revenue', round(x.revenue::numeric, 2))
                              order by x.revenue desc, x.sales desc, x.cashier), '[]')
    from (select min(t.cashier) as cashier, count(*) as sales, sum(t.total) as revenue
          from private.assistant_sale_totals(p_business, p_branch, p_from, p_to, 0) t
          group by t.cashier_key) x
$$;

-- Sales by local hour of the day and by weekday, busiest first.
create or replace function private.assistant_busiest(p_business uuid, p_branch uuid,
                                                     p_from timestamptz, p_to timestamptz,
                                                     p_offset integer)
    returns jsonb
    language sql stable security invoker
    set search_path = ''
as $$
    with t as (
        select * from private.assistant_sale_totals(p_business, p_branch, p_from, p_to, p_offset)
    )
    select jsonb_build_object(
        'hours', coalesce((select jsonb_agg(jsonb_build_object('hour', h.local_hour, 'sales', h.sales,
                                                              'revenue', round(h.revenue::numeric, 2))
                                           order by h.sales desc, h.revenue desc, h.local_hour)
                          from (select local_hour, count(*) as sales, sum(total) as revenue
                                from t group by local_hour) h), '[]'),
        'days', coalesce((select jsonb_agg(jsonb_build_object(
                                              'day', (array['Monday', 'Tuesday', 'Wednesday', 'Thursday',
                                                            'Friday', 'Saturday', 'Sunday'])[d.local_weekday],
                                              'sales', d.sales, 'revenue', round(d.revenue::numeric, 2))
                                          order by d.sales desc, d.revenue desc, d.local_weekday)
                         from (select local_weekday, count(*) as sales, sum(total) as revenue
                               from t group by local_weekday) d), '[]'))
$$;

-- Who is asking, about which business and branch ------------------------------------------------

-- The business of the question (the one the caller owns, else the one they work in), the branch
-- the figures are limited to (null: every branch the caller may see), and how to name that.
-- A branch the caller does not work in is refused rather than answered with zeros.
create or replace function private.assistant_scope(p_branch_id uuid, p_all_branches boolean)
    returns table (business_id uuid, branch_id uuid, scope_label text, business_name text,
                   currency_symbol text, is_owner boolean)
    language plpgsql stable security invoker
    set search_path = ''
as $$
declare
    v_owned uuid := private.owned_business_id();
    v_branch_business uuid;
    v_branch_name text;
begin
    if p_branch_id is not null then
        select br.business_id, br.name into v_branch_business, v_branch_name
        from public.branches br where br.id = p_branch_id;
        if v_branch_business is null
           or not (v_branch_business is not distinct from v_owned
                   or p_branch_id = any (private.member_branch_ids())) then
            raise exception 'You do not have access to that branch.' using errcode = 'PT403';
        end if;
        business_id := v_branch_business;
    else
        business_id := coalesce(v_owned,
                                (select m.business_id from public.business_members m
                                 where m.user_id = (select auth.uid()) and m.active
                                 order by m.created_at, m.id limit 1));
        if business_id is null then
            raise exception 'Your account has no business to ask about.' using errcode = 'PT403';
        end if;
    end if;
    is_owner := business_id = v_owned;
    select b.name, coalesce(nullif(btrim(b.currency_symbol), ''), nullif(btrim(b.currency_code) || ' ', ' '))
    into business_name, currency_symbol
    from public.businesses b where b.id = business_id;

    if p_branch_id is not null and not p_all_branches then
        branch_id := p_branch_id;
        scope_label := v_branch_name;
    elsif is_owner then
        branch_id := null;
        scope_label := 'all branches';
    else
        branch_id := null;
        scope_label := coalesce((select string_agg(br.name, ', ' order by br.name)
                                 from public.branches br
                                 where br.business_id = assistant_scope.business_id
                                   and br.id = any (private.member_branch_ids())),
                                'your branch');
    end if;
    return next;
end
$$;

-- The composer -------------------------------------------------------------------------------------

-- What a question asks about: the topic, and the period, scope and limits it names. Matching is
-- on lower-case words with punctuation removed; the first topic that matches wins, so the more
-- specific ones come first.
create or replace function private.assistant_read_question(p_question text)
    returns jsonb
    language plpgsql immutable
    set search_path = ''
as $$
declare
    t text := ' ' || btrim(regexp_replace(replace(replace(lower(coalesce(p_question, '')), '''', ''), '’', ''),
                                          '[^[:alnum:]]+', ' ', 'g')) || ' ';
    v_topic text;
    v_period text;
    v_below text;
    v_at_most text;
begin
    -- Topic.
    if t ~ '^ (hi|hello|hey|help|good (morning|afternoon|evening)|what can you (do|answer)|how can you help)( (there|me|you))? $' then
        v_topic := 'help';
    elsif t ~ '\m(repay|repays|repaid|repayment|repayments|paid back|pay back|paying back|debt payments?|credit payments?|collected)\M' then
        v_topic := 'repayments';
    elsif t ~ '\m(owe|owes|owed|owing|debt|debts|debtor|debtors|unpaid|outstanding|credit balance|balances)\M' then
        v_topic := 'debts';
    elsif t ~ '\m(stock|inventory|goods)\M.*\m(value|valued|worth)\M'
          or t ~ '\m(value|worth)\M.*\m(stock|inventory|goods|shelves|shelf)\M'
          or t ~ '\m(how much stock|stock on hand|stock do i have|inventory)\M' then
        v_topic := 'stock_value';
    elsif t ~ '\m(running low|low stock|low on|are low|is low|getting low|almost out|out of stock|sold out|run out|running out|ran out|finished|restock|re stock|reorder|re order|stock levels?|need to buy|order more)\M'
          or t ~ '\m(below|under|fewer than|less than) [0-9]+ (units?|items?|pieces|left|in stock)\M' then
        v_topic := 'low_stock';
    elsif t ~ '\m(staff|employee|employees|cashier|cashiers|team|worker|workers|who sold|salesperson|sales people|per person|by person|each person)\M' then
        v_topic := 'staff';
    elsif t ~ '\m(worst|least|slow|slowest|poor|poorly|bottom|lowest|not selling|doesnt sell|dont sell)\M'
          and t ~ '\m(sell|sells|selling|seller|sellers|sold|product|products|item|items)\M' then
        v_topic := 'worst_sellers';
    elsif t ~ '\m(best|top|most|popular|fastest|highest|bestsellers?|bestselling)\M'
          and t ~ '\m(sell|sells|selling|seller|sellers|sold|product|products|item|items|bestsellers?|bestselling)\M' then
        v_topic := 'best_sellers';
    elsif t ~ '\m(busiest|busy|peak|rush|quietest|quiet|what time|which hour|which hours|what hours|time of day|which day|which days|what day|day of the week|weekday|hours)\M' then
        v_topic := 'busiest';
    elsif t ~ '\m(payment methods?|payment types?|payment split|how (did|do) (customers|people|they) pay|paid (by|with|in)|cash|card|cards|pos|bank transfers?|transfers|mpesa|m pesa|mobile money|credit sales)\M' then
        v_topic := 'payments';
    elsif t ~ '\m(profit|profits|profitable|margin|margins|net income|earnings|gain|gains)\M' then
        v_topic := 'profit';
    elsif t ~ '\m(expense|expenses|spent|spend|spending|costs|bills|outgoings)\M' then
        v_topic := 'expenses';
    elsif t ~ '\m(average|avg|typical|mean|basket)\M' then
        v_topic := 'average';
    elsif t ~ '\m(how many (sales|transactions|receipts|orders|customers)|number of (sales|transactions|receipts|orders)|sales count|transactions|receipts|orders)\M' then
        v_topic := 'count';
    elsif t ~ '\m(summary|overview|report|how (is|was|are|were) (business|things|we|sales|it|the shop|the business)|performance|doing)\M' then
        v_topic := 'overview';
    elsif t ~ '\m(sell|sold|sales|sale|selling|revenue|turnover|takings|income|made|make|earn|earned|money|total)\M' then
        v_topic := 'sales';
    end if;

    -- Period.
    v_period := case
        when t ~ '\m(today|tonight|this morning|this afternoon|this evening|so far today)\M' then 'today'
        when t ~ '\myesterday\M' then 'yesterday'
        when t ~ '\m(last|past|previous) (7|seven) days\M' or t ~ '\mpast week\M' then 'last_7_days'
        when t ~ '\m(last|past|previous) (30|thirty) days\M' or t ~ '\mpast month\M' then 'last_30_days'
        when t ~ '\m(last|previous) week\M' then 'last_week'
        when t ~ '\m(last|previous) month\M' then 'last_month'
        when t ~ '\m(last|previous) year\M' then 'last_year'
        when t ~ '\m(this|current) week\M' or t ~ '\mweek so far\M' then 'this_week'
        when t ~ '\m(this|current) month\M' or t ~ '\mmonth so far\M' then 'this_month'
        when t ~ '\m(this|current) year\M' or t ~ '\m(year so far|ytd)\M' then 'this_year'
        when t ~ '\m(all time|ever|since (we|i) (started|opened)|to date|lifetime|in total)\M' then 'all_time'
        when t ~ '\m(week|weekly)\M' then 'this_week'
        when t ~ '\m(month|monthly)\M' then 'this_month'
        when t ~ '\m(year|yearly|annual)\M' then 'this_year'
        when t ~ '\m(day|daily)\M' then 'today'
    end;

    v_below := substring(t from '\m(?:below|under|less than|fewer than) ([0-9]{1,6})\M');
    v_at_most := substring(t from '\m(?:at most|up to) ([0-9]{1,6})\M');
    return jsonb_build_object(
        'topic', v_topic,
        'period', v_period,
        'all_branches', t ~ '\m(all|every|both|each|across|whole|entire) (my |the |of my |of the )?(branches|branch|shops|shop|stores|store|locations|business|company)\M'
                        or t ~ '\m(business|company) wide\M' or t ~ '\moverall\M',
        'by_units', t ~ '\m(units?|quantity|quantities|pieces|volume|how many|number of items|count)\M',
        'follow_up', t ~ '^ (and|what about|how about|also|same for|what of)\M',
        'threshold', case when v_below is not null then least(v_below::integer, 1000000) - 1
                          when v_at_most is not null then least(v_at_most::integer, 1000000) end,
        'top', least(greatest(coalesce(substring(t from '\mtop ([0-9]{1,3})\M')::integer, 5), 1), 20));
end
$$;

-- Money of a figure in a facts object.
create or replace function private.assistant_m(p_figures jsonb, p_key text, p_symbol text) returns text
    language sql stable
    set search_path = ''
as $$
    select private.assistant_money((p_figures ->> p_key)::double precision, p_symbol)
$$;

-- The answer to one question, with the facts it was made from. p_now is the moment the
-- question is asked (now() in assistant_answer; fixed in tests).
create or replace function private.assistant_compose(p_question text,
                                                     p_history jsonb,
                                                     p_offset integer,
                                                     p_branch_id uuid,
                                                     p_currency_code text,
                                                     p_currency_symbol text,
                                                     p_now timestamptz)
    returns jsonb
    language plpgsql stable security invoker
    set search_path = ''
as $$
declare
    q jsonb := private.assistant_read_question(p_question);
    v_prev jsonb;
    v_entry jsonb;
    v_topic text := q ->> 'topic';
    v_period_kind text := q ->> 'period';
    v_all boolean := (q ->> 'all_branches')::boolean;
    v_scope record;
    v_period record;
    v_sym text;
    v_where text;
    v_top integer := (q ->> 'top')::integer;
    v_threshold integer := coalesce((q ->> 'threshold')::integer, 5);
    v_by_units boolean := (q ->> 'by_units')::boolean;
    v_timeless boolean := false;
    f jsonb;
    f2 jsonb;
    f3 jsonb;
    v_list jsonb;
    v_key text;
    v_answer text;
    v_lines text[];
    v_facts jsonb;
    v_recognised boolean := true;
    v_system text;
    v_messages jsonb;
    v_example text;
    i integer;
begin
    -- A follow-up ("and yesterday?", "what about profit?") borrows what it leaves out from the
    -- user's previous question.
    if (q ->> 'follow_up')::boolean or v_topic is null then
        for v_entry in select e.value from jsonb_array_elements(coalesce(p_history, '[]')) with ordinality as e(value, n)
                       order by e.n desc loop
            if v_entry ->> 'role' = 'user' then
                v_prev := private.assistant_read_question(v_entry ->> 'content');
                exit when v_prev ->> 'topic' is not null;
            end if;
        end loop;
        if v_prev ->> 'topic' is not null and v_prev ->> 'topic' <> 'help' then
            if v_topic is null and (v_period_kind is not null or v_all or (q ->> 'follow_up')::boolean) then
                v_topic := v_prev ->> 'topic';
                v_by_units := v_by_units or (v_prev ->> 'by_units')::boolean;
            end if;
            if v_period_kind is null and (q ->> 'follow_up')::boolean then
                v_period_kind := v_prev ->> 'period';
            end if;
            if not v_all and (q ->> 'follow_up')::boolean then
                v_all := (v_prev ->> 'all_branches')::boolean;
            end if;
        end if;
    end if;

    select * into v_scope from private.assistant_scope(p_branch_id, coalesce(v_all, false));
    v_sym := coalesce(v_scope.currency_symbol, nullif(btrim(coalesce(p_currency_symbol, '')), ''),
                      nullif(btrim(coalesce(p_currency_code, '')) || ' ', ' '), '');
    v_where := case when v_scope.branch_id is null and v_scope.is_owner then 'across all branches'
                    else 'at ' || v_scope.scope_label end;

    if v_topic is null or v_topic = 'help' then
        v_recognised := v_topic = 'help';
        v_topic := 'summary';
    end if;
    v_period_kind := coalesce(v_period_kind,
                              case when v_topic in ('best_sellers', 'worst_sellers', 'busiest') then 'last_30_days'
                                   when v_topic in ('expenses', 'repayments') then 'this_month'
                                   else 'today' end);
    select * into v_period from private.assistant_period(v_period_kind, p_now, p_offset);

    case v_topic
    when 'sales', 'count', 'average' then
        f := private.assistant_sales_figures(v_scope.business_id, v_scope.branch_id, v_period.from_at, v_period.to_at);
        if (f ->> 'sales')::bigint = 0 then
            v_answer := 'No sales ' || v_period.label || ' ' || v_where || '.';
        elsif v_topic = 'count' then
            v_answer := private.assistant_plural((f ->> 'sales')::numeric, 'sale', 'sales') || ' ' || v_period.label
                        || ' ' || v_where || ', worth ' || private.assistant_m(f, 'revenue', v_sym)
                        || ' (' || private.assistant_plural((f ->> 'units')::numeric, 'item', 'items') || ' sold).';
        elsif v_topic = 'average' then
            v_answer := 'The average sale ' || v_period.label || ' ' || v_where || ' was '
                        || private.assistant_m(f, 'average_sale', v_sym) || ', over '
                        || private.assistant_plural((f ->> 'sales')::numeric, 'sale', 'sales') || ' worth '
                        || private.assistant_m(f, 'revenue', v_sym) || '.';
        else
            v_answer := 'Sales ' || v_period.label || ' ' || v_where || ': '
                        || private.assistant_m(f, 'revenue', v_sym) || ' from '
                        || private.assistant_plural((f ->> 'sales')::numeric, 'sale', 'sales') || ' ('
                        || private.assistant_plural((f ->> 'units')::numeric, 'item', 'items') || ' sold). Profit '
                        || private.assistant_m(f, 'profit', v_sym) || ', average sale '
                        || private.assistant_m(f, 'average_sale', v_sym) || '.';
        end if;
        v_facts := jsonb_build_object('sales', f);

    when 'profit' then
        f := private.assistant_sales_figures(v_scope.business_id, v_scope.branch_id, v_period.from_at, v_period.to_at);
        f2 := private.assistant_expenses(v_scope.business_id, v_scope.branch_id, v_period.from_at, v_period.to_at, v_top);
        v_answer := 'Profit ' || v_period.label || ' ' || v_where || ': '
                    || private.assistant_m(f, 'profit', v_sym) || ' on sales of '
                    || private.assistant_m(f, 'revenue', v_sym) || ' (cost of goods '
                    || private.assistant_m(f, 'cost', v_sym)
                    || case when (f ->> 'revenue')::numeric > 0
                            then ', margin ' || round((f ->> 'profit')::numeric * 100 / (f ->> 'revenue')::numeric, 1) || '%'
                            else '' end
                    || '). Expenses ' || private.assistant_m(f2, 'total', v_sym)
                    || ', so profit after expenses is '
                    || private.assistant_money((f ->> 'profit')::double precision - (f2 ->> 'total')::double precision, v_sym)
                    || '.';
        v_facts := jsonb_build_object('sales', f, 'expenses', f2,
                                      'profit_after_expenses',
                                      round((f ->> 'profit')::numeric - (f2 ->> 'total')::numeric, 2));

    when 'expenses' then
        f := private.assistant_expenses(v_scope.business_id, v_scope.branch_id, v_period.from_at, v_period.to_at, v_top);
        f2 := private.assistant_sales_figures(v_scope.business_id, v_scope.branch_id, v_period.from_at, v_period.to_at);
        if (f ->> 'entries')::bigint = 0 then
            v_answer := 'No expenses recorded ' || v_period.label || ' ' || v_where || '.';
        else
            v_lines := array[]::text[];
            for v_entry in select e.value from jsonb_array_elements(f -> 'largest') e loop
                v_lines := v_lines || ('- ' || (v_entry ->> 'title') || ': '
                                       || private.assistant_m(v_entry, 'amount', v_sym));
            end loop;
            v_answer := 'Expenses ' || v_period.label || ' ' || v_where || ': '
                        || private.assistant_m(f, 'total', v_sym) || ' in '
                        || private.assistant_plural((f ->> 'entries')::numeric, 'entry', 'entries') || '. Largest:'
                        || chr(10) || array_to_string(v_lines, chr(10));
        end if;
        v_answer := v_answer || chr(10) || 'Profit after expenses: '
                    || private.assistant_money((f2 ->> 'profit')::double precision - (f ->> 'total')::double precision, v_sym)
                    || ' (profit on sales ' || private.assistant_m(f2, 'profit', v_sym) || ').';
        v_facts := jsonb_build_object('expenses', f, 'sales', f2,
                                      'profit_after_expenses',
                                      round((f2 ->> 'profit')::numeric - (f ->> 'total')::numeric, 2));

    when 'best_sellers', 'worst_sellers' then
        f := private.assistant_product_ranking(v_scope.business_id, v_scope.branch_id, v_period.from_at,
                                               v_period.to_at, v_top);
        v_key := case when v_topic = 'best_sellers' then 'best_' else 'worst_' end
                 || case when v_by_units then 'by_units' else 'by_revenue' end;
        if (f ->> 'products_sold')::bigint = 0 then
            v_answer := 'No products were sold ' || v_period.label || ' ' || v_where || '.';
        else
            v_lines := array[]::text[];
            i := 0;
            for v_entry in select e.value from jsonb_array_elements(f -> v_key) e loop
                i := i + 1;
                v_lines := v_lines || (i || '. ' || (v_entry ->> 'product') || ': '
                                       || case when v_by_units
                                               then private.assistant_plural((v_entry ->> 'units')::numeric, 'unit', 'units')
                                                    || ' (' || private.assistant_m(v_entry, 'revenue', v_sym) || ')'
                                               else private.assistant_m(v_entry, 'revenue', v_sym) || ' ('
                                                    || private.assistant_plural((v_entry ->> 'units')::numeric, 'unit', 'units') || ')'
                                          end);
            end loop;
            v_answer := case when v_topic = 'best_sellers' then 'Best sellers' else 'Slowest sellers' end
                        || ' by ' || case when v_by_units then 'units sold' else 'revenue' end
                        || ' ' || v_period.label || ' ' || v_where || ':' || chr(10)
                        || array_to_string(v_lines, chr(10));
            if v_topic = 'worst_sellers' and (f ->> 'unsold_in_stock')::bigint > 0 then
                v_answer := v_answer || chr(10) || private.assistant_plural((f ->> 'unsold_in_stock')::numeric,
                                                                            'product', 'products')
                            || ' in stock did not sell at all, such as '
                            || (select string_agg(x.value, ', ') from jsonb_array_elements_text(f -> 'unsold_examples') x)
                            || '.';
            end if;
        end if;
        v_facts := jsonb_build_object('products', f - case when v_topic = 'best_sellers'
                                                           then array['worst_by_revenue', 'worst_by_units']
                                                           else array['best_by_revenue', 'best_by_units'] end);

    when 'low_stock', 'stock_value' then
        f := private.assistant_stock(v_scope.business_id, v_scope.branch_id, v_threshold, 10);
        if v_topic = 'stock_value' then
            v_answer := 'Stock ' || v_where || ' is worth ' || private.assistant_m(f, 'value_at_cost', v_sym)
                        || ' at cost (' || private.assistant_m(f, 'value_at_selling_price', v_sym)
                        || ' at selling prices), ' || private.assistant_plural((f ->> 'units')::numeric, 'unit', 'units')
                        || ' across ' || private.assistant_plural((f ->> 'products')::numeric, 'product', 'products') || '.';
        elsif (f ->> 'out_of_stock')::bigint = 0 and (f ->> 'low_stock')::bigint = 0 then
            v_answer := 'Nothing is running low ' || v_where || ': every product has more than '
                        || private.assistant_plural(v_threshold, 'unit', 'units') || ' in stock.';
        else
            v_lines := array[]::text[];
            if (f ->> 'out_of_stock')::bigint > 0 then
                v_lines := v_lines || ('Out of stock (' || (f ->> 'out_of_stock') || '): '
                                       || (select string_agg(x.value, ', ')
                                           from jsonb_array_elements_text(f -> 'out_of_stock_products') x)
                                       || case when (f ->> 'out_of_stock')::bigint > 10
                                               then ' and ' || ((f ->> 'out_of_stock')::bigint - 10) || ' more'
                                               else '' end || '.');
            end if;
            if (f ->> 'low_stock')::bigint > 0 then
                v_lines := v_lines || ('Running low (' || v_threshold || ' or fewer left): '
                                       || (select string_agg((x.value ->> 'product') || ' ' || (x.value ->> 'quantity') || ' left', ', ')
                                           from jsonb_array_elements(f -> 'low_stock_products') x)
                                       || case when (f ->> 'low_stock')::bigint > 10
                                               then ' and ' || ((f ->> 'low_stock')::bigint - 10) || ' more'
                                               else '' end || '.');
            end if;
            v_answer := 'Stock alerts ' || v_where || ':' || chr(10) || array_to_string(v_lines, chr(10));
        end if;
        v_facts := jsonb_build_object('stock', f);
        v_timeless := true;

    when 'debts' then
        f := private.assistant_debts(v_scope.business_id, v_scope.branch_id, v_top);
        if (f ->> 'open_credit_sales')::bigint = 0 then
            v_answer := 'Nobody owes you money ' || v_where || ': every credit sale is paid.';
        else
            v_lines := array[]::text[];
            for v_entry in select e.value from jsonb_array_elements(f -> 'largest_debtors') e loop
                v_lines := v_lines || ('- ' || (v_entry ->> 'customer')
                                       || case when v_entry ->> 'phone' <> '' then ' (' || (v_entry ->> 'phone') || ')' else '' end
                                       || ': ' || private.assistant_m(v_entry, 'owed', v_sym) || ' on '
                                       || private.assistant_plural((v_entry ->> 'sales')::numeric, 'credit sale', 'credit sales'));
            end loop;
            v_answer := 'Customers owe ' || private.assistant_m(f, 'outstanding', v_sym) || ' ' || v_where || ' on '
                        || private.assistant_plural((f ->> 'open_credit_sales')::numeric, 'unpaid credit sale', 'unpaid credit sales')
                        || ' (' || private.assistant_plural((f ->> 'debtors')::numeric, 'customer', 'customers')
                        || '). Largest debtors:' || chr(10) || array_to_string(v_lines, chr(10));
        end if;
        v_facts := jsonb_build_object('debts', f);
        v_timeless := true;

    when 'repayments' then
        f := private.assistant_repayments(v_scope.business_id, v_scope.branch_id, v_period.from_at, v_period.to_at);
        f2 := private.assistant_debts(v_scope.business_id, v_scope.branch_id, v_top);
        v_answer := 'Repayments ' || v_period.label || ' ' || v_where || ': '
                    || private.assistant_m(f, 'amount', v_sym) || ' in '
                    || private.assistant_plural((f ->> 'payments')::numeric, 'payment', 'payments')
                    || '. Still owed: ' || private.assistant_m(f2, 'outstanding', v_sym) || '.';
        v_facts := jsonb_build_object('repayments', f, 'debts', f2 - 'largest_debtors');

    when 'payments' then
        v_list := private.assistant_payment_split(v_scope.business_id, v_scope.branch_id, v_period.from_at, v_period.to_at);
        if jsonb_array_length(v_list) = 0 then
            v_answer := 'No sales ' || v_period.label || ' ' || v_where || '.';
        else
            v_lines := array[]::text[];
            for v_entry in select e.value from jsonb_array_elements(v_list) e loop
                v_lines := v_lines || ('- ' || (v_entry ->> 'method') || ': ' || private.assistant_m(v_entry, 'revenue', v_sym)
                                       || ' (' || private.assistant_plural((v_entry ->> 'sales')::numeric, 'sale', 'sales')
                                       || case when (select sum((x.value ->> 'revenue')::numeric) from jsonb_array_elements(v_list) x) > 0
                                               then ', ' || round((v_entry ->> 'revenue')::numeric * 100
                                                                  / (select sum((x.value ->> 'revenue')::numeric)
                                                                     from jsonb_array_elements(v_list) x), 1) || '%'
                                               else '' end || ')');
            end loop;
            v_answer := 'Payment methods ' || v_period.label || ' ' || v_where || ':' || chr(10)
                        || array_to_string(v_lines, chr(10));
        end if;
        v_facts := jsonb_build_object('payment_methods', v_list);

    when 'staff' then
        v_list := private.assistant_staff(v_scope.business_id, v_scope.branch_id, v_period.from_at, v_period.to_at);
        if jsonb_array_length(v_list) = 0 then
            v_answer := 'No sales ' || v_period.label || ' ' || v_where || '.';
        else
            v_lines := array[]::text[];
            for v_entry in select e.value from jsonb_array_elements(v_list) e loop
                v_lines := v_lines || ('- ' || (v_entry ->> 'staff') || ': ' || private.assistant_m(v_entry, 'revenue', v_sym)
                                       || ' from ' || private.assistant_plural((v_entry ->> 'sales')::numeric, 'sale', 'sales'));
            end loop;
            v_answer := 'Sales by staff member ' || v_period.label || ' ' || v_where || ':' || chr(10)
                        || array_to_string(v_lines, chr(10));
        end if;
        v_facts := jsonb_build_object('staff', v_list);

    when 'busiest' then
        f := private.assistant_busiest(v_scope.business_id, v_scope.branch_id, v_period.from_at, v_period.to_at, p_offset);
        if jsonb_array_length(f -> 'hours') = 0 then
            v_answer := 'No sales ' || v_period.label || ' ' || v_where || '.';
        else
            v_answer := 'Busiest hours ' || v_period.label || ' ' || v_where || ' (by number of sales):' || chr(10)
                        || (select string_agg('- ' || lpad((x.value ->> 'hour'), 2, '0') || ':00-'
                                              || lpad(((x.value ->> 'hour')::integer + 1)::text, 2, '0') || ':00: '
                                              || private.assistant_plural((x.value ->> 'sales')::numeric, 'sale', 'sales')
                                              || ', ' || private.assistant_m(x.value, 'revenue', v_sym), chr(10) order by x.n)
                            from jsonb_array_elements(f -> 'hours') with ordinality x(value, n) where x.n <= 3)
                        || chr(10) || 'Busiest days: '
                        || (select string_agg((x.value ->> 'day') || ' ('
                                              || private.assistant_plural((x.value ->> 'sales')::numeric, 'sale', 'sales')
                                              || ')', ', ' order by x.n)
                            from jsonb_array_elements(f -> 'days') with ordinality x(value, n) where x.n <= 3)
                        || '. Quietest day: '
                        || (select (x.value ->> 'day') || ' ('
                                   || private.assistant_plural((x.value ->> 'sales')::numeric, 'sale', 'sales') || ')'
                            from jsonb_array_elements(f -> 'days') with ordinality x(value, n)
                            order by x.n desc limit 1) || '.';
        end if;
        v_facts := jsonb_build_object('busiest', f);

    when 'overview' then
        f := private.assistant_sales_figures(v_scope.business_id, v_scope.branch_id, v_period.from_at, v_period.to_at);
        f2 := private.assistant_stock(v_scope.business_id, v_scope.branch_id, v_threshold, 10);
        f3 := private.assistant_debts(v_scope.business_id, v_scope.branch_id, v_top);
        v_answer := 'Overview ' || v_period.label || ' ' || v_where || ': sales '
                    || private.assistant_m(f, 'revenue', v_sym) || ' from '
                    || private.assistant_plural((f ->> 'sales')::numeric, 'sale', 'sales') || ', profit '
                    || private.assistant_m(f, 'profit', v_sym) || '. '
                    || private.assistant_plural((f2 ->> 'out_of_stock')::numeric, 'product is', 'products are')
                    || ' out of stock and ' || (f2 ->> 'low_stock') || ' running low. Customers owe '
                    || private.assistant_m(f3, 'outstanding', v_sym) || '.';
        v_facts := jsonb_build_object('sales', f, 'stock', f2 - array['out_of_stock_products', 'low_stock_products'],
                                      'debts', f3 - 'largest_debtors');

    else -- summary: a greeting, a request for help, or a question the composer does not know
        f := private.assistant_sales_figures(v_scope.business_id, v_scope.branch_id, v_period.from_at, v_period.to_at);
        select * into v_period from private.assistant_period('this_month', p_now, p_offset);
        f2 := private.assistant_sales_figures(v_scope.business_id, v_scope.branch_id, v_period.from_at, v_period.to_at);
        f3 := private.assistant_stock(v_scope.business_id, v_scope.branch_id, v_threshold, 10);
        v_facts := jsonb_build_object('today', f, 'this_month', f2,
                                      'stock', f3 - array['out_of_stock_products', 'low_stock_products'],
                                      'debts', private.assistant_debts(v_scope.business_id, v_scope.branch_id, v_top)
                                               - 'largest_debtors');
        select * into v_period from private.assistant_period('today', p_now, p_offset);
        v_answer := case when v_recognised then 'I answer questions about your business from its own records.'
                         else 'I did not understand that question, so here is a summary.' end
                    || ' Today ' || v_where || ': sales ' || private.assistant_m(f, 'revenue', v_sym) || ' from '
                    || private.assistant_plural((f ->> 'sales')::numeric, 'sale', 'sales') || ', profit '
                    || private.assistant_m(f, 'profit', v_sym) || '.' || chr(10)
                    || 'You can ask, for example:' || chr(10)
                    || '- How much did I sell today?' || chr(10)
                    || '- What is my profit this month?' || chr(10)
                    || '- Which products are running low?' || chr(10)
                    || '- Who owes me money?' || chr(10)
                    || '- What are my best sellers this week?' || chr(10)
                    || '- What were my expenses last month?' || chr(10)
                    || '- When are my busiest hours?';
    end case;

    v_facts := jsonb_build_object('business', v_scope.business_name,
                                  'scope', v_scope.scope_label,
                                  'currency_symbol', v_sym,
                                  'topic', v_topic,
                                  'recognised', v_recognised,
                                  'period', case when v_timeless then null
                                                 else jsonb_build_object('name', v_period.label,
                                                                         'from', v_period.from_at,
                                                                         'to', v_period.to_at) end,
                                  'timezone_offset_minutes', p_offset)
               || jsonb_build_object('figures', v_facts, 'prepared_answer', v_answer);

    -- The chat request for a language model: instructions with the facts, the conversation so
    -- far, then the question.
    v_example := private.assistant_money(1234.5, v_sym);
    v_system := 'You are the assistant of the business "' || coalesce(v_scope.business_name, '')
                || '" in Ledgora Business. Answer the user''s question using only the facts below, which come '
                || 'from the business''s own records as this user may see them (' || v_scope.scope_label || '). '
                || 'Never invent or estimate figures that are not in the facts. If the facts do not answer the '
                || 'question, say so briefly and suggest a question that can be answered, such as "How much did I '
                || 'sell today?" or "Who owes me money?". Write money with the currency symbol like ' || v_example
                || '. Keep the answer short and plain, without tables; use "- " at the start of list lines.'
                || chr(10) || 'Facts (JSON): ' || v_facts::text;
    select jsonb_build_array(jsonb_build_object('role', 'system', 'content', v_system))
           || coalesce((select jsonb_agg(jsonb_build_object('role', e.value ->> 'role', 'content', e.value ->> 'content')
                                         order by e.n)
                        from jsonb_array_elements(coalesce(p_history, '[]')) with ordinality e(value, n)), '[]')
           || jsonb_build_array(jsonb_build_object('role', 'user', 'content', btrim(p_question)))
    into v_messages;

    return jsonb_build_object('answer', v_answer, 'topic', v_topic, 'facts', v_facts, 'messages', v_messages);
end
$$;

-- Rate limit -------------------------------------------------------------------------------------

-- Counts one question of the caller; refuses the 21st within a minute. Runs as its owner: the
-- counter table is out of the caller's reach.
create or replace function private.assistant_take_turn() returns void
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_uid uuid := (select auth.uid());
    v_questions integer;
begin
    if v_uid is null then
        raise exception 'Please sign in again before using AI Assistant.' using errcode = 'PT401';
    end if;
    insert into private.assistant_usage as u (user_id, window_start, questions)
    values (v_uid, now(), 1)
    on conflict (user_id) do update
        set window_start = case when u.window_start <= now() - interval '1 minute' then now()
                                else u.window_start end,
            questions = case when u.window_start <= now() - interval '1 minute' then 1
                             else u.questions + 1 end
    returning u.questions into v_questions;
    if v_questions > 20 then
        raise exception 'You have asked a lot of questions in a short time. Please wait a minute and try again.'
            using errcode = 'PT429';
    end if;
end
$$;

-- Entry point ------------------------------------------------------------------------------------

-- Checks the request the way the server function's adapters do (they check it first, so that
-- oversized input never reaches the database), counts the question and answers it.
create or replace function public.assistant_answer(p_question text,
                                                   p_history jsonb,
                                                   p_timezone_offset_minutes integer,
                                                   p_branch_id uuid,
                                                   p_currency_code text,
                                                   p_currency_symbol text)
    returns jsonb
    language plpgsql volatile security invoker
    set search_path = ''
as $$
declare
    v_question text := btrim(coalesce(p_question, ''), ' ' || chr(9) || chr(10) || chr(11) || chr(12) || chr(13));
    v_history jsonb := coalesce(p_history, '[]'::jsonb);
begin
    if v_question = '' then
        raise exception 'Type a question first.' using errcode = 'PT400';
    end if;
    if char_length(v_question) > 2000 then
        raise exception 'The question is too long: at most 2000 characters.' using errcode = 'PT400';
    end if;
    if jsonb_typeof(v_history) <> 'array' or jsonb_array_length(v_history) > 8 then
        raise exception 'history must be a list of at most 8 earlier messages.' using errcode = 'PT400';
    end if;
    if exists (select 1 from jsonb_array_elements(v_history) e
               where jsonb_typeof(e.value) <> 'object'
                  or coalesce(e.value ->> 'role', '') not in ('user', 'assistant')
                  or jsonb_typeof(e.value -> 'content') is distinct from 'string'
                  or char_length(e.value ->> 'content') > 4000) then
        raise exception 'Each earlier message needs a role of "user" or "assistant" and a content of at most 4000 characters.'
            using errcode = 'PT400';
    end if;
    if p_timezone_offset_minutes is null or p_timezone_offset_minutes not between -840 and 840 then
        raise exception 'timezone_offset_minutes must be a whole number from -840 to 840.' using errcode = 'PT400';
    end if;
    if char_length(coalesce(p_currency_code, '')) > 16 or char_length(coalesce(p_currency_symbol, '')) > 16 then
        raise exception 'currency_code and currency_symbol must be texts of at most 16 characters.'
            using errcode = 'PT400';
    end if;

    perform private.assistant_take_turn();
    return private.assistant_compose(v_question, v_history, p_timezone_offset_minutes, p_branch_id,
                                     p_currency_code, p_currency_symbol, now());
end
$$;

-- Rights -----------------------------------------------------------------------------------------
-- The figures run as the caller, so `authenticated` executes them (the private schema is not
-- served by the REST API; only assistant_answer is). The counter is reached only through
-- assistant_answer.
do $$
declare
    f text;
begin
    foreach f in array array[
        'private.assistant_money(double precision, text)',
        'private.assistant_count(numeric)',
        'private.assistant_plural(numeric, text, text)',
        'private.assistant_period(text, timestamptz, integer)',
        'private.assistant_lines_sql()',
        'private.assistant_sales_figures(uuid, uuid, timestamptz, timestamptz)',
        'private.assistant_product_ranking(uuid, uuid, timestamptz, timestamptz, integer)',
        'private.assistant_stock(uuid, uuid, integer, integer)',
        'private.assistant_debts(uuid, uuid, integer)',
        'private.assistant_repayments(uuid, uuid, timestamptz, timestamptz)',
        'private.assistant_expenses(uuid, uuid, timestamptz, timestamptz, integer)',
        'private.assistant_sale_totals(uuid, uuid, timestamptz, timestamptz, integer)',
        'private.assistant_payment_split(uuid, uuid, timestamptz, timestamptz)',
        'private.assistant_staff(uuid, uuid, timestamptz, timestamptz)',
        'private.assistant_busiest(uuid, uuid, timestamptz, timestamptz, integer)',
        'private.assistant_scope(uuid, boolean)',
        'private.assistant_read_question(text)',
        'private.assistant_m(jsonb, text, text)',
        'private.assistant_compose(text, jsonb, integer, uuid, text, text, timestamptz)'] loop
        execute format('revoke all on function %s from public', f);
        execute format('grant execute on function %s to authenticated', f);
    end loop;
    execute 'revoke all on function private.assistant_take_turn() from public';
    execute 'grant execute on function private.assistant_take_turn() to authenticated';
    execute 'revoke all on function public.assistant_answer(text, jsonb, integer, uuid, text, text) from public';
    if exists (select 1 from pg_roles where rolname = 'anon') then
        execute 'revoke all on function public.assistant_answer(text, jsonb, integer, uuid, text, text) from anon';
    end if;
    if exists (select 1 from pg_roles where rolname = 'service_role') then
        execute 'revoke all on function public.assistant_answer(text, jsonb, integer, uuid, text, text) from service_role';
    end if;
    execute 'grant execute on function public.assistant_answer(text, jsonb, integer, uuid, text, text) to authenticated';
end
$$;
