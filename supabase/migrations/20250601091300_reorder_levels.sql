-- Reorder levels: a product may carry the stock level at which it should be reordered.
--
-- products.reorder_level is a whole number of units, 0 or more, or null for "no level". The app
-- lists a product with a level as low on stock once its quantity is at or below the level; a
-- product without one is never listed there. The assistant's stock answer uses the level where a
-- product has one and its own threshold (5 units, or the number named in the question) where it
-- has none, so a business that never sets a level gets the answers it got before, word for word.
--
-- The column is synced like the rest of the product row (the change marker of the products table
-- covers it). Staff who may change products may set it (column grants below; the row policies of
-- products already decide who may write which rows).
--
-- Written to be applied again without error, and by a deploying role that is no superuser.

alter table public.products add column if not exists reorder_level integer;

do $$
begin
    if not exists (select 1 from pg_catalog.pg_constraint k
                   where k.conname = 'products_reorder_level_range'
                     and k.conrelid = 'public.products'::regclass) then
        alter table public.products
            add constraint products_reorder_level_range
            check (reorder_level is null or (reorder_level >= 0 and reorder_level <= 1000000000));
    end if;
end
$$;

grant insert (reorder_level), update (reorder_level) on table public.products to authenticated;

-- Stock on hand: value at cost and at selling price, and what is out or running low. A product is
-- running low when it has stock left and no more than its reorder level, or, without a level, no
-- more than p_threshold. The count of products with a level is given only when there is one.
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
                   coalesce(pr.reorder_level, $3) as low_at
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
            'low_stock', (select count(*) from p where p.quantity > 0 and p.quantity <= p.low_at),
            'low_stock_products',
                coalesce((select jsonb_agg(jsonb_build_object('product', x.name, 'quantity', x.quantity)
                                           || case when x.reorder_level is null then '{}'::jsonb
                                                   else jsonb_build_object('reorder_level', x.reorder_level) end
                                           order by x.quantity, x.name)
                          from (select name, quantity, reorder_level from p
                                where quantity > 0 and quantity <= low_at
                                order by quantity, name limit $4) x), '[]'))
            || coalesce((select jsonb_build_object('with_reorder_level', count(*))
                         from p where p.reorder_level is not null
                         having count(*) > 0), '{}'::jsonb)
    $q$ into v_result using p_business, p_branch, p_threshold, p_limit;
    return v_result;
end
$$;

-- The assistant's composer, as before, with the stock answer naming reorder levels where products
-- have them.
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
        elsif (f ->> 'out_of_stock')::bigint = 0 and (f ->> 'low_stock')::bigint = 0
              and coalesce((f ->> 'with_reorder_level')::bigint, 0) = 0 then
            v_answer := 'Nothing is running low ' || v_where || ': every product has more than '
                        || private.assistant_plural(v_threshold, 'unit', 'units') || ' in stock.';
        elsif (f ->> 'out_of_stock')::bigint = 0 and (f ->> 'low_stock')::bigint = 0 then
            v_answer := 'Nothing is running low ' || v_where || ': every product is above its reorder level'
                        || case when (f ->> 'with_reorder_level')::bigint < (f ->> 'products')::bigint
                                then ' (or has more than ' || private.assistant_plural(v_threshold, 'unit', 'units')
                                     || ' in stock where none is set)'
                                else '' end || '.';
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
                v_lines := v_lines || ('Running low ('
                                       || case when coalesce((f ->> 'with_reorder_level')::bigint, 0) = 0
                                               then v_threshold || ' or fewer left'
                                               when (f ->> 'with_reorder_level')::bigint < (f ->> 'products')::bigint
                                               then 'at or below the reorder level, or ' || v_threshold
                                                    || ' or fewer left without one'
                                               else 'at or below the reorder level' end
                                       || '): '
                                       || (select string_agg((x.value ->> 'product') || ' ' || (x.value ->> 'quantity') || ' left'
                                                             || coalesce(' (reorder at ' || (x.value ->> 'reorder_level') || ')', ''),
                                                             ', ')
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

revoke all on function private.assistant_stock(uuid, uuid, integer, integer) from public;
grant execute on function private.assistant_stock(uuid, uuid, integer, integer) to authenticated;
revoke all on function private.assistant_compose(text, jsonb, integer, uuid, text, text, timestamptz) from public;
grant execute on function private.assistant_compose(text, jsonb, integer, uuid, text, text, timestamptz) to authenticated;
