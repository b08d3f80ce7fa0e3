-- The assistant on stock counts: "How much stock did we lose this month?".
--
-- private.assistant_stock_loss_compose answers questions about stock lost (or found) by counts, by
-- period ("this month" unless the question names another), from the stock adjustments the caller
-- may read, with the caller's rights like the rest of the assistant: the owner hears of every
-- branch or the one asked about; managers, stock managers and accountants of their branch; a
-- cashier reads none. Any other question returns null and public.assistant_answer goes on as
-- before.
--
-- Written to be applied again without error, by a deploying role that is no superuser.

-- Whether the question is about stock lost or found.
create or replace function private.assistant_stock_loss_question(p_question text)
    returns boolean
    language sql immutable
    set search_path = ''
as $$
    select t ~ '\m(lose|lost|loss|losses|losing|missing|shrinkage|stolen|theft|damaged|expired|write off|written off|adjusted|adjustment|adjustments)\M'
           and t ~ '\m(stock|stocks|inventory|goods|items|products|shelf|shelves|count|counts|counted)\M'
    from (select ' ' || btrim(regexp_replace(replace(lower(coalesce(p_question, '')), '''', ''),
                                             '[^[:alnum:]]+', ' ', 'g')) || ' ' as t) q
$$;

-- The answer to a stock-loss question, in the composer's shape; null for any other question.
create or replace function private.assistant_stock_loss_compose(p_question text,
                                                                p_history jsonb,
                                                                p_offset integer,
                                                                p_branch_id uuid,
                                                                p_currency_symbol text,
                                                                p_now timestamptz,
                                                                p_time_zone text default null)
    returns jsonb
    language plpgsql stable security invoker
    set search_path = ''
as $$
declare
    q jsonb;
    v_zone text := private.assistant_zone(p_time_zone);
    v_scope record;
    v_period record;
    v_sym text;
    v_answer text;
    v_facts jsonb;
    v_lines text;
    v_count integer;
    v_lost_units bigint;
    v_found_units bigint;
    v_lost double precision;
    v_found double precision;
begin
    if not private.assistant_stock_loss_question(p_question) then
        return null;
    end if;
    q := private.assistant_read_question(p_question);
    select * into v_scope from private.assistant_scope(p_branch_id, coalesce((q ->> 'all_branches')::boolean, false));
    v_sym := coalesce(nullif(p_currency_symbol, ''), v_scope.currency_symbol, '');
    select * into v_period
    from private.assistant_period(coalesce(q ->> 'period', 'this_month'), p_now, p_offset, v_zone);

    -- By reason: units and value (at the cost of the day) lost and found.
    select coalesce(sum(r.adjustments), 0), coalesce(sum(r.units_lost), 0), coalesce(sum(r.units_found), 0),
           coalesce(sum(r.value_lost), 0), coalesce(sum(r.value_found), 0),
           coalesce(jsonb_agg(jsonb_build_object('reason', r.reason, 'units_lost', r.units_lost,
                                                 'value_lost', r.value_lost, 'units_found', r.units_found,
                                                 'value_found', r.value_found)
                              order by r.value_lost desc, r.reason), '[]')
    into v_count, v_lost_units, v_found_units, v_lost, v_found, v_facts
    from (select a.reason, count(*) as adjustments,
                 coalesce(sum(greatest(a.quantity_before - a.quantity_after, 0)), 0) as units_lost,
                 coalesce(sum(greatest(a.quantity_before - a.quantity_after, 0) * a.unit_cost), 0) as value_lost,
                 coalesce(sum(greatest(a.quantity_after - a.quantity_before, 0)), 0) as units_found,
                 coalesce(sum(greatest(a.quantity_after - a.quantity_before, 0) * a.unit_cost), 0) as value_found
          from public.stock_adjustments a
          where a.business_id = v_scope.business_id
            and a.created_at >= v_period.from_at and a.created_at < v_period.to_at
            and (v_scope.branch_id is null or a.branch_id = v_scope.branch_id)
          group by a.reason) r;

    if v_count = 0 then
        v_answer := 'No stock was adjusted by a count ' || v_period.label || ' (' || v_scope.scope_label
                    || '), so no loss is recorded. Count the shelf with "Stock count" in Inventory to find out.';
    else
        select string_agg('- ' || upper(left(e ->> 'reason', 1)) || substr(e ->> 'reason', 2) || ': '
                          || concat_ws('; ',
                                       case when (e ->> 'units_lost')::numeric > 0
                                            then private.assistant_plural((e ->> 'units_lost')::numeric, 'unit', 'units')
                                                 || ' lost, ' || private.assistant_money((e ->> 'value_lost')::double precision, v_sym)
                                       end,
                                       case when (e ->> 'units_found')::numeric > 0
                                            then private.assistant_plural((e ->> 'units_found')::numeric, 'unit', 'units')
                                                 || ' found, ' || private.assistant_money((e ->> 'value_found')::double precision, v_sym)
                                       end),
                          chr(10))
        into v_lines
        from jsonb_array_elements(v_facts) e;
        v_answer := 'Stock lost ' || v_period.label || ' (' || v_scope.scope_label || '): '
                    || private.assistant_plural(v_lost_units::numeric, 'unit', 'units') || ' worth '
                    || private.assistant_money(v_lost, v_sym) || ' at cost'
                    || case when v_found_units > 0
                            then '; ' || private.assistant_plural(v_found_units::numeric, 'unit', 'units')
                                 || ' found, worth ' || private.assistant_money(v_found, v_sym)
                                 || '; net ' || private.assistant_money(v_found - v_lost, v_sym)
                            else '' end
                    || '.' || chr(10) || v_lines;
    end if;
    v_facts := jsonb_build_object('period', v_period.label, 'adjustments', v_count,
                                  'units_lost', v_lost_units, 'value_lost', v_lost,
                                  'units_found', v_found_units, 'value_found', v_found, 'by_reason', v_facts);
    v_facts := jsonb_build_object('business', v_scope.business_name, 'scope', v_scope.scope_label,
                                  'currency_symbol', v_sym, 'topic', 'stock_loss',
                                  'figures', v_facts, 'prepared_answer', v_answer);
    return jsonb_build_object(
        'answer', v_answer,
        'topic', 'stock_loss',
        'facts', v_facts,
        'messages', jsonb_build_array(
            jsonb_build_object('role', 'system', 'content',
                'You are the assistant of the business "' || coalesce(v_scope.business_name, '')
                || '" in Ledgora Business. Answer the user''s question using only the facts below, from the '
                || 'business''s own records as this user may see them. Never invent figures. Keep it short.'
                || chr(10) || 'Facts (JSON): ' || v_facts::text))
            || coalesce((select jsonb_agg(jsonb_build_object('role', e.value ->> 'role', 'content', e.value ->> 'content')
                                          order by e.n)
                         from jsonb_array_elements(coalesce(p_history, '[]')) with ordinality e(value, n)), '[]')
            || jsonb_build_array(jsonb_build_object('role', 'user', 'content', btrim(p_question))));
end
$$;

-- Entry point: as before, with the shift questions and then the stock-loss questions answered first.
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
    v_shift jsonb;
    v_stock jsonb;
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
    v_shift := private.assistant_shift_compose(v_question, v_history, p_timezone_offset_minutes, p_branch_id,
                                               p_currency_symbol, now(), nullif(p_time_zone, ''));
    if v_shift is not null then
        return v_shift;
    end if;
    v_stock := private.assistant_stock_loss_compose(v_question, v_history, p_timezone_offset_minutes, p_branch_id,
                                                    p_currency_symbol, now(), nullif(p_time_zone, ''));
    if v_stock is not null then
        return v_stock;
    end if;
    return private.assistant_compose(v_question, v_history, p_timezone_offset_minutes, p_branch_id,
                                     p_currency_code, p_currency_symbol, now(), nullif(p_time_zone, ''));
end
$$;

do $$
declare
    f text;
begin
    foreach f in array array[
        'private.assistant_stock_loss_question(text)',
        'private.assistant_stock_loss_compose(text, jsonb, integer, uuid, text, timestamptz, text)'] loop
        execute format('revoke all on function %s from public', f);
        execute format('grant execute on function %s to authenticated', f);
    end loop;
end
$$;

notify pgrst, 'reload schema';
