// business-ai-assistant: answers a question about the caller's business. The knowledge lives in
// the database (public.assistant_answer, run with the caller's token so that row security scopes
// it); this adapter checks the body, calls that SQL through the project's REST endpoint as the
// caller, and — when a language model is configured — lets the model rephrase the facts, keeping
// the database's own answer when the model fails or is late. Answers {"answer": text}, or a
// status outside 2xx with {"error": text} that the chat shows as it is.

import { readQuestion, TEXT } from './request.ts';
import { complete, type ChatMessage, type LanguageModelSettings } from './languageModel.ts';

export interface AssistantConfig {
  supabaseUrl: string;      // the project's own address
  apiKey: string;           // the project's anon (publishable) key, for the REST gateway
  model: LanguageModelSettings | null;
  modelEndpoint: string;    // chat completions address when `model` is set
  fetch?: typeof fetch;
}

const MAX_BODY_BYTES = 1024 * 1024;
// Below the platform's statement time-out of 8 s plus the time to reach the database.
const DATABASE_TIMEOUT_MS = 15000;

const SIGN_IN_AGAIN = 'Please sign in again before using AI Assistant.';
const RECORDS_UNAVAILABLE = 'AI Assistant could not read your business records right now.';
const RECORDS_TOO_SLOW = 'AI Assistant took too long to read your records. Please try again.';

function reply(status: number, body: Record<string, unknown>): Response {
  return new Response(JSON.stringify(body), {
    status,
    headers: { 'Content-Type': 'application/json; charset=utf-8' },
  });
}

function bearerToken(header: string | null): string {
  const match = /^bearer[ \t]+(.*)$/i.exec(header ?? '');
  return match ? match[1].trim() : '';
}

export function createAssistantHandler(config: AssistantConfig): (req: Request) => Promise<Response> {
  const fetchImpl = config.fetch ?? fetch;
  const rpcUrl = `${config.supabaseUrl.replace(/\/+$/, '')}/rest/v1/rpc/assistant_answer`;

  return async (req: Request): Promise<Response> => {
    if (req.method !== 'POST') return reply(405, { error: 'Ask AI Assistant with POST.' });

    // The caller's own token: the key alone is no user.
    const token = bearerToken(req.headers.get('Authorization'));
    if (token === '' || token === config.apiKey) return reply(401, { error: SIGN_IN_AGAIN });

    const raw = await req.text();
    if (new TextEncoder().encode(raw).length > MAX_BODY_BYTES) {
      return reply(413, { error: 'The request body is larger than 1 MiB.' });
    }
    let body: unknown = {};
    if (raw.trim() !== '') {
      try {
        body = JSON.parse(raw);
      } catch {
        return reply(400, { error: TEXT.bodyNotObject });
      }
    }
    const q = readQuestion(body);
    if (typeof q === 'string') return reply(400, { error: q });

    let result: { answer?: unknown; messages?: unknown };
    try {
      const res = await fetchImpl(rpcUrl, {
        method: 'POST',
        headers: {
          apikey: config.apiKey,
          Authorization: `Bearer ${token}`,
          'Content-Type': 'application/json',
          Accept: 'application/json',
        },
        body: JSON.stringify({
          p_question: q.question,
          p_history: q.history,
          p_timezone_offset_minutes: q.timezoneOffsetMinutes,
          p_branch_id: q.branchId === '' ? null : q.branchId,
          p_currency_code: q.currencyCode,
          p_currency_symbol: q.currencySymbol,
          p_time_zone: q.timeZone === '' ? null : q.timeZone,
        }),
        signal: AbortSignal.timeout(DATABASE_TIMEOUT_MS),
      });
      const text = await res.text();
      let parsed: unknown = null;
      try {
        parsed = JSON.parse(text);
      } catch {
        parsed = null;
      }
      if (!res.ok) {
        const error = (parsed ?? {}) as { code?: unknown; message?: unknown };
        const code = typeof error.code === 'string' ? error.code : '';
        // The SQL refuses with PT4xx codes whose messages are written for the chat.
        if (/^PT4[0-9][0-9]$/.test(code) && typeof error.message === 'string') {
          return reply(Number(code.slice(2)), { error: error.message });
        }
        if (res.status === 401) return reply(401, { error: SIGN_IN_AGAIN });
        if (code === '57014') return reply(504, { error: RECORDS_TOO_SLOW });
        console.error(`business-ai-assistant: the database answered ${res.status} ${code}`);
        return reply(500, { error: RECORDS_UNAVAILABLE });
      }
      result = (parsed ?? {}) as { answer?: unknown; messages?: unknown };
    } catch (e) {
      const name = (e as { name?: string })?.name;
      if (name === 'TimeoutError') return reply(504, { error: RECORDS_TOO_SLOW });
      console.error(`business-ai-assistant: the database could not be reached: ${(e as Error)?.message ?? e}`);
      return reply(500, { error: RECORDS_UNAVAILABLE });
    }

    let answer = typeof result.answer === 'string' ? result.answer : '';
    if (config.model && Array.isArray(result.messages)) {
      const rephrased = await complete(config.model, config.modelEndpoint, result.messages as ChatMessage[], fetchImpl);
      if (rephrased !== null) answer = rephrased;
    }
    return reply(200, { answer });
  };
}
