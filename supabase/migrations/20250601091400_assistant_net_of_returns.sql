-- The assistant's figures net of returns.
--
-- A return counts against the sale it came from, in that sale's period (not on the day it was
-- taken), by the same rules as the app's own reports:
--   revenue  the lines' price times quantity, less each returned quantity times its price;
--   units    sold less returned;
--   cost     the lines' cost, less the cost of returned items that went back to stock (an item
--            that did not is still a cost of the business);
--   profit   revenue less cost, per period and per product alike.
-- The number of sales does not change (a sale returned in full is still a sale), so the average
-- sale is the net revenue over the sales. What a credit sale still owes is its lines' total less
-- its repayments and less what its returns took off the debt, as return_sale_items and
-- record_credit_payment reckon it.
--
-- Every figure over sale lines reads them through private.assistant_lines_sql, which now also
-- gives one negative line per returned sale line; the figures themselves are unchanged.
--
-- Written to be applied again without error, by a deploying role that is no superuser.

-- Return lines are found by business and time: returns are few beside sales, and a return is
-- always taken after its sale, so the returns of a period's sales are among those taken since the
-- period began.
create index if not exists sale_return_items_business_created_idx
    on public.sale_return_items (business_id, created_at, id);

-- The sale lines of the sales made in [$3, $4) of business $1 (and branch $2 unless null), as
-- SQL text for the figures, net of returns. A line is written a few microseconds after its sale:
-- lines more than an hour inside the period certainly belong to it and are read by index range
-- alone; only the lines within an hour after either bound are checked against their sale's time.
--
-- Each returned sale line adds a line of the same product with the returned quantity negated, the
-- price it was sold at, and as its cost the unit cost when the items went back to stock and 0 when
-- they did not; so sums of quantity, of price times quantity and of cost times quantity are the
-- net units, revenue and cost. Its product is the sale line's (a product deleted since leaves the
-- sale line without one, and the return must fall in the same group). Return lines are read from
-- the period's start on and checked against their sale's time.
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
        union all
        select i.sale_id, i.product_id, i.product_name, -r.quantity, r.unit_price,
               case when r.restocked then r.unit_cost else 0 end
        from public.sale_return_items r
        join public.sale_items i on i.id = r.sale_item_id
        join public.sales s on s.id = i.sale_id
        where r.business_id = $1
          and ($2 is null or r.branch_id = $2)
          and r.created_at >= $3
          and s.created_at >= $3 and s.created_at < $4
    $q$
$$;

-- Open credit: every credit sale whose lines come to more than what was paid back and what its
-- returns took off the debt (by more than half a cent), grouped by the customer who owes it.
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
        ), reduced as (
            select r.sale_id, sum(r.debt_reduction) as reduced
            from public.sale_returns r
            join cs on cs.id = r.sale_id
            where r.business_id = $1
            group by r.sale_id
        ), open as (
            select cs.*,
                   coalesce(tot.total, 0) - coalesce(paid.paid, 0) - coalesce(reduced.reduced, 0) as balance,
                   coalesce(cs.customer_id::text,
                            nullif(private.customer_key(cs.phone), ''),
                            'name:' || lower(cs.name)) as debtor
            from cs
            left join tot on tot.sale_id = cs.id
            left join paid on paid.sale_id = cs.id
            left join reduced on reduced.sale_id = cs.id
            where coalesce(tot.total, 0) - coalesce(paid.paid, 0) - coalesce(reduced.reduced, 0) > 0.005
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

revoke all on function private.assistant_lines_sql() from public;
grant execute on function private.assistant_lines_sql() to authenticated;
revoke all on function private.assistant_debts(uuid, uuid, integer) from public;
grant execute on function private.assistant_debts(uuid, uuid, integer) to authenticated;
