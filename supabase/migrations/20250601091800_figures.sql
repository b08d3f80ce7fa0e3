-- The assistant's figures, right for every caller, period and clock.
--
-- Time zones. The request may carry the caller's IANA time zone name (`time_zone`) beside the
-- current offset. When PostgreSQL knows the name, every period bound, local hour and weekday is
-- reckoned with the zone's own rules (AT TIME ZONE), so "this year" asked in summer starts at the
-- January midnight, a day of a clock change is 23 or 25 hours long, and a month that spans the
-- change puts each sale in its own local hour. Without a name, or with one PostgreSQL does not
-- know, the offset is used as before, so older apps keep working.
--
-- Roles. The assistant answers each role with what that role's dashboard shows: owners, managers
-- and accountants get every figure; cashiers and stock managers get no profit, cost, expenses,
-- debtors' phone numbers or figures per staff member, and are told "That is for the owner or a
-- manager." when a question asks for nothing else. A cashier who asks about "I", "my" or "me" is
-- answered from their own sales, as their Reports section shows them.
--
-- Products across branches are one product per name (and SKU when one is set): products are kept
-- per branch, so the same goods sold at two branches are two rows.
--
-- Topics and periods: "low stock" means what the app lists (a reorder level set and the quantity
-- at or below it) unless the question names a number, which then holds for every product; stock
-- bought or received is read from the stock receipts; "last N days/weeks", month names and
-- "yesterday" are periods; profit may be asked for one payment method.
--
-- This file holds the zones, periods, roles and figures; the composer and the entry point follow in
-- 20250601091801_figures_composer.sql.
--
-- Written to be applied again without error, by a deploying role that is no superuser. Functions
-- whose parameters change are dropped in their old form, so that no call is ever ambiguous.

-- Money as the dashboard shows it: a minus sign when negative, then the currency symbol ("-KSh31,879",
-- as a loss is written), the whole part grouped by threes with ",", and two decimals only when the
-- value has a fractional part.
create or replace function private.assistant_money(p_value double precision, p_symbol text)
    returns text
    language sql stable parallel safe
    set search_path = ''
as $$
    select case when v.amount < 0 then '-' else '' end
           || coalesce(p_symbol, '')
           || case when v.exact % 1 <> 0
                   then pg_catalog.to_char(abs(v.amount), 'FM999,999,999,999,999,990.00')
                   else pg_catalog.to_char(abs(v.amount), 'FM999,999,999,999,999,990') end
    from (select coalesce(p_value, 0)::numeric as exact,
                 round(coalesce(p_value, 0)::numeric, 2) as amount) v
$$;

-- Zones --------------------------------------------------------------------------------------------

-- The zone name when PostgreSQL knows it as a zone, else null. A name has no digits apart from the
-- fixed Etc/GMT zones: PostgreSQL also reads POSIX rules ("ABC3"), which no system reports as its
-- zone and which would silently stand for some offset.
create or replace function private.assistant_zone(p_name text) returns text
    language plpgsql stable
    set search_path = ''
as $$
begin
    if p_name is null or char_length(p_name) > 64
       or not (p_name ~ '^[A-Za-z_]+(/[A-Za-z_+-]+)*$' or p_name ~ '^Etc/GMT[+-]?[0-9]{1,2}$') then
        return null;
    end if;
    perform pg_catalog.timezone(p_name, pg_catalog.now());
    return p_name;
exception
    when others then
        return null;
end
$$;

-- A moment as the caller's local wall-clock time, and back.
create or replace function private.assistant_local(p_at timestamptz, p_zone text, p_offset integer)
    returns timestamp
    language sql stable parallel safe
    set search_path = ''
as $$
    select case when p_zone is not null then p_at at time zone p_zone
                else (p_at at time zone 'UTC') + make_interval(mins => p_offset) end
$$;

create or replace function private.assistant_utc(p_local timestamp, p_zone text, p_offset integer)
    returns timestamptz
    language sql stable parallel safe
    set search_path = ''
as $$
    select case when p_zone is not null then p_local at time zone p_zone
                else (p_local - make_interval(mins => p_offset)) at time zone 'UTC' end
$$;

-- Periods ------------------------------------------------------------------------------------------

-- The bounds [from_at, to_at) of a period of the caller's local calendar and the words that name
-- it. p_spec is a kind ("today", "this_week", ...), or "last_days:N", "last_weeks:N" (N whole days
-- or weeks ending today), or "month:M" / "month:M:YYYY" (the month M of that year; without a year
-- the latest month M that has begun).
create or replace function private.assistant_period(p_spec text, p_now timestamptz, p_offset integer,
                                                    p_zone text)
    returns table (kind text, label text, from_at timestamptz, to_at timestamptz)
    language plpgsql stable
    set search_path = ''
as $$
declare
    v_parts text[] := string_to_array(coalesce(p_spec, ''), ':');
    v_kind text := v_parts[1];
    v_n integer;
    v_year integer;
    v_local timestamp := private.assistant_local(p_now, p_zone, p_offset);
    v_today timestamp := date_trunc('day', v_local);
    v_from timestamp;
    v_to timestamp;
    v_words text;
    v_months text[] := array['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August',
                             'September', 'October', 'November', 'December'];
begin
    kind := p_spec;
    if v_kind in ('last_days', 'last_weeks', 'month') and v_parts[2] ~ '^[0-9]{1,4}$' then
        v_n := v_parts[2]::integer;
    end if;
    case
        when v_kind = 'today' then
            v_from := v_today; v_to := v_today + interval '1 day'; v_words := 'today';
        when v_kind = 'yesterday' then
            v_from := v_today - interval '1 day'; v_to := v_today; v_words := 'yesterday';
        when v_kind = 'this_week' then
            v_from := date_trunc('week', v_local); v_to := v_from + interval '7 days'; v_words := 'this week';
        when v_kind = 'last_week' then
            v_to := date_trunc('week', v_local); v_from := v_to - interval '7 days'; v_words := 'last week';
        when v_kind = 'this_month' then
            v_from := date_trunc('month', v_local); v_to := v_from + interval '1 month'; v_words := 'this month';
        when v_kind = 'last_month' then
            v_to := date_trunc('month', v_local); v_from := v_to - interval '1 month'; v_words := 'last month';
        when v_kind = 'this_year' then
            v_from := date_trunc('year', v_local); v_to := v_from + interval '1 year'; v_words := 'this year';
        when v_kind = 'last_year' then
            v_to := date_trunc('year', v_local); v_from := v_to - interval '1 year'; v_words := 'last year';
        when v_kind = 'last_7_days' or (v_kind = 'last_days' and v_n = 7) or (v_kind = 'last_weeks' and v_n = 1) then
            kind := 'last_7_days';
            v_to := v_today + interval '1 day'; v_from := v_to - interval '7 days';
            v_words := 'in the last 7 days';
        when v_kind = 'last_30_days' or (v_kind = 'last_days' and v_n = 30) then
            kind := 'last_30_days';
            v_to := v_today + interval '1 day'; v_from := v_to - interval '30 days';
            v_words := 'in the last 30 days';
        when v_kind = 'last_days' and v_n between 1 and 3660 then
            v_to := v_today + interval '1 day'; v_from := v_to - make_interval(days => v_n);
            v_words := case when v_n = 1 then 'in the last day' else 'in the last ' || v_n || ' days' end;
        when v_kind = 'last_weeks' and v_n between 1 and 520 then
            v_to := v_today + interval '1 day'; v_from := v_to - make_interval(days => 7 * v_n);
            v_words := case when v_n = 1 then 'in the last week' else 'in the last ' || v_n || ' weeks' end;
        when v_kind = 'month' and v_n between 1 and 12 then
            if v_parts[3] ~ '^[0-9]{4}$' then
                v_year := v_parts[3]::integer;
            else
                v_year := extract(year from v_local)::integer
                          - case when v_n > extract(month from v_local) then 1 else 0 end;
            end if;
            v_from := make_timestamp(v_year, v_n, 1, 0, 0, 0);
            v_to := v_from + interval '1 month';
            v_words := 'in ' || v_months[v_n] || ' ' || v_year;
        else
            kind := 'all_time';
            label := 'over all time';
            from_at := '-infinity';
            to_at := 'infinity';
            return next;
            return;
    end case;
    if v_kind in ('today', 'yesterday') or v_to - v_from = interval '1 day' then
        label := v_words || ' (' || to_char(v_from, 'YYYY-MM-DD') || ')';
    elsif v_kind in ('this_year', 'last_year') then
        label := v_words || ' (' || to_char(v_from, 'YYYY') || ')';
    elsif v_kind = 'month' then
        label := v_words;
    else
        label := v_words || ' (' || to_char(v_from, 'YYYY-MM-DD') || ' to '
                 || to_char(v_to - interval '1 day', 'YYYY-MM-DD') || ')';
    end if;
    from_at := private.assistant_utc(v_from, p_zone, p_offset);
    to_at := private.assistant_utc(v_to, p_zone, p_offset);
    return next;
end
$$;

-- Who is asking -------------------------------------------------------------------------------------

-- The caller's role in the business: "owner", or the role of their active membership.
create or replace function private.assistant_role(p_business uuid) returns text
    language sql stable
    set search_path = ''
as $$
    select case when p_business = private.owned_business_id() then 'owner'
                else (select m.role from public.business_members m
                      where m.business_id = p_business and m.user_id = (select auth.uid()) and m.active
                      order by m.created_at, m.id limit 1) end
$$;

-- A sale's payment method as the app names it; methods it does not know keep their own words.
create or replace function private.assistant_method(p_method text) returns text
    language sql immutable parallel safe
    set search_path = ''
as $$
    select case lower(btrim(coalesce(p_method, '')))
               when '' then 'Cash'
               when 'cash' then 'Cash'
               when 'bank transfer' then 'Bank Transfer'
               when 'card / pos' then 'Card / POS'
               when 'credit' then 'Credit'
               else btrim(p_method) end
$$;

-- Figures ------------------------------------------------------------------------------------------
-- The figures over sales take, beside the business ($1), branch ($2) and period ($3, $4), a cashier
-- ($5: only that cashier's sales) and a payment method ($6: only sales paid that way, as
-- assistant_method names it); null for either leaves it out.

-- The sale lines of the sales made in [$3, $4), net of returns, of the sales that pass the cashier
-- and method filters, as SQL text. As private.assistant_lines_sql(), which it follows line for
-- line; with neither filter set the sales are read only for the lines near the period's bounds.
create or replace function private.assistant_filtered_lines_sql() returns text
    language sql immutable parallel safe
    set search_path = ''
as $$
    select $q$
        select i.sale_id, i.product_id, i.product_name, i.quantity, i.unit_price, i.unit_cost
        from public.sale_items i
        where i.business_id = $1
          and ($2::uuid is null or i.branch_id = $2)
          and i.created_at >= $3 + interval '1 hour' and i.created_at < $4
          and (($5::uuid is null and $6::text is null)
               or exists (select 1 from public.sales s
                          where s.id = i.sale_id
                            and ($5::uuid is null or s.cashier_id = $5)
                            and ($6::text is null or private.assistant_method(s.payment_method) = $6)))
        union all
        select i.sale_id, i.product_id, i.product_name, i.quantity, i.unit_price, i.unit_cost
        from public.sale_items i
        join public.sales s on s.id = i.sale_id
        where i.business_id = $1
          and ($2::uuid is null or i.branch_id = $2)
          and ((i.created_at >= $3 and i.created_at < least($3 + interval '1 hour', $4))
               or (i.created_at >= $4 and i.created_at < $4 + interval '1 hour'))
          and s.created_at >= $3 and s.created_at < $4
          and ($5::uuid is null or s.cashier_id = $5)
          and ($6::text is null or private.assistant_method(s.payment_method) = $6)
        union all
        select i.sale_id, i.product_id, i.product_name, -r.quantity, r.unit_price,
               case when r.restocked then r.unit_cost else 0 end
        from public.sale_return_items r
        join public.sale_items i on i.id = r.sale_item_id
        join public.sales s on s.id = i.sale_id
        where r.business_id = $1
          and ($2::uuid is null or r.branch_id = $2)
          and r.created_at >= $3
          and s.created_at >= $3 and s.created_at < $4
          and ($5::uuid is null or s.cashier_id = $5)
          and ($6::text is null or private.assistant_method(s.payment_method) = $6)
    $q$
$$;

-- Sales, revenue, cost of goods, profit, units and the average sale.
create or replace function private.assistant_sales_figures(p_business uuid, p_branch uuid,
                                                           p_from timestamptz, p_to timestamptz,
                                                           p_cashier uuid, p_method text)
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
                and ($2::uuid is null or s.branch_id = $2)
                and s.created_at >= $3 and s.created_at < $4
                and ($5::uuid is null or s.cashier_id = $5)
                and ($6::text is null or private.assistant_method(s.payment_method) = $6)) c,
             (select sum(i.unit_price * i.quantity) as revenue,
                     sum(i.unit_cost * i.quantity) as cost,
                     sum(i.quantity) as units
              from (%s) i) l
    $q$, private.assistant_filtered_lines_sql())
    into v_result using p_business, p_branch, p_from, p_to, p_cashier, p_method;
    return v_result;
end
$$;

create or replace function private.assistant_sales_figures(p_business uuid, p_branch uuid,
                                                           p_from timestamptz, p_to timestamptz)
    returns jsonb
    language sql stable security invoker
    set search_path = ''
as $$
    select private.assistant_sales_figures(p_business, p_branch, p_from, p_to, null, null)
$$;

-- Products sold in the period, ranked both ways by revenue and by units; also the products in
-- stock that did not sell at all. In one branch a product is its row; across branches it is its
-- name (and SKU when set), so the same goods sold at two branches count once.
create or replace function private.assistant_product_ranking(p_business uuid, p_branch uuid,
                                                             p_from timestamptz, p_to timestamptz,
                                                             p_cashier uuid, p_method text,
                                                             p_limit integer)
    returns jsonb
    language plpgsql stable security invoker
    set search_path = ''
as $$
declare
    v_result jsonb;
    v_lines text;
    v_unsold text;
begin
    if p_branch is null then
        v_lines := format($q$
            select 'n:' || lower(btrim(coalesce(pr.name, i.product_name))) || '|' || lower(btrim(coalesce(pr.sku, ''))) as key,
                   coalesce(pr.name, i.product_name) as name, i.quantity, i.unit_price, i.unit_cost
            from (%s) i
            left join public.products pr on pr.id = i.product_id
        $q$, private.assistant_filtered_lines_sql());
        v_unsold := $q$
            select min(pr.name) as name
            from public.products pr
            where pr.business_id = $1
              and pr.quantity > 0
              and not exists (select 1 from p
                              where p.key = 'n:' || lower(btrim(pr.name)) || '|' || lower(btrim(coalesce(pr.sku, ''))))
            group by lower(btrim(pr.name)), lower(btrim(coalesce(pr.sku, '')))
        $q$;
    else
        v_lines := format($q$
            select coalesce(i.product_id::text, 'name:' || i.product_name) as key,
                   i.product_name as name, i.quantity, i.unit_price, i.unit_cost
            from (%s) i
        $q$, private.assistant_filtered_lines_sql());
        v_unsold := $q$
            select pr.name
            from public.products pr
            where pr.business_id = $1
              and pr.branch_id = $2
              and pr.quantity > 0
              and not exists (select 1 from p where p.key = pr.id::text)
        $q$;
    end if;
    execute format($q$
        with p as (
            select l.key,
                   max(l.name) as name,
                   sum(l.unit_price * l.quantity) as revenue,
                   sum(l.quantity) as units,
                   sum((l.unit_price - l.unit_cost) * l.quantity) as profit
            from (%s) l
            group by l.key
        ), item as (
            select p.*, jsonb_build_object('product', p.name, 'revenue', round(p.revenue::numeric, 2),
                                           'units', p.units, 'profit', round(p.profit::numeric, 2)) as j
            from p
        ), unsold as (%s)
        select jsonb_build_object(
            'products_sold', (select count(*) from p),
            'best_by_revenue', coalesce((select jsonb_agg(x.j order by x.revenue desc, x.units desc, x.name)
                                         from (select * from item order by revenue desc, units desc, name limit $7) x), '[]'),
            'best_by_units', coalesce((select jsonb_agg(x.j order by x.units desc, x.revenue desc, x.name)
                                       from (select * from item order by units desc, revenue desc, name limit $7) x), '[]'),
            'worst_by_revenue', coalesce((select jsonb_agg(x.j order by x.revenue, x.units, x.name)
                                          from (select * from item order by revenue, units, name limit $7) x), '[]'),
            'worst_by_units', coalesce((select jsonb_agg(x.j order by x.units, x.revenue, x.name)
                                        from (select * from item order by units, revenue, name limit $7) x), '[]'),
            'unsold_in_stock', (select count(*) from unsold),
            'unsold_examples', coalesce((select jsonb_agg(u.name order by u.name)
                                         from (select name from unsold order by name limit $7) u), '[]'))
    $q$, v_lines, v_unsold)
    into v_result using p_business, p_branch, p_from, p_to, p_cashier, p_method, p_limit;
    return v_result;
end
$$;

create or replace function private.assistant_product_ranking(p_business uuid, p_branch uuid,
                                                             p_from timestamptz, p_to timestamptz,
                                                             p_limit integer)
    returns jsonb
    language sql stable security invoker
    set search_path = ''
as $$
    select private.assistant_product_ranking(p_business, p_branch, p_from, p_to, null, null, p_limit)
$$;

-- Stock on hand: value at cost and at selling price, what is out of stock and what is running low.
-- Without a threshold, running low is what the app lists: a reorder level set and the quantity at
-- or below it (products without a level are never low). A threshold (a number the question
-- named) holds for every product instead. Out of stock is a quantity of 0 or less.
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
            select pr.name, pr.quantity, pr.cost_price, pr.selling_price, pr.reorder_level,
                   case when $3::integer is not null then $3 else pr.reorder_level end as low_at
            from public.products pr
            where pr.business_id = $1
              and ($2::uuid is null or pr.branch_id = $2)
        )
        select jsonb_build_object(
            'products', (select count(*) from p),
            'units', (select coalesce(sum(greatest(p.quantity, 0)), 0) from p),
            'value_at_cost', (select round(coalesce(sum(greatest(p.quantity, 0) * p.cost_price), 0)::numeric, 2) from p),
            'value_at_selling_price',
                (select round(coalesce(sum(greatest(p.quantity, 0) * p.selling_price), 0)::numeric, 2) from p),
            'low_stock_threshold', $3,
            'with_reorder_level', (select count(*) from p where p.reorder_level is not null),
            'out_of_stock', (select count(*) from p where p.quantity <= 0),
            'out_of_stock_products', coalesce((select jsonb_agg(x.name order by x.name)
                                               from (select name from p where quantity <= 0
                                                     order by name limit $4) x), '[]'),
            'low_stock', (select count(*) from p where p.quantity > 0 and p.quantity <= p.low_at),
            'low_stock_products',
                coalesce((select jsonb_agg(jsonb_build_object('product', x.name, 'quantity', x.quantity)
                                           || case when x.reorder_level is null or $3::integer is not null then '{}'::jsonb
                                                   else jsonb_build_object('reorder_level', x.reorder_level) end
                                           order by x.quantity, x.name)
                          from (select name, quantity, reorder_level from p
                                where quantity > 0 and quantity <= low_at
                                order by quantity, name limit $4) x), '[]'))
    $q$ into v_result using p_business, p_branch, p_threshold, p_limit;
    return v_result;
end
$$;

-- Stock received in the period (stock receipts): units, their value at cost, and the products
-- received most, by units.
create or replace function private.assistant_purchases(p_business uuid, p_branch uuid,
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
        with r as (
            select x.product_name, x.quantity, x.unit_cost
            from public.purchases x
            where x.business_id = $1
              and ($2::uuid is null or x.branch_id = $2)
              and x.created_at >= $3 and x.created_at < $4
        ), t as (
            select min(r.product_name) as product, sum(r.quantity) as units,
                   sum(r.quantity * r.unit_cost) as cost, count(*) as receipts
            from r group by lower(btrim(r.product_name))
        )
        select jsonb_build_object(
            'receipts', (select count(*) from r),
            'units', (select coalesce(sum(r.quantity), 0) from r),
            'cost', (select round(coalesce(sum(r.quantity * r.unit_cost), 0)::numeric, 2) from r),
            'largest', coalesce((select jsonb_agg(jsonb_build_object('product', x.product, 'units', x.units,
                                                                    'cost', round(x.cost::numeric, 2),
                                                                    'receipts', x.receipts)
                                                  order by x.units desc, x.product)
                                 from (select * from t order by units desc, product limit $5) x), '[]'))
    $q$ into v_result using p_business, p_branch, p_from, p_to, p_limit;
    return v_result;
end
$$;

-- Per-sale totals in the period with the sale's method, cashier and local hour and weekday (by the
-- zone's rules when p_zone is set, else by the offset); shared by the payment split, the staff
-- figures and the busiest times.
create or replace function private.assistant_sale_totals(p_business uuid, p_branch uuid,
                                                         p_from timestamptz, p_to timestamptz,
                                                         p_cashier uuid, p_method text,
                                                         p_zone text, p_offset integer)
    returns table (sale_id uuid, method text, cashier_key text, cashier text, local_hour integer,
                   local_weekday integer, total double precision)
    language plpgsql stable security invoker
    set search_path = ''
as $$
begin
    return query execute format($q$
        select s.id,
               private.assistant_method(s.payment_method),
               coalesce(s.cashier_id::text, 'name:' || lower(btrim(s.cashier_name))),
               coalesce(nullif(btrim(s.cashier_name), ''), 'Unknown'),
               extract(hour from private.assistant_local(s.created_at, $7, $8))::integer,
               extract(isodow from private.assistant_local(s.created_at, $7, $8))::integer,
               coalesce(i.total, 0)
        from public.sales s
        left join (select l.sale_id, sum(l.unit_price * l.quantity) as total
                   from (%s) l group by l.sale_id) i on i.sale_id = s.id
        where s.business_id = $1
          and ($2::uuid is null or s.branch_id = $2)
          and s.created_at >= $3 and s.created_at < $4
          and ($5::uuid is null or s.cashier_id = $5)
          and ($6::text is null or private.assistant_method(s.payment_method) = $6)
    $q$, private.assistant_filtered_lines_sql())
    using p_business, p_branch, p_from, p_to, p_cashier, p_method, p_zone, p_offset;
end
$$;

-- Sales and revenue per payment method. Methods are one method whatever their case ("credit" and
-- "Credit" are the same).
create or replace function private.assistant_payment_split(p_business uuid, p_branch uuid,
                                                           p_from timestamptz, p_to timestamptz,
                                                           p_cashier uuid)
    returns jsonb
    language sql stable security invoker
    set search_path = ''
as $$
    select coalesce(jsonb_agg(jsonb_build_object('method', x.method, 'sales', x.sales,
                                                 'revenue', round(x.revenue::numeric, 2))
                              order by x.revenue desc, x.sales desc, x.method), '[]')
    from (select min(t.method) as method, count(*) as sales, sum(t.total) as revenue
          from private.assistant_sale_totals(p_business, p_branch, p_from, p_to, p_cashier, null, null, 0) t
          group by lower(t.method)) x
$$;

create or replace function private.assistant_payment_split(p_business uuid, p_branch uuid,
                                                           p_from timestamptz, p_to timestamptz)
    returns jsonb
    language sql stable security invoker
    set search_path = ''
as $$
    select private.assistant_payment_split(p_business, p_branch, p_from, p_to, null)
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
          from private.assistant_sale_totals(p_business, p_branch, p_from, p_to, null, null, null, 0) t
          group by t.cashier_key) x
$$;

-- Sales by local hour of the day and by weekday, busiest first.
create or replace function private.assistant_busiest(p_business uuid, p_branch uuid,
                                                     p_from timestamptz, p_to timestamptz,
                                                     p_cashier uuid, p_zone text, p_offset integer)
    returns jsonb
    language sql stable security invoker
    set search_path = ''
as $$
    with t as (
        select * from private.assistant_sale_totals(p_business, p_branch, p_from, p_to, p_cashier, null,
                                                    p_zone, p_offset)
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

-- The forms these replace. Dropped, not kept beside them: a call with the old arguments would
-- otherwise be ambiguous between the two.
drop function if exists private.assistant_period(text, timestamptz, integer);
drop function if exists private.assistant_sale_totals(uuid, uuid, timestamptz, timestamptz, integer);
drop function if exists private.assistant_busiest(uuid, uuid, timestamptz, timestamptz, integer);

-- Rights -------------------------------------------------------------------------------------------
do $$
declare
    f text;
begin
    foreach f in array array[
        'private.assistant_money(double precision, text)',
        'private.assistant_zone(text)',
        'private.assistant_local(timestamptz, text, integer)',
        'private.assistant_utc(timestamp, text, integer)',
        'private.assistant_period(text, timestamptz, integer, text)',
        'private.assistant_role(uuid)',
        'private.assistant_method(text)',
        'private.assistant_filtered_lines_sql()',
        'private.assistant_sales_figures(uuid, uuid, timestamptz, timestamptz, uuid, text)',
        'private.assistant_sales_figures(uuid, uuid, timestamptz, timestamptz)',
        'private.assistant_product_ranking(uuid, uuid, timestamptz, timestamptz, uuid, text, integer)',
        'private.assistant_product_ranking(uuid, uuid, timestamptz, timestamptz, integer)',
        'private.assistant_stock(uuid, uuid, integer, integer)',
        'private.assistant_purchases(uuid, uuid, timestamptz, timestamptz, integer)',
        'private.assistant_sale_totals(uuid, uuid, timestamptz, timestamptz, uuid, text, text, integer)',
        'private.assistant_payment_split(uuid, uuid, timestamptz, timestamptz, uuid)',
        'private.assistant_payment_split(uuid, uuid, timestamptz, timestamptz)',
        'private.assistant_staff(uuid, uuid, timestamptz, timestamptz)',
        'private.assistant_busiest(uuid, uuid, timestamptz, timestamptz, uuid, text, integer)'] loop
        execute format('revoke all on function %s from public', f);
        execute format('grant execute on function %s to authenticated', f);
    end loop;
end
$$;
