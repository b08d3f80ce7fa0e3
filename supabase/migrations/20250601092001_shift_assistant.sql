-- The assistant on shifts: "What is the expected cash in my drawer?" and "What were the till
-- differences this week?".
--
-- private.assistant_shift_compose answers these two questions (and their plain variants) from the
-- shifts the caller may read, with the caller's rights like the rest of the assistant: a cashier
-- hears of their own shifts, a manager of their branch's, the owner of every branch or the one
-- asked about. Any other question returns null and public.assistant_answer goes on to the
-- composer as before.
--
-- Written to be applied again without error, by a deploying role that is no superuser.

-- Which of the two questions, if either.
create or replace function private.assistant_shift_question(p_question text)
    returns text
    language sql immutable
    set search_path = ''
as $$
    select case
        when t ~ '\m(difference|differences|discrepancy|discrepancies|variance|variances|short|shortage|shortages|overage|mismatch)\M'
             and t ~ '\m(till|tills|drawer|drawers|shift|shifts|cash count|counted|cash up|cashing up)\M'
            then 'differences'
        when t ~ '\m(expected|expect|should|supposed|how much cash|cash (is )?in|float)\M'
             and t ~ '\m(drawer|till|shift|register)\M'
            then 'expected_cash'
    end
    from (select ' ' || btrim(regexp_replace(replace(lower(coalesce(p_question, '')), '''', ''),
                                             '[^[:alnum:]]+', ' ', 'g')) || ' ' as t) q
$$;

-- The answer to a shift question, in the composer's shape; null for any other question.
create or replace function private.assistant_shift_compose(p_question text,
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
    v_kind text := private.assistant_shift_question(p_question);
    q jsonb;
    v_zone text := private.assistant_zone(p_time_zone);
    v_scope record;
    v_period record;
    v_sym text;
    v_uid uuid := (select auth.uid());
    v_answer text;
    v_facts jsonb;
    v_lines text;
    v_count integer;
    v_off integer;
    v_total double precision;
    r record;
begin
    if v_kind is null then
        return null;
    end if;
    q := private.assistant_read_question(p_question);
    select * into v_scope from private.assistant_scope(p_branch_id, coalesce((q ->> 'all_branches')::boolean, false));
    v_sym := coalesce(nullif(p_currency_symbol, ''), v_scope.currency_symbol, '');

    if v_kind = 'expected_cash' then
        -- The caller's own open shift; the owner or a manager without one hears of the open shifts
        -- they can see.
        select coalesce(jsonb_agg(jsonb_build_object(
                   'cashier', s.user_name,
                   'opened_at', s.opened_at,
                   'opening_float', s.opening_float,
                   'cash_sales', c.cash_sales, 'cash_refunds', c.cash_refunds,
                   'pay_ins', c.pay_ins, 'pay_outs', c.pay_outs,
                   'expected_cash', c.expected_cash,
                   'own', s.user_id = v_uid) order by (s.user_id = v_uid) desc, s.opened_at), '[]'),
               count(*) filter (where s.user_id = v_uid)
        into v_facts, v_count
        from public.shifts s
        cross join lateral public.shift_cash(s.id) c
        where s.business_id = v_scope.business_id and s.closed_at is null
          and (v_scope.branch_id is null or s.branch_id = v_scope.branch_id);
        if v_count > 0 then
            select string_agg('Your shift opened at '
                              || to_char(private.assistant_local((e ->> 'opened_at')::timestamptz, v_zone, p_offset), 'HH24:MI')
                              || '. Expected cash in the drawer: '
                              || private.assistant_money((e ->> 'expected_cash')::double precision, v_sym)
                              || ' (float ' || private.assistant_money((e ->> 'opening_float')::double precision, v_sym)
                              || ' + cash sales ' || private.assistant_money((e ->> 'cash_sales')::double precision, v_sym)
                              || ' - cash refunds ' || private.assistant_money((e ->> 'cash_refunds')::double precision, v_sym)
                              || ' + pay-ins ' || private.assistant_money((e ->> 'pay_ins')::double precision, v_sym)
                              || ' - pay-outs ' || private.assistant_money((e ->> 'pay_outs')::double precision, v_sym)
                              || ').', chr(10))
            into v_answer
            from jsonb_array_elements(v_facts) e
            where (e ->> 'own')::boolean;
        elsif jsonb_array_length(v_facts) > 0 then
            select 'You have no open shift. Open shifts ' || v_scope.scope_label || ':' || chr(10)
                   || string_agg('- ' || (e ->> 'cashier') || ', since '
                                 || to_char(private.assistant_local((e ->> 'opened_at')::timestamptz, v_zone, p_offset), 'HH24:MI')
                                 || ': expected ' || private.assistant_money((e ->> 'expected_cash')::double precision, v_sym),
                                 chr(10))
            into v_answer
            from jsonb_array_elements(v_facts) e;
        else
            v_answer := 'You have no open shift, so there is no drawer to count. Open a shift at the till '
                        || 'with the counted float, and I can tell you what the drawer should hold.';
        end if;
    else
        select * into v_period
        from private.assistant_period(coalesce(q ->> 'period', 'this_week'), p_now, p_offset, v_zone);
        select count(*),
               count(*) filter (where abs(s.difference) > 0.005),
               coalesce(sum(s.difference), 0),
               coalesce(jsonb_agg(jsonb_build_object('cashier', s.user_name, 'closed_at', s.closed_at,
                                                     'expected_cash', s.expected_cash,
                                                     'counted_cash', s.counted_cash,
                                                     'difference', s.difference, 'note', s.note)
                                  order by s.closed_at) filter (where abs(s.difference) > 0.005), '[]')
        into v_count, v_off, v_total, v_facts
        from public.shifts s
        where s.business_id = v_scope.business_id and s.closed_at is not null
          and s.closed_at >= v_period.from_at and s.closed_at < v_period.to_at
          and (v_scope.branch_id is null or s.branch_id = v_scope.branch_id);
        if v_count = 0 then
            v_answer := 'No shifts were closed ' || v_period.label || ' (' || v_scope.scope_label || ').';
        elsif v_off = 0 then
            v_answer := 'No till differences ' || v_period.label || ' (' || v_scope.scope_label || '): '
                        || private.assistant_plural(v_count::numeric, 'shift', 'shifts')
                        || ' closed, each counted as expected.';
        else
            select string_agg('- ' || (e ->> 'cashier') || ', '
                              || to_char(private.assistant_local((e ->> 'closed_at')::timestamptz, v_zone, p_offset),
                                         'Dy DD Mon HH24:MI')
                              || ': counted ' || private.assistant_money((e ->> 'counted_cash')::double precision, v_sym)
                              || ', expected ' || private.assistant_money((e ->> 'expected_cash')::double precision, v_sym)
                              || ', difference '
                              || case when (e ->> 'difference')::double precision > 0 then '+' else '' end
                              || private.assistant_money((e ->> 'difference')::double precision, v_sym)
                              || case when coalesce(e ->> 'note', '') <> '' then ' (' || (e ->> 'note') || ')' else '' end,
                              chr(10))
            into v_lines
            from (select e from jsonb_array_elements(v_facts) e limit 20) x;
            v_answer := 'Till differences ' || v_period.label || ' (' || v_scope.scope_label || '): '
                        || v_off || ' of ' || private.assistant_plural(v_count::numeric, 'shift', 'shifts')
                        || ' closed with a difference, '
                        || case when v_total > 0 then '+' else '' end || private.assistant_money(v_total, v_sym)
                        || ' in all.' || chr(10) || v_lines;
        end if;
        v_facts := jsonb_build_object('period', v_period.label, 'shifts_closed', v_count,
                                      'shifts_with_difference', v_off, 'total_difference', v_total,
                                      'differences', v_facts);
    end if;

    v_facts := jsonb_build_object('business', v_scope.business_name, 'scope', v_scope.scope_label,
                                  'currency_symbol', v_sym, 'topic', 'shift_' || v_kind,
                                  'figures', v_facts, 'prepared_answer', v_answer);
    return jsonb_build_object(
        'answer', v_answer,
        'topic', 'shift_' || v_kind,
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

-- Entry point: as before, with the shift questions answered first.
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
    return private.assistant_compose(v_question, v_history, p_timezone_offset_minutes, p_branch_id,
                                     p_currency_code, p_currency_symbol, now(), nullif(p_time_zone, ''));
end
$$;

do $$
declare
    f text;
begin
    foreach f in array array[
        'private.assistant_shift_question(text)',
        'private.assistant_shift_compose(text, jsonb, integer, uuid, text, timestamptz, text)'] loop
        execute format('revoke all on function %s from public', f);
        execute format('grant execute on function %s to authenticated', f);
    end loop;
end
$$;

notify pgrst, 'reload schema';
