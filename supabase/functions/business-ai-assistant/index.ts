// Entry of the hosted server function `business-ai-assistant` (see assistant.ts).
//
// Secrets (supabase secrets set ...): LEDGORA_ASSISTANT_MODEL_URL, LEDGORA_ASSISTANT_MODEL,
// LEDGORA_ASSISTANT_MODEL_KEY and LEDGORA_ASSISTANT_MODEL_TIMEOUT (seconds, default 5) turn on
// the optional language model; without the URL nothing about a question leaves the project.
// SUPABASE_URL and SUPABASE_ANON_KEY are provided by the platform.

import { createAssistantHandler } from './assistant.ts';
import { completionsUrl, type LanguageModelSettings } from './languageModel.ts';

function setting(name: string): string {
  return (Deno.env.get(name) ?? '').trim();
}

function modelSettings(): { model: LanguageModelSettings | null; endpoint: string } {
  const url = setting('LEDGORA_ASSISTANT_MODEL_URL');
  if (url === '') return { model: null, endpoint: '' };
  const timeout = Number(setting('LEDGORA_ASSISTANT_MODEL_TIMEOUT') || '5');
  const model: LanguageModelSettings = {
    url,
    model: setting('LEDGORA_ASSISTANT_MODEL'),
    key: setting('LEDGORA_ASSISTANT_MODEL_KEY'),
    timeoutSeconds: Number.isInteger(timeout) && timeout >= 1 && timeout <= 60 ? timeout : 5,
  };
  const endpoint = completionsUrl(model);
  if (typeof endpoint !== 'string') {
    // A misconfigured model never receives anything; the answers come from the records.
    console.error(`business-ai-assistant: ${endpoint.error}; the language model is off`);
    return { model: null, endpoint: '' };
  }
  return { model, endpoint };
}

const { model, endpoint } = modelSettings();
const apiKey = setting('SUPABASE_ANON_KEY') || setting('SUPABASE_PUBLISHABLE_KEY');

Deno.serve(createAssistantHandler({
  supabaseUrl: setting('SUPABASE_URL'),
  apiKey,
  model,
  modelEndpoint: endpoint,
}));
