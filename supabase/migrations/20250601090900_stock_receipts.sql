-- Stock receipts as one transaction each.
--
-- receive_stock stores a receipt, adds its quantity to the product's stock and makes its unit cost
-- the product's cost price; correct_stock_receipt changes a receipt's quantity and unit cost and
-- moves the stock by the difference between the new and the stored quantity, refusing a result
-- below zero. Both move stock through adjust_product_stock, which adds to the stock held by the
-- database at that moment, so a sale made at another till in between is never overwritten.
--
-- Like the other procedures they run as their owner (security definer) with an empty search_path,
-- check the caller's membership and role themselves (owner, manager or stock manager of the
-- product's branch), and raise errors whose texts the client's error translation looks for:
-- "product not found", "insufficient stock", "not allowed".
--
-- Written to be applied again without error.

-- receive_stock --------------------------------------------------------------------------------
-- p_purchase_id is the receipt's id, made by the client. The same receipt sent a second time (an
-- answer lost on its way back) changes nothing and returns the stock as it is. The receipt takes
-- its branch, product name and supplier from the product row. Returns the new stock.
create or replace function public.receive_stock(
    p_purchase_id uuid,
    p_product_id uuid,
    p_quantity integer,
    p_unit_cost double precision)
    returns integer
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_uid uuid := (select auth.uid());
    v_product public.products%rowtype;
    v_existing public.purchases%rowtype;
    v_role text;
    v_new integer;
begin
    if v_uid is null then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    if p_purchase_id is null then
        raise exception 'stock receipt id is required' using errcode = '22023';
    end if;
    if p_quantity is null or p_quantity <= 0 then
        raise exception 'quantity must be a whole number greater than zero' using errcode = '22023';
    end if;
    if p_unit_cost is null or p_unit_cost < 0 or p_unit_cost > 1e12
       or p_unit_cost = 'NaN'::double precision then
        raise exception 'unit cost must be a number from 0 to 1000000000000' using errcode = '22023';
    end if;

    select * into v_product from public.products p where p.id = p_product_id for update;
    if not found then
        raise exception 'product not found' using errcode = 'P0001';
    end if;
    v_role := private.caller_branch_role(v_product.business_id, v_product.branch_id);
    if v_role is null then
        raise exception 'product not found' using errcode = 'P0001';
    end if;
    if v_role not in ('owner', 'manager', 'stock_manager') then
        raise exception 'not allowed' using errcode = '42501';
    end if;

    select * into v_existing from public.purchases r where r.id = p_purchase_id;
    if found then
        if v_existing.business_id <> v_product.business_id
           or v_existing.product_id is distinct from v_product.id then
            raise exception 'stock receipt id already in use' using errcode = '23505';
        end if;
        return v_product.quantity;
    end if;

    v_new := public.adjust_product_stock(v_product.id, p_quantity, p_unit_cost);

    insert into public.purchases (id, business_id, branch_id, product_id, supplier_id,
                                  supplier_name, product_name, quantity, unit_cost, received_by)
    values (p_purchase_id, v_product.business_id, v_product.branch_id, v_product.id,
            v_product.supplier_id,
            coalesce((select s.name from public.suppliers s
                      where s.id = v_product.supplier_id
                        and s.business_id = v_product.business_id), ''),
            v_product.name, p_quantity, p_unit_cost, v_uid);
    return v_new;
end
$$;

-- correct_stock_receipt ------------------------------------------------------------------------
-- Sets a receipt's quantity and unit cost, moves its product's stock by the new quantity minus
-- the stored one and makes the unit cost the product's cost price, all or nothing. The receipt is
-- locked first, so two corrections of one receipt are taken one after the other and the second
-- moves the stock from what the first stored. Returns the new stock.
create or replace function public.correct_stock_receipt(
    p_purchase_id uuid,
    p_quantity integer,
    p_unit_cost double precision)
    returns integer
    language plpgsql volatile security definer
    set search_path = ''
as $$
declare
    v_uid uuid := (select auth.uid());
    v_receipt public.purchases%rowtype;
    v_role text;
    v_new integer;
begin
    if v_uid is null then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    select * into v_receipt from public.purchases r where r.id = p_purchase_id for update;
    if not found then
        raise exception 'stock receipt not found' using errcode = 'P0001';
    end if;
    v_role := private.caller_branch_role(v_receipt.business_id, v_receipt.branch_id);
    if v_role is null then
        raise exception 'stock receipt not found' using errcode = 'P0001';
    end if;
    if v_role not in ('owner', 'manager', 'stock_manager') then
        raise exception 'not allowed' using errcode = '42501';
    end if;
    if p_quantity is null or p_quantity <= 0 then
        raise exception 'quantity must be a whole number greater than zero' using errcode = '22023';
    end if;
    if p_unit_cost is null or p_unit_cost < 0 or p_unit_cost > 1e12
       or p_unit_cost = 'NaN'::double precision then
        raise exception 'unit cost must be a number from 0 to 1000000000000' using errcode = '22023';
    end if;
    if v_receipt.product_id is null then
        -- The product was deleted; its receipts stay as they were.
        raise exception 'product not found' using errcode = 'P0001';
    end if;

    v_new := public.adjust_product_stock(v_receipt.product_id,
                                         (p_quantity::bigint - v_receipt.quantity)::integer,
                                         p_unit_cost);

    update public.purchases r
    set quantity = p_quantity,
        unit_cost = p_unit_cost
    where r.id = v_receipt.id;
    return v_new;
end
$$;

do $$
declare
    f text;
begin
    foreach f in array array['public.receive_stock(uuid, uuid, integer, double precision)',
                             'public.correct_stock_receipt(uuid, integer, double precision)'] loop
        execute format('revoke all on function %s from public, anon, service_role', f);
        execute format('grant execute on function %s to authenticated', f);
    end loop;
end
$$;
