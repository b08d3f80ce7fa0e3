// Shared by the function tests: the stack named by the environment, an extra ledgora-backend
// without e-mail confirmation, the TypeScript function served under Node, owners with data,
// and a fake OpenAI-compatible model on loopback.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { openSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

function required(name) {
  const value = process.env[name];
  if (!value) {
    throw new Error(`${name} is not set. The function tests need a running local stack: run them ` +
                    `through scripts/test, or export the lines of 'scripts/local-backend env' first.`);
  }
  return value;
}

const logDir = () => process.env.LEDGORA_TEST_LOG_DIR || tmpdir();

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitFor(url, headers, child) {
  const deadline = Date.now() + 20000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) break;
    try {
      const res = await fetch(url, { headers });
      if (res.status < 500) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  child.kill();
  throw new Error(`${url} did not come up`);
}

function stopper(child) {
  return () => new Promise((resolve) => {
    if (child.exitCode !== null) return resolve();
    child.once('exit', () => resolve());
    child.kill('SIGTERM');
  });
}

// `ledgora-backend serve` on the stack's database, without e-mail confirmation.
export async function startBackend() {
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  const key = `sb_publishable_${randomBytes(16).toString('base64url').slice(0, 22)}_${randomBytes(6).toString('base64url').slice(0, 8)}`;
  const env = Object.fromEntries(Object.entries(process.env).filter(([name]) => !name.startsWith('LEDGORA_')));
  env.LEDGORA_DATABASE_URL = required('LEDGORA_DATABASE_URL');
  env.LEDGORA_JWT_SECRET = randomBytes(48).toString('base64url');
  env.LEDGORA_PUBLISHABLE_KEY = key;
  const log = openSync(join(logDir(), `functions-backend-${port}.log`), 'w');
  const child = spawn(required('LEDGORA_BACKEND_BIN'),
                      ['serve', '--listen', `127.0.0.1:${port}`, '--confirm-email', 'false'],
                      { env, stdio: ['ignore', log, log] });
  await waitFor(`${url}/auth/v1/health`, { apikey: key }, child);
  return { url, key, stop: stopper(child) };
}

// The TypeScript function `name` served under Node, talking to `backend` as its project.
export async function startFunction(name, backend, extraEnv = {}) {
  const port = await freePort();
  const env = Object.fromEntries(Object.entries(process.env).filter(([n]) => !n.startsWith('LEDGORA_')));
  Object.assign(env, { FUNCTION_PORT: String(port), SUPABASE_URL: backend.url, SUPABASE_ANON_KEY: backend.key },
                extraEnv);
  const log = openSync(join(logDir(), `function-${name}-${port}.log`), 'w');
  const child = spawn(process.execPath, ['--import', './register.mjs', 'serve.mjs', name],
                      { cwd: here, env, stdio: ['ignore', log, log] });
  const url = `http://127.0.0.1:${port}/${name}`;
  await waitFor(url, {}, child);
  return { url, stop: stopper(child), logFile: join(logDir(), `function-${name}-${port}.log`) };
}

export async function post(url, body, headers = {}) {
  const res = await fetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...headers },
    body: typeof body === 'string' ? body : JSON.stringify(body),
  });
  const text = await res.text();
  let json = null;
  try { json = JSON.parse(text); } catch { json = null; }
  return { status: res.status, body: json, text };
}

// An owner with a business (KSh) on `backend`, signed in.
export async function signUpOwner(backend, tag) {
  const email = `${tag}-${randomBytes(5).toString('hex')}@functions.example`;
  const password = 'owner-pass-1';
  const r = await post(`${backend.url}/auth/v1/signup`, {
    email, password,
    data: { account_type: 'owner', full_name: `Owner ${tag}`, business_name: `Shop ${tag}`,
            business_type: 'Retail / Store', business_address: 'Road 1', branch_name: 'Main Branch',
            currency_code: 'KES', currency_symbol: 'KSh' },
  }, { apikey: backend.key });
  if (r.status !== 200 || !r.body?.access_token) throw new Error(`sign-up failed: ${r.text}`);
  const token = r.body.access_token;
  const rest = (path) => `${backend.url}/rest/v1/${path}`;
  const auth = { apikey: backend.key, Authorization: `Bearer ${token}` };
  const branches = await (await fetch(rest('branches?select=id,business_id'), { headers: auth })).json();
  return { email, password, token, auth, branchId: branches[0].id, businessId: branches[0].business_id,
           rest };
}

// Adds a product and sells `quantity` of it for cash.
export async function sell(owner, { name, price, cost, quantity }) {
  const product = await post(owner.rest('products?select=id'), {
    business_id: owner.businessId, branch_id: owner.branchId, name, selling_price: price,
    cost_price: cost, quantity: quantity + 10,
  }, { ...owner.auth, Prefer: 'return=representation' });
  if (product.status !== 201) throw new Error(`product: ${product.text}`);
  const sale = await post(owner.rest('rpc/checkout_sale'), {
    p_business_id: owner.businessId, p_branch_id: owner.branchId, p_payment_method: 'Cash',
    p_lines: [{ product_id: product.body[0].id, quantity }],
  }, owner.auth);
  if (sale.status !== 200) throw new Error(`sale: ${sale.text}`);
}

// The offset that puts the caller's local time near noon, so that "today" holds a sale made a
// moment ago whatever the hour of the run.
export function noonOffsetMinutes() {
  const now = new Date();
  return 720 - (now.getUTCHours() * 60 + now.getUTCMinutes());
}

// A fake OpenAI-compatible endpoint: answers, fails or stalls; keeps the requests it got.
export async function startFakeModel() {
  const state = { mode: 'answer', requests: [] };
  const server = http.createServer(async (req, res) => {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    state.requests.push({ path: req.url, authorization: req.headers.authorization,
                          body: JSON.parse(Buffer.concat(chunks).toString() || 'null') });
    if (state.mode === 'fail') {
      res.writeHead(500, { 'Content-Type': 'application/json' });
      res.end('{"error":{"message":"overloaded"}}');
    } else if (state.mode === 'stall') {
      setTimeout(() => {
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end('{"choices":[{"message":{"content":"too late"}}]}');
      }, 4000);
    } else {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ choices: [{ message: { role: 'assistant', content: '  From the model.  ' } }] }));
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    state,
    url: `http://127.0.0.1:${port}/v1`,
    stop: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}
