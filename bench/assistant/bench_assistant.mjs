// Times business-ai-assistant (the answer from the records, no language model) over HTTP as the
// demo owner: each question is asked --rounds times (default 20) after two warm-up asks, and the
// median, 95th percentile and slowest answer are printed per question. The owner's question
// counter is reset between asks (as the database owner), so the per-user limit does not stop
// the run. Run through run.sh, which makes the data.
import { execFileSync } from 'node:child_process';

function env(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run bench/assistant/run.sh`);
  return value;
}

const url = env('LEDGORA_BACKEND_URL');
const key = env('LEDGORA_BACKEND_PUBLISHABLE_KEY');
const roundsArg = process.argv.indexOf('--rounds');
const rounds = roundsArg > 0 ? Number(process.argv[roundsArg + 1]) : 20;
const TARGET_MS = 300;

const QUESTIONS = [
  'How much did I sell today?',
  'What were sales yesterday?',
  'Sales this week',
  'What is my profit this month?',
  'Total sales this year',
  'What are my best sellers this month?',
  'Which products sold the most units this year?',
  'What are my worst selling products?',
  'Which products are running low?',
  'What is my stock worth?',
  'Who owes me money?',
  'How much was repaid this month?',
  'What were my expenses this month?',
  'How did customers pay this month?',
  'Sales per staff member this month',
  'When are my busiest hours this year?',
  'What is the average sale this year?',
  'What is the meaning of life?',
];

async function json(path, body, headers = {}) {
  const res = await fetch(`${url}${path}`, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { apikey: key, 'Content-Type': 'application/json', ...headers },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: res.status, body: await res.json() };
}

function resetCounter() {
  execFileSync(env('LEDGORA_BENCH_PSQL'), ['-X', '-q', env('LEDGORA_DATABASE_URL'), '-c',
                                           'delete from private.assistant_usage'], { stdio: 'ignore' });
}

const signIn = await json('/auth/v1/token?grant_type=password',
                          { email: env('LEDGORA_BENCH_OWNER_EMAIL'), password: env('LEDGORA_BENCH_OWNER_PASSWORD') });
if (signIn.status !== 200) throw new Error(`sign-in failed: ${JSON.stringify(signIn.body)}`);
const auth = { Authorization: `Bearer ${signIn.body.access_token}` };
const branches = await json('/rest/v1/branches?select=id,name&order=created_at', undefined, auth);
const branchId = branches.body[0].id;
const offset = -new Date().getTimezoneOffset();

console.log(`business-ai-assistant on the demo business; owner, branch "${branches.body[0].name}", ${rounds} rounds`);

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
let worstMedian = 0;
for (const question of QUESTIONS) {
  const body = { question, branch_id: branchId, timezone_offset_minutes: offset, currency_code: '',
                 currency_symbol: '', history: [] };
  const times = [];
  let answer = '';
  for (let i = 0; i < rounds + 2; i++) {
    resetCounter();
    const started = performance.now();
    const res = await json('/functions/v1/business-ai-assistant', body, auth);
    const took = performance.now() - started;
    if (res.status !== 200) throw new Error(`${question}: ${res.status} ${JSON.stringify(res.body)}`);
    answer = res.body.answer;
    if (i >= 2) times.push(took);
  }
  times.sort((a, b) => a - b);
  const median = percentile(times, 50);
  worstMedian = Math.max(worstMedian, median);
  console.log(`${question.padEnd(48)} median ${median.toFixed(1).padStart(6)} ms  p95 ${percentile(times, 95).toFixed(1).padStart(6)} ms  max ${times[times.length - 1].toFixed(1).padStart(6)} ms  | ${answer.split('\n')[0].slice(0, 70)}`);
}
console.log(`slowest median ${worstMedian.toFixed(1)} ms (target ${TARGET_MS} ms): ${worstMedian <= TARGET_MS ? 'met' : 'NOT met'}`);
