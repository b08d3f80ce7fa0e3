// supabase-js queries, procedures and functions against ledgora-backend, with row security
// deciding through the signed-in owner.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { randomUUID } from 'node:crypto';
import { client, ownerData, startServer, uniqueEmail } from './support.mjs';

let server;
let db;
let business;
let branch;

before(async () => {
  server = await startServer(['--confirm-email', 'false']);
  db = client(server.url, server.key);
  const { error } = await db.auth.signUp({ email: uniqueEmail('rest'), password: 'rest-pass-1', options: { data: ownerData('rest') } });
  assert.equal(error, null);
  const { data, error: branchError } = await db.from('branches').select('id,business_id').single();
  assert.equal(branchError, null);
  branch = data.id;
  business = data.business_id;
});
after(async () => { await server.stop(); });

const product = (name, price, quantity) => ({
  id: randomUUID(), business_id: business, branch_id: branch, name, sku: '', barcode: `B-${name}`,
  cost_price: price / 2, selling_price: price, quantity,
});

test('insert, select with filters and order, single and maybeSingle', async () => {
  const inserted = await db.from('products').insert(product('Kola', 2, 10));
  assert.equal(inserted.error, null);
  assert.equal(inserted.status, 201);
  assert.equal(inserted.data, null);
  const many = await db.from('products').insert([product('Apple', 1, 5), product('Bread', 3, 7)]).select('name,quantity');
  assert.equal(many.error, null);
  assert.deepEqual(many.data, [{ name: 'Apple', quantity: 5 }, { name: 'Bread', quantity: 7 }]);

  const listed = await db.from('products').select('name,selling_price').eq('branch_id', branch)
    .order('name', { ascending: true, nullsFirst: false }).limit(2);
  assert.equal(listed.error, null);
  assert.deepEqual(listed.data, [{ name: 'Apple', selling_price: 1 }, { name: 'Bread', selling_price: 3 }]);
  const inList = await db.from('products').select('name').in('name', ['Kola', 'Nope']);
  assert.deepEqual(inList.data, [{ name: 'Kola' }]);
  const paged = await db.from('products').select('name').order('name').range(1, 2);
  assert.deepEqual(paged.data.map((r) => r.name), ['Bread', 'Kola']);

  const one = await db.from('products').select('name').eq('name', 'Kola').single();
  assert.deepEqual(one.data, { name: 'Kola' });
  const none = await db.from('products').select('name').eq('name', 'Nothing').single();
  assert.equal(none.error.code, 'PGRST116');
  const maybe = await db.from('products').select('name').eq('name', 'Nothing').maybeSingle();
  assert.equal(maybe.error, null);
  assert.equal(maybe.data, null);
});

test('update and delete by filter; refusals carry the database code', async () => {
  await db.from('products').insert(product('Edit me', 5, 1));
  const updated = await db.from('products').update({ selling_price: 6 }).eq('name', 'Edit me');
  assert.equal(updated.error, null);
  assert.equal(updated.status, 204);
  const changed = await db.from('products').update({ sku: 'E-1' }).eq('name', 'Edit me').select('sku,selling_price');
  assert.deepEqual(changed.data, [{ sku: 'E-1', selling_price: 6 }]);
  const removed = await db.from('products').delete().eq('name', 'Edit me');
  assert.equal(removed.error, null);
  assert.equal(removed.status, 204);
  assert.deepEqual((await db.from('products').select('id').eq('name', 'Edit me')).data, []);

  const foreign = await db.from('products').insert({ ...product('Foreign', 1, 1), business_id: randomUUID() });
  assert.equal(foreign.error.code, '42501');
  const stock = await db.from('products').update({ quantity: 1000 }).eq('name', 'Kola');
  assert.equal(stock.error.code, '42501');
  const anonymous = await client(server.url, server.key).from('products').select('id');
  assert.equal(anonymous.error.code, '42501');
  const missing = await db.from('no_such_table').select('*');
  assert.equal(missing.error.code, 'PGRST205');
});

test('rpc: a scalar result, a void procedure and refusals', async () => {
  const item = product('Sold', 10, 2);
  await db.from('products').insert(item);
  const sale = await db.rpc('checkout_sale', {
    p_business_id: business, p_branch_id: branch, p_payment_method: 'Cash',
    p_lines: [{ product_id: item.id, quantity: 2 }],
  });
  assert.equal(sale.error, null);
  assert.match(sale.data, /^[0-9a-f-]{36}$/);
  const attached = await db.rpc('attach_sale_customer', { p_sale_id: sale.data, p_customer_name: 'Ama', p_customer_phone: '' });
  assert.equal(attached.error, null);
  assert.equal(attached.data, null);
  assert.equal(attached.status, 204);
  const empty = await db.rpc('checkout_sale', {
    p_business_id: business, p_branch_id: branch, p_payment_method: 'Cash',
    p_lines: [{ product_id: item.id, quantity: 1 }],
  });
  assert.equal(empty.error.code, 'P0001');
  assert.equal(empty.error.message, 'insufficient stock');
  const unknown = await db.rpc('no_such_procedure', {});
  assert.equal(unknown.error.code, 'PGRST202');
});

test('a function error reaches the caller with its JSON body', async () => {
  const { data, error } = await db.functions.invoke('no-such-function', { body: { question: 'x' } });
  assert.equal(data, null);
  assert.equal(error.name, 'FunctionsHttpError');
  assert.equal(error.context.status, 404);
  const body = await error.context.json();
  assert.equal(typeof body.message, 'string');
});
