-- The assistant's composer and entry point, with the caller's time zone and role.
--
-- The figures it composes from, and what the zone and the role change, are described in
-- 20250601091800_figures.sql, which this follows. Here: what a question asks (topics in order,
-- periods by number, week, month name or year, a payment method, the asking person), the answer
-- for each role, and public.assistant_answer taking the caller's time zone name.
--
-- Written to be applied again without error, by a deploying role that is no superuser.

-- The composer -------------------------------------------------------------------------------------

-- What a question asks about: the topic, and the period, scope, limits, payment method and person
-- it names. Matching is on lower-case words with punctuation removed; the first topic that matches
-- wins, so the more specific ones come first (running low before the value of stock, stock bought
-- before stock held, profit before the payment split).
create or replace function private.assistant_read_question(p_question text)
    returns jsonb
    language plpgsql immutable
    set search_path = ''
as $$
declare
    t text := ' ' || btrim(regexp_replace(replace(replace(lower(coalesce(p_question, '')), '''', ''), '’', ''),
                                          '[^[:alnum:]]+', ' ', 'g')) || ' ';
    n text;
    v_words text[] := array['one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine', 'ten',
                            'eleven', 'twelve'];
    v_months text[] := array['january', 'february', 'march', 'april', 'may', 'june', 'july', 'august',
                             'september', 'october', 'november', 'december'];
    v_topic text;
    v_period text;
    v_below text;
    v_at_most text;
    v_method text;
    v_match text[];
    i integer;
begin
    -- Numbers written as words count as numbers ("the last two weeks").
    n := t;
    for i in 1 .. array_length(v_words, 1) loop
        n := regexp_replace(n, '\m' || v_words[i] || '\M', i::text, 'g');
    end loop;
    n := regexp_replace(n, '\m(last|past|previous) (day|week|month)\M', '\1 1 \2', 'g');

    -- Topic.
    if t ~ '^ (hi|hello|hey|help|good (morning|afternoon|evening)|what can you (do|answer)|how can you help)( (there|me|you))? $' then
        v_topic := 'help';
    elsif t ~ '\m(repay|repays|repaid|repayment|repayments|paid back|pay back|paying back|debt payments?|credit payments?|collected)\M' then
        v_topic := 'repayments';
    elsif t ~ '\m(owe|owes|owed|owing|debt|debts|debtor|debtors|unpaid|outstanding|credit balance|balances)\M' then
        v_topic := 'debts';
    elsif t ~ '\m(running low|low stock|low on|are low|is low|getting low|almost out|out of stock|sold out|run out|running out|ran out|finished|restock|re stock|reorder|re order|stock levels?|need to buy|order more)\M'
          or t ~ '\m(below|under|fewer than|less than|at most|up to) [0-9]+ (units?|items?|pieces|left|in stock)\M' then
        v_topic := 'low_stock';
    elsif t ~ '\m(i|we) (bought|buy|purchased|restocked|received)\M'
          or t ~ '\m(did|have|do) (i|we) (buy|purchase|receive|restock)\M'
          or t ~ '\m(purchases|stock receipts?|stock received|received stock|stock in|deliveries|delivered)\M'
          or t ~ '\m(bought|purchased|received)\M.*\m(stock|goods|units|products|items|from suppliers?)\M'
          or t ~ '\m(stock|goods)\M.*\m(bought|purchased|received)\M' then
        v_topic := 'purchases';
    elsif t ~ '\m(stock|inventory|goods)\M.*\m(value|valued|worth)\M'
          or t ~ '\m(value|worth)\M.*\m(stock|inventory|goods|shelves|shelf)\M'
          or t ~ '\m(how much stock|stock on hand|stock do i have|inventory)\M' then
        v_topic := 'stock_value';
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
    elsif t ~ '\m(profit|profits|profitable|margin|margins|net income|earnings|gain|gains)\M' then
        v_topic := 'profit';
    elsif t ~ '\m(payment methods?|payment types?|payment split|how (did|do) (customers|people|they) pay|paid (by|with|in)|cash|card|cards|pos|bank transfers?|transfers|mpesa|m pesa|mobile money|credit sales)\M' then
        v_topic := 'payments';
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

    -- A payment method named for profit or sales ("profit from cash sales").
    if v_topic in ('profit', 'sales', 'count', 'average') then
        v_method := case when t ~ '\mcash\M' then 'Cash'
                         when t ~ '\m(card|cards|pos)\M' then 'Card / POS'
                         when t ~ '\m(bank transfers?|transfers?)\M' then 'Bank Transfer'
                         when t ~ '\mcredit\M' then 'Credit' end;
    end if;

    -- Period.
    v_period := case
        when t ~ '\m(today|tonight|this morning|this afternoon|this evening|so far today)\M' then 'today'
        when t ~ '\myesterday\M' then 'yesterday'
        when n ~ '\m(last|past|previous) [0-9]{1,4} days?\M'
            then 'last_days:' || substring(n from '\m(?:last|past|previous) ([0-9]{1,4}) days?\M')
        when n ~ '\m(last|past|previous) [0-9]{1,3} weeks?\M' and not n ~ '\m(last|previous) 1 week\M'
            then 'last_weeks:' || substring(n from '\m(?:last|past|previous) ([0-9]{1,3}) weeks?\M')
            -- "the past week" is the last 7 days; "last week" is the calendar week before this one.
        when t ~ '\mpast month\M' then 'last_30_days'
        when t ~ '\m(last|previous) week\M' then 'last_week'
        when t ~ '\m(last|previous) month\M' then 'last_month'
        when t ~ '\m(last|previous) year\M' then 'last_year'
        when t ~ '\m(this|current) week\M' or t ~ '\mweek so far\M' then 'this_week'
        when t ~ '\m(this|current) month\M' or t ~ '\mmonth so far\M' then 'this_month'
        when t ~ '\m(this|current) year\M' or t ~ '\m(year so far|ytd)\M' then 'this_year'
        when t ~ '\m(all time|ever|since (we|i) (started|opened)|to date|lifetime|in total)\M' then 'all_time'
    end;
    if v_period is null then
        -- A month by name; "may" only after "in", "of", "for" or "during", or before a year.
        v_match := regexp_match(t, '\m(january|february|march|april|june|july|august|september|sept|october|november|december)\M( ([0-9]{4})\M)?');
        if v_match is null then
            v_match := regexp_match(t, '\m(?:in|of|for|during) (may)\M( ([0-9]{4})\M)?');
        end if;
        if v_match is null then
            v_match := regexp_match(t, '\m(may) ([0-9]{4})\M()');
            if v_match is not null then
                v_match := array[v_match[1], ' ' || v_match[2], v_match[2]];
            end if;
        end if;
        if v_match is not null then
            v_period := 'month:' || coalesce(array_position(v_months, v_match[1]),
                                             case when v_match[1] = 'sept' then 9 end)
                        || coalesce(':' || nullif(v_match[3], ''), '');
        end if;
    end if;
    v_period := coalesce(v_period, case
        when t ~ '\m(week|weekly)\M' then 'this_week'
        when t ~ '\m(month|monthly)\M' then 'this_month'
        when t ~ '\m(year|yearly|annual)\M' then 'this_year'
        when t ~ '\m(day|daily)\M' then 'today' end);

    v_below := substring(t from '\m(?:below|under|less than|fewer than) ([0-9]{1,6})\M');
    v_at_most := substring(t from '\m(?:at most|up to) ([0-9]{1,6})\M');
    return jsonb_build_object(
        'topic', v_topic,
        'period', v_period,
        -- Words of a period the composer does not know ("last quarter", "since Easter", "in 2023").
        'unknown_period', v_period is null
                          and t ~ '\m(quarter|since|between|ago|weekend|fortnight|season|holiday|christmas|easter|(last|past|previous|next) [a-z0-9]+|[0-9]{4})\M',
        'all_branches', t ~ '\m(all|every|both|each|across|whole|entire) (my |the |of my |of the )?(branches|branch|shops|shop|stores|store|locations|business|company)\M'
                        or t ~ '\m(business|company) wide\M' or t ~ '\moverall\M',
        'by_units', t ~ '\m(units?|quantity|quantities|pieces|volume|how many|number of items|count)\M',
        'follow_up', t ~ '^ (and|what about|how about|also|same for|what of)\M',
        'first_person', t ~ '\m(i|my|me|mine|myself)\M',
        'method', v_method,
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

-- The answer to one question, with the facts it was made from. p_now is the moment the question
-- is asked (now() in assistant_answer; fixed in tests); p_time_zone the caller's zone name, used
-- when PostgreSQL knows it (else p_offset).
create or replace function private.assistant_compose(p_question text,
                                                     p_history jsonb,
                                                     p_offset integer,
                                                     p_branch_id uuid,
                                                     p_currency_code text,
                                                     p_currency_symbol text,
                                                     p_now timestamptz,
                                                     p_time_zone text default null)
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
    v_mine boolean := (q ->> 'first_person')::boolean;
    v_method text := q ->> 'method';
    v_zone text := private.assistant_zone(p_time_zone);
    v_scope record;
    v_period record;
    v_role text;
    v_limited boolean;
    v_cashier uuid;
    v_sym text;
    v_where text;
    v_top integer := (q ->> 'top')::integer;
    v_threshold integer := (q ->> 'threshold')::integer;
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
                v_method := coalesce(v_method, v_prev ->> 'method');
            end if;
            if (q ->> 'follow_up')::boolean then
                if v_period_kind is null then
                    v_period_kind := v_prev ->> 'period';
                end if;
                v_all := v_all or (v_prev ->> 'all_branches')::boolean;
                v_mine := v_mine or (v_prev ->> 'first_person')::boolean;
            end if;
        end if;
    end if;

    select * into v_scope from private.assistant_scope(p_branch_id, coalesce(v_all, false));
    v_role := coalesce(private.assistant_role(v_scope.business_id), 'cashier');
    -- What a cashier's or stock manager's dashboard never shows, the assistant does not tell them.
    v_limited := v_role in ('cashier', 'stock_manager');
    -- A cashier's "I" and "my" are their own sales.
    if v_role = 'cashier' and v_mine then
        v_cashier := (select auth.uid());
    end if;
    v_sym := coalesce(v_scope.currency_symbol, nullif(btrim(coalesce(p_currency_symbol, '')), ''),
                      nullif(btrim(coalesce(p_currency_code, '')) || ' ', ' '), '');
    v_where := case when v_scope.branch_id is null and v_scope.is_owner then 'across all branches'
                    else 'at ' || v_scope.scope_label end;
    if v_cashier is not null then
        v_where := 'by you ' || v_where;
    end if;

    if v_topic is null or v_topic = 'help' then
        v_recognised := v_topic = 'help';
        v_topic := 'summary';
    end if;
    v_period_kind := coalesce(v_period_kind,
                              case when v_topic in ('best_sellers', 'worst_sellers', 'busiest') then 'last_30_days'
                                   when v_topic in ('expenses', 'repayments', 'purchases') then 'this_month'
                                   else 'today' end);
    select * into v_period from private.assistant_period(v_period_kind, p_now, p_offset, v_zone);

    if v_limited and v_topic in ('profit', 'expenses', 'staff') then
        v_answer := 'That is for the owner or a manager.';
        v_facts := '{}'::jsonb;
        v_timeless := true;
        v_topic := 'not_for_role';
    end if;

    case v_topic
    when 'not_for_role' then
        null;

    when 'sales', 'count', 'average' then
        f := private.assistant_sales_figures(v_scope.business_id, v_scope.branch_id, v_period.from_at, v_period.to_at,
                                             v_cashier, v_method);
        if v_limited then
            f := f - array['cost', 'profit'];
        end if;
        if (f ->> 'sales')::bigint = 0 then
            v_answer := 'No ' || coalesce(v_method || ' ', '') || 'sales ' || v_period.label || ' ' || v_where || '.';
        elsif v_topic = 'count' then
            v_answer := private.assistant_plural((f ->> 'sales')::numeric, coalesce(v_method || ' ', '') || 'sale',
                                                 coalesce(v_method || ' ', '') || 'sales')
                        || ' ' || v_period.label
                        || ' ' || v_where || ', worth ' || private.assistant_m(f, 'revenue', v_sym)
                        || ' (' || private.assistant_plural((f ->> 'units')::numeric, 'item', 'items') || ' sold).';
        elsif v_topic = 'average' then
            v_answer := 'The average ' || coalesce(v_method || ' ', '') || 'sale ' || v_period.label || ' ' || v_where
                        || ' was ' || private.assistant_m(f, 'average_sale', v_sym) || ', over '
                        || private.assistant_plural((f ->> 'sales')::numeric, 'sale', 'sales') || ' worth '
                        || private.assistant_m(f, 'revenue', v_sym) || '.';
        else
            v_answer := coalesce(v_method || ' sales ', 'Sales ') || v_period.label || ' ' || v_where || ': '
                        || private.assistant_m(f, 'revenue', v_sym) || ' from '
                        || private.assistant_plural((f ->> 'sales')::numeric, 'sale', 'sales') || ' ('
                        || private.assistant_plural((f ->> 'units')::numeric, 'item', 'items') || ' sold). '
                        || case when v_limited then 'Average sale '
                                else 'Profit ' || private.assistant_m(f, 'profit', v_sym) || ', average sale ' end
                        || private.assistant_m(f, 'average_sale', v_sym) || '.';
        end if;
        v_facts := jsonb_build_object('sales', f);

    when 'profit' then
        f := private.assistant_sales_figures(v_scope.business_id, v_scope.branch_id, v_period.from_at, v_period.to_at,
                                             v_cashier, v_method);
        v_answer := 'Profit ' || coalesce('from ' || v_method || ' sales ', '') || v_period.label || ' ' || v_where || ': '
                    || private.assistant_m(f, 'profit', v_sym) || ' on sales of '
                    || private.assistant_m(f, 'revenue', v_sym) || ' (cost of goods '
                    || private.assistant_m(f, 'cost', v_sym)
                    || case when (f ->> 'revenue')::numeric > 0
                            then ', margin ' || round((f ->> 'profit')::numeric * 100 / (f ->> 'revenue')::numeric, 1) || '%'
                            else '' end
                    || ').';
        if v_method is null then
            -- Expenses belong to no payment method, so they are taken off only the whole profit.
            f2 := private.assistant_expenses(v_scope.business_id, v_scope.branch_id, v_period.from_at, v_period.to_at, v_top);
            v_answer := v_answer || ' Expenses ' || private.assistant_m(f2, 'total', v_sym)
                        || ', so profit after expenses is '
                        || private.assistant_money((f ->> 'profit')::double precision - (f2 ->> 'total')::double precision, v_sym)
                        || '.';
            v_facts := jsonb_build_object('sales', f, 'expenses', f2,
                                          'profit_after_expenses',
                                          round((f ->> 'profit')::numeric - (f2 ->> 'total')::numeric, 2));
        else
            v_facts := jsonb_build_object('sales', f, 'payment_method', v_method);
        end if;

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
                                               v_period.to_at, v_cashier, null, v_top);
        if v_limited then
            -- Each ranked product carries its profit; a limited role gets the ranking without it.
            select jsonb_object_agg(e.key, case when jsonb_typeof(e.value) = 'array' and e.key like '%\_by\_%'
                                                then (select coalesce(jsonb_agg(x.value - 'profit' order by x.n), '[]')
                                                      from jsonb_array_elements(e.value) with ordinality x(value, n))
                                                else e.value end)
            into f from jsonb_each(f) e;
        end if;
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

    when 'stock_value' then
        f := private.assistant_stock(v_scope.business_id, v_scope.branch_id, null, 10);
        -- A stock manager works with cost prices (products, stock receipts); a cashier does not.
        if v_role = 'cashier' then
            f := f - 'value_at_cost';
            v_answer := 'Stock ' || v_where || ' is worth ' || private.assistant_m(f, 'value_at_selling_price', v_sym)
                        || ' at selling prices, ';
        else
            v_answer := 'Stock ' || v_where || ' is worth ' || private.assistant_m(f, 'value_at_cost', v_sym)
                        || ' at cost (' || private.assistant_m(f, 'value_at_selling_price', v_sym)
                        || ' at selling prices), ';
        end if;
        v_answer := v_answer || private.assistant_plural((f ->> 'units')::numeric, 'unit', 'units')
                    || ' across ' || private.assistant_plural((f ->> 'products')::numeric, 'product', 'products') || '.';
        v_facts := jsonb_build_object('stock', f - array['out_of_stock_products', 'low_stock_products']);
        v_timeless := true;

    when 'low_stock' then
        f := private.assistant_stock(v_scope.business_id, v_scope.branch_id, v_threshold, 10);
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
                                   || case when v_threshold is not null then v_threshold || ' or fewer left'
                                           else 'at or below the reorder level' end
                                   || '): '
                                   || (select string_agg((x.value ->> 'product') || ' ' || (x.value ->> 'quantity') || ' left'
                                                         || coalesce(' (reorder at ' || (x.value ->> 'reorder_level') || ')', ''),
                                                         ', ')
                                       from jsonb_array_elements(f -> 'low_stock_products') x)
                                   || case when (f ->> 'low_stock')::bigint > 10
                                           then ' and ' || ((f ->> 'low_stock')::bigint - 10) || ' more'
                                           else '' end || '.');
        elsif v_threshold is null and (f ->> 'with_reorder_level')::bigint = 0 then
            v_lines := v_lines || ('No product ' || v_where || ' has a reorder level, so none is listed as running low. '
                                   || 'Set one for a product under Inventory, or ask for a number, such as "Which products '
                                   || 'have fewer than 10 units?".');
        end if;
        if (f ->> 'out_of_stock')::bigint = 0 and (f ->> 'low_stock')::bigint = 0 then
            v_answer := case when v_threshold is not null
                             then 'Nothing is running low ' || v_where || ': every product has more than '
                                  || private.assistant_plural(v_threshold, 'unit', 'units') || ' in stock.'
                             when (f ->> 'with_reorder_level')::bigint > 0
                             then 'Nothing is running low ' || v_where || ': every product with a reorder level is above it.'
                             else 'Nothing is out of stock ' || v_where || '. ' || v_lines[1] end;
        else
            v_answer := 'Stock alerts ' || v_where || ':' || chr(10) || array_to_string(v_lines, chr(10));
        end if;
        v_facts := jsonb_build_object('stock', f - case when v_role = 'cashier' then array['value_at_cost']
                                                        else array[]::text[] end);
        v_timeless := true;

    when 'purchases' then
        f := private.assistant_purchases(v_scope.business_id, v_scope.branch_id, v_period.from_at, v_period.to_at, v_top);
        if v_role = 'cashier' then
            f := (f - 'cost') || jsonb_build_object('largest', (select coalesce(jsonb_agg(x.value - 'cost' order by x.n), '[]')
                                                                from jsonb_array_elements(f -> 'largest') with ordinality x(value, n)));
        end if;
        if (f ->> 'receipts')::bigint = 0 then
            v_answer := 'No stock was received ' || v_period.label || ' ' || v_where || '.';
        else
            v_lines := array[]::text[];
            for v_entry in select e.value from jsonb_array_elements(f -> 'largest') e loop
                v_lines := v_lines || ('- ' || (v_entry ->> 'product') || ': '
                                       || private.assistant_plural((v_entry ->> 'units')::numeric, 'unit', 'units')
                                       || case when v_entry ? 'cost'
                                               then ' (' || private.assistant_m(v_entry, 'cost', v_sym) || ')' else '' end);
            end loop;
            v_answer := 'Stock received ' || v_period.label || ' ' || v_where || ': '
                        || private.assistant_plural((f ->> 'units')::numeric, 'unit', 'units')
                        || case when f ? 'cost' then ' costing ' || private.assistant_m(f, 'cost', v_sym) else '' end
                        || ' in ' || private.assistant_plural((f ->> 'receipts')::numeric, 'stock receipt', 'stock receipts')
                        || '. Most received:' || chr(10) || array_to_string(v_lines, chr(10));
        end if;
        v_facts := jsonb_build_object('stock_received', f);

    when 'debts' then
        f := private.assistant_debts(v_scope.business_id, v_scope.branch_id, v_top);
        if v_limited then
            f := f || jsonb_build_object('largest_debtors',
                                         (select coalesce(jsonb_agg(x.value - 'phone' order by x.n), '[]')
                                          from jsonb_array_elements(f -> 'largest_debtors') with ordinality x(value, n)));
        end if;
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
        v_list := private.assistant_payment_split(v_scope.business_id, v_scope.branch_id, v_period.from_at,
                                                  v_period.to_at, v_cashier);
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
        f := private.assistant_busiest(v_scope.business_id, v_scope.branch_id, v_period.from_at, v_period.to_at,
                                       v_cashier, v_zone, p_offset);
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
        f := private.assistant_sales_figures(v_scope.business_id, v_scope.branch_id, v_period.from_at, v_period.to_at,
                                             v_cashier, null);
        f2 := private.assistant_stock(v_scope.business_id, v_scope.branch_id, null, 10);
        f3 := private.assistant_debts(v_scope.business_id, v_scope.branch_id, v_top);
        if v_limited then
            f := f - array['cost', 'profit'];
        end if;
        v_answer := 'Overview ' || v_period.label || ' ' || v_where || ': sales '
                    || private.assistant_m(f, 'revenue', v_sym) || ' from '
                    || private.assistant_plural((f ->> 'sales')::numeric, 'sale', 'sales')
                    || case when v_limited then '' else ', profit ' || private.assistant_m(f, 'profit', v_sym) end || '. '
                    || private.assistant_plural((f2 ->> 'out_of_stock')::numeric, 'product is', 'products are')
                    || ' out of stock and ' || (f2 ->> 'low_stock') || ' running low. Customers owe '
                    || private.assistant_m(f3, 'outstanding', v_sym) || '.';
        v_facts := jsonb_build_object('sales', f,
                                      'stock', f2 - array['out_of_stock_products', 'low_stock_products', 'value_at_cost'],
                                      'debts', f3 - 'largest_debtors');

    else -- summary: a greeting, a request for help, or a question the composer does not know
        select * into v_period from private.assistant_period('today', p_now, p_offset, v_zone);
        f := private.assistant_sales_figures(v_scope.business_id, v_scope.branch_id, v_period.from_at, v_period.to_at,
                                             v_cashier, null);
        select * into v_period from private.assistant_period('this_month', p_now, p_offset, v_zone);
        f2 := private.assistant_sales_figures(v_scope.business_id, v_scope.branch_id, v_period.from_at, v_period.to_at,
                                              v_cashier, null);
        f3 := private.assistant_stock(v_scope.business_id, v_scope.branch_id, null, 10);
        if v_limited then
            f := f - array['cost', 'profit'];
            f2 := f2 - array['cost', 'profit'];
        end if;
        v_facts := jsonb_build_object('today', f, 'this_month', f2,
                                      'stock', f3 - array['out_of_stock_products', 'low_stock_products', 'value_at_cost'],
                                      'debts', private.assistant_debts(v_scope.business_id, v_scope.branch_id, v_top)
                                               - 'largest_debtors');
        select * into v_period from private.assistant_period('today', p_now, p_offset, v_zone);
        v_answer := case when v_recognised then 'I answer questions about your business from its own records.'
                         else 'I did not understand that question, so here is a summary.' end
                    || ' Today ' || v_where || ': sales ' || private.assistant_m(f, 'revenue', v_sym) || ' from '
                    || private.assistant_plural((f ->> 'sales')::numeric, 'sale', 'sales')
                    || case when v_limited then '' else ', profit ' || private.assistant_m(f, 'profit', v_sym) end
                    || '.' || chr(10)
                    || 'You can ask, for example:' || chr(10)
                    || '- How much did I sell today?' || chr(10)
                    || case when v_limited then '' else '- What is my profit this month?' || chr(10) end
                    || '- Which products are running low?' || chr(10)
                    || '- Who owes me money?' || chr(10)
                    || '- What are my best sellers this week?' || chr(10)
                    || case when v_limited then '' else '- What were my expenses last month?' || chr(10) end
                    || '- When are my busiest hours?';
    end case;

    -- A period the composer could not read is answered for its default, and says so.
    if (q ->> 'unknown_period')::boolean and not v_timeless and v_topic <> 'summary' then
        v_answer := v_answer || chr(10) || 'I did not recognise the period in your question, so this is for '
                    || v_period.label || '.';
    end if;

    v_facts := jsonb_build_object('business', v_scope.business_name,
                                  'scope', v_scope.scope_label,
                                  'currency_symbol', v_sym,
                                  'topic', v_topic,
                                  'recognised', v_recognised,
                                  'period', case when v_timeless then null
                                                 else jsonb_build_object('name', v_period.label,
                                                                         'from', v_period.from_at,
                                                                         'to', v_period.to_at) end,
                                  'time_zone', v_zone,
                                  'timezone_offset_minutes', p_offset)
               || case when v_cashier is not null then jsonb_build_object('sales_of', 'the asking cashier')
                       else '{}'::jsonb end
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

-- Entry point --------------------------------------------------------------------------------------

-- As before, with the caller's time zone name (at most 64 characters; null or unknown: the offset).
create or replace function public.assistant_answer(p_question text,
                                                   p_history jsonb,
                                                   p_timezone_offset_minutes integer,
                                                   p_branch_id uuid,
                                                   p_currency_code text,
                                                   p_currency_symbol text,
                                                   p_time_zone text default null)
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
    if char_length(coalesce(p_time_zone, '')) > 64 then
        raise exception 'time_zone must be a time zone name of at most 64 characters.' using errcode = 'PT400';
    end if;
    if char_length(coalesce(p_currency_code, '')) > 16 or char_length(coalesce(p_currency_symbol, '')) > 16 then
        raise exception 'currency_code and currency_symbol must be texts of at most 16 characters.'
            using errcode = 'PT400';
    end if;

    perform private.assistant_take_turn();
    return private.assistant_compose(v_question, v_history, p_timezone_offset_minutes, p_branch_id,
                                     p_currency_code, p_currency_symbol, now(), nullif(p_time_zone, ''));
end
$$;

-- The forms these replace. Dropped, not kept beside them: a call with the old arguments would
-- otherwise be ambiguous between the two.
drop function if exists public.assistant_answer(text, jsonb, integer, uuid, text, text);
drop function if exists private.assistant_compose(text, jsonb, integer, uuid, text, text, timestamptz);

-- Rights -------------------------------------------------------------------------------------------
do $$
declare
    f text;
begin
    foreach f in array array[
        'private.assistant_read_question(text)',
        'private.assistant_m(jsonb, text, text)',
        'private.assistant_compose(text, jsonb, integer, uuid, text, text, timestamptz, text)'] loop
        execute format('revoke all on function %s from public', f);
        execute format('grant execute on function %s to authenticated', f);
    end loop;
    execute 'revoke all on function public.assistant_answer(text, jsonb, integer, uuid, text, text, text) from public';
    if exists (select 1 from pg_roles where rolname = 'anon') then
        execute 'revoke all on function public.assistant_answer(text, jsonb, integer, uuid, text, text, text) from anon';
    end if;
    if exists (select 1 from pg_roles where rolname = 'service_role') then
        execute 'revoke all on function public.assistant_answer(text, jsonb, integer, uuid, text, text, text) from service_role';
    end if;
    execute 'grant execute on function public.assistant_answer(text, jsonb, integer, uuid, text, text, text) to authenticated';
end
$$;
