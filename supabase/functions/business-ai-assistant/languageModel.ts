// An OpenAI-compatible chat endpoint that rephrases the assistant's facts. Configured by the
// function's secrets only (never in the app); its key goes to the endpoint and nowhere else and
// is never logged. Any failure or a late answer gives null, and the caller keeps its own answer.

export interface LanguageModelSettings {
  url: string; // base such as https://api.example.com/v1, or the full .../chat/completions
  model: string;
  key: string;
  timeoutSeconds: number;
}

export interface ChatMessage {
  role: string;
  content: string;
}

const MAX_ANSWER_CHARACTERS = 4000;

function isLoopback(host: string): boolean {
  return host === 'localhost' || host === '[::1]' || host.startsWith('127.');
}

// The chat completions address, or an error text when the settings cannot be used (plain http
// to another machine would send the key in the clear).
export function completionsUrl(settings: LanguageModelSettings): string | { error: string } {
  let url: URL;
  try {
    url = new URL(settings.url);
  } catch {
    return { error: 'LEDGORA_ASSISTANT_MODEL_URL is not an address' };
  }
  if (url.protocol !== 'https:' && !(url.protocol === 'http:' && isLoopback(url.hostname))) {
    return { error: 'LEDGORA_ASSISTANT_MODEL_URL must use https unless the model runs on this machine' };
  }
  if (!settings.model) return { error: 'LEDGORA_ASSISTANT_MODEL_URL needs LEDGORA_ASSISTANT_MODEL' };
  let path = url.pathname.replace(/\/+$/, '');
  if (!path.endsWith('/chat/completions')) path += '/chat/completions';
  return `${url.origin}${path}`;
}

function logFailure(reason: string): void {
  console.error(`business-ai-assistant: the language model failed (${reason}); answering from the records`);
}

function cutCharacters(text: string, limit: number): string {
  const characters = Array.from(text);
  return characters.length > limit ? characters.slice(0, limit).join('') : text;
}

// Posts {model, messages} and returns the first choice's text, trimmed and cut to 4000
// characters; null on any failure.
export async function complete(
  settings: LanguageModelSettings,
  endpoint: string,
  messages: ChatMessage[],
  fetchImpl: typeof fetch = fetch,
): Promise<string | null> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (settings.key) headers.Authorization = `Bearer ${settings.key}`;
  try {
    // One deadline for the whole exchange, reading the answer included.
    const signal = AbortSignal.timeout(settings.timeoutSeconds * 1000);
    const res = await fetchImpl(endpoint, {
      method: 'POST',
      headers,
      body: JSON.stringify({ model: settings.model, messages }),
      redirect: 'error',
      signal,
    });
    const text = await res.text();
    if (res.status < 200 || res.status > 299) {
      logFailure(`status ${res.status}`);
      return null;
    }
    let reply: unknown;
    try {
      reply = JSON.parse(text);
    } catch {
      reply = null;
    }
    const content = (reply as { choices?: { message?: { content?: unknown } }[] } | null)
      ?.choices?.[0]?.message?.content;
    if (typeof content !== 'string') {
      logFailure('an answer without choices[0].message.content');
      return null;
    }
    const answer = content.replace(/^[ \t\n\r\f\v]+|[ \t\n\r\f\v]+$/g, '');
    if (answer === '') {
      logFailure('an empty answer');
      return null;
    }
    return cutCharacters(answer, MAX_ANSWER_CHARACTERS);
  } catch (e) {
    const name = (e as { name?: string })?.name;
    logFailure(name === 'TimeoutError' || name === 'AbortError'
      ? `no answer within ${settings.timeoutSeconds} s`
      : String((e as { message?: string })?.message ?? e));
    return null;
  }
}
