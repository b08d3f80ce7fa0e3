-- Times the owner's full read of `sales` and `sale_items` of the large business, under row
-- security (role authenticated with the owner's claims, as a request runs) and as the superuser
-- (no row security), in the two shapes the reads take:
--   whole:  one statement returning every row, serialised to JSON as the REST layer does;
--   paged:  pages of 1000 rows in (created_at, id) order, as the client reads a hosted project.
-- Each measurement is the median of several runs after a warm-up run.
\set ON_ERROR_STOP 1

create schema if not exists bench;

create or replace function bench.read_ms(p_sql text, p_pages boolean, p_as uuid) returns double precision
    language plpgsql
as $$
declare
    v_start timestamptz;
    v_len bigint;
    v_rows bigint;
    v_offset integer := 0;
begin
    if p_as is not null then
        perform set_config('request.jwt.claims',
                           jsonb_build_object('sub', p_as, 'role', 'authenticated')::text, true);
        set local role authenticated;
    end if;
    v_start := clock_timestamp();
    if p_pages then
        loop
            -- Each page is serialised too, so both shapes do the REST layer's work.
            execute format('select count(*), length(coalesce(json_agg(page), ''[]'')::text) '
                           'from (%s limit 1000 offset %s) page', p_sql, v_offset)
                into v_rows, v_len;
            exit when v_rows < 1000;
            v_offset := v_offset + 1000;
        end loop;
    else
        execute format('select length(coalesce(json_agg(r), ''[]'')::text) from (%s) r', p_sql)
            into v_len;
    end if;
    reset role;
    return extract(epoch from clock_timestamp() - v_start) * 1000;
end
$$;

create or replace function bench.run(p_runs integer) returns table (
    read text, shape text, superuser_ms double precision, owner_ms double precision, ratio double precision)
    language plpgsql
as $$
declare
    v_business uuid := (select id from public.businesses where name = 'Large');
    v_owner uuid := (select owner_user_id from public.businesses where name = 'Large');
    v_table text;
    v_pages boolean;
    v_sql text;
    v_super double precision[];
    v_rls double precision[];
    i integer;
begin
    foreach v_table in array array['sales', 'sale_items'] loop
        foreach v_pages in array array[false, true] loop
            v_sql := format('select * from public.%I where business_id = %L order by created_at, id',
                            v_table, v_business);
            v_super := '{}';
            v_rls := '{}';
            perform bench.read_ms(v_sql, v_pages, null);
            perform bench.read_ms(v_sql, v_pages, v_owner);
            for i in 1 .. p_runs loop
                -- Alternate, so that any drift of the machine affects both sides alike.
                v_super := v_super || bench.read_ms(v_sql, v_pages, null);
                v_rls := v_rls || bench.read_ms(v_sql, v_pages, v_owner);
            end loop;
            read := v_table;
            shape := case when v_pages then 'pages of 1000' else 'one statement' end;
            superuser_ms := (select percentile_cont(0.5) within group (order by x) from unnest(v_super) x);
            owner_ms := (select percentile_cont(0.5) within group (order by x) from unnest(v_rls) x);
            ratio := owner_ms / superuser_ms;
            return next;
        end loop;
    end loop;
end
$$;

-- The owner must see exactly the large business's rows, or the timing means nothing.
do $$
declare
    v_owner uuid := (select owner_user_id from public.businesses where name = 'Large');
    v_sales bigint;
    v_lines bigint;
begin
    perform set_config('request.jwt.claims', jsonb_build_object('sub', v_owner)::text, true);
    set local role authenticated;
    select count(*) into v_sales from public.sales;
    select count(*) into v_lines from public.sale_items;
    reset role;
    if v_sales <> 50000 or v_lines <> 150000 then
        raise exception 'the owner sees % sales and % lines, expected 50000 and 150000', v_sales, v_lines;
    end if;
    raise notice 'rows: % sales and % lines in the large business; % sales and % lines in all',
        v_sales, v_lines, (select count(*) from public.sales), (select count(*) from public.sale_items);
end
$$;

\pset format aligned
\pset footer off
select read, shape, round(superuser_ms::numeric, 1) as superuser_ms,
       round(owner_ms::numeric, 1) as owner_rls_ms, round(ratio::numeric, 3) as ratio
from bench.run(:runs);
