// Shared by the conformance tests: the stack named by the environment, clients made as an
// application would make them, codes from the server's outbox, and extra server processes
// (other settings) on the same database.
import { createClient } from '@supabase/supabase-js';
import { execFileSync, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { openSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import net from 'node:net';

function required(name) {
  const value = process.env[name];
  if (!value) {
    throw new Error(`${name} is not set. The conformance tests need a running local stack: run them ` +
                    `through scripts/test, or export the lines of 'scripts/local-backend env' first.`);
  }
  return value;
}

export const stack = {
  get url() { return required('LEDGORA_BACKEND_URL'); },
  get key() { return required('LEDGORA_BACKEND_PUBLISHABLE_KEY'); },
  get databaseUrl() { return required('LEDGORA_DATABASE_URL'); },
  get binary() { return required('LEDGORA_BACKEND_BIN'); },
};

// Node 20 has no WebSocket; realtime is not used, so it gets a stand-in it never opens.
class NoWebSocket {}

export function client(url = stack.url, key = stack.key) {
  return createClient(url, key, {
    auth: { autoRefreshToken: false, persistSession: false, detectSessionInUrl: false },
    realtime: { transport: NoWebSocket },
  });
}

export function uniqueEmail(tag) {
  return `${tag}-${randomBytes(5).toString('hex')}@conformance.example`;
}

// The newest e-mailed code for an address, read as a maintainer would: `ledgora-backend mail`.
export function latestCode(email) {
  const text = execFileSync(stack.binary, ['mail', '--to', email],
                            { env: { ...process.env, LEDGORA_DATABASE_URL: stack.databaseUrl } }).toString();
  const match = text.match(/\b(\d{6})\b/);
  if (!match) throw new Error(`no code in the newest message to ${email}:\n${text}`);
  return match[1];
}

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

// Starts `ledgora-backend serve` with extra flags; resolves to {url, key, stop()}.
export async function startServer(args = []) {
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  const key = `sb_publishable_${randomBytes(16).toString('base64url').slice(0, 22)}_${randomBytes(6).toString('base64url').slice(0, 8)}`;
  const env = Object.fromEntries(Object.entries(process.env).filter(([name]) => !name.startsWith('LEDGORA_')));
  env.LEDGORA_DATABASE_URL = stack.databaseUrl;
  env.LEDGORA_JWT_SECRET = randomBytes(48).toString('base64url');
  env.LEDGORA_PUBLISHABLE_KEY = key;
  const logDir = process.env.LEDGORA_TEST_LOG_DIR || tmpdir();
  const log = openSync(join(logDir, `conformance-server-${port}.log`), 'w');
  const child = spawn(stack.binary, ['serve', '--listen', `127.0.0.1:${port}`, ...args],
                      { env, stdio: ['ignore', log, log] });
  const deadline = Date.now() + 20000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) break;
    try {
      const res = await fetch(`${url}/auth/v1/health`, { headers: { apikey: key } });
      if (res.status === 200) {
        return {
          url, key,
          stop: () => new Promise((resolve) => { child.once('exit', resolve); child.kill('SIGTERM'); }),
        };
      }
    } catch { /* not listening yet */ }
    await new Promise((r) => setTimeout(r, 100));
  }
  child.kill('SIGKILL');
  throw new Error(`ledgora-backend on ${url} did not start`);
}

export const ownerData = (tag) => ({
  account_type: 'owner',
  full_name: `Owner ${tag}`,
  business_name: `Shop ${tag}`,
  business_type: 'Retail / Store',
  business_address: 'Road 3',
  branch_name: 'Main Branch',
  currency_code: 'GHS',
  currency_symbol: '₵',
});
