// The body of a question, checked before anything reaches the database. ledgora-backend's
// function route (server/src/functions/AssistantRequest.cpp) applies the same rules with the
// same texts, so both deployments refuse a bad request alike.

export const MAX_QUESTION_CHARACTERS = 2000;
export const MAX_HISTORY_ENTRIES = 8;
export const MAX_HISTORY_CHARACTERS = 4000;
export const MAX_CURRENCY_CHARACTERS = 16;
export const MAX_OFFSET_MINUTES = 840;
export const MAX_TIME_ZONE_CHARACTERS = 64;

export const TEXT = {
  bodyNotObject: 'The request body must be a JSON object.',
  noQuestion: 'Type a question first.',
  questionNotText: 'question must be text.',
  questionTooLong: 'The question is too long: at most 2000 characters.',
  historyList: 'history must be a list of at most 8 earlier messages.',
  historyEntry:
    'Each earlier message needs a role of "user" or "assistant" and a content of at most 4000 characters.',
  offset: 'timezone_offset_minutes must be a whole number from -840 to 840.',
  timeZone: 'time_zone must be a time zone name of at most 64 characters.',
  branch: 'branch_id must be a branch id or empty.',
  currency: 'currency_code and currency_symbol must be texts of at most 16 characters.',
};

export interface HistoryEntry {
  role: 'user' | 'assistant';
  content: string;
}

export interface Question {
  question: string;
  history: HistoryEntry[];
  timezoneOffsetMinutes: number;
  timeZone: string; // IANA name ('Africa/Nairobi'), or '' for none
  branchId: string; // lower-case UUID, or '' for none
  currencyCode: string;
  currencySymbol: string;
}

// Characters as a reader counts them: Unicode code points.
export function characterCount(text: string): number {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

// ASCII white space only, as the local server trims: the same question gives the same answer.
function trimmed(text: string): string {
  return text.replace(/^[ \t\n\r\f\v]+|[ \t\n\r\f\v]+$/g, '');
}

function absent(body: Record<string, unknown>, key: string): boolean {
  return !(key in body) || body[key] === null;
}

const UUID = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;

// The checked question, or the message that says what is wrong with the body.
export function readQuestion(value: unknown): Question | string {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return TEXT.bodyNotObject;
  const body = value as Record<string, unknown>;

  if (absent(body, 'question')) return TEXT.noQuestion;
  if (typeof body.question !== 'string') return TEXT.questionNotText;
  const question = trimmed(body.question);
  if (question === '') return TEXT.noQuestion;
  if (characterCount(question) > MAX_QUESTION_CHARACTERS) return TEXT.questionTooLong;

  const history: HistoryEntry[] = [];
  if (!absent(body, 'history')) {
    const entries = body.history;
    if (!Array.isArray(entries) || entries.length > MAX_HISTORY_ENTRIES) return TEXT.historyList;
    for (const entry of entries) {
      if (typeof entry !== 'object' || entry === null || Array.isArray(entry)) return TEXT.historyEntry;
      const { role, content } = entry as Record<string, unknown>;
      if ((role !== 'user' && role !== 'assistant') || typeof content !== 'string'
          || characterCount(content) > MAX_HISTORY_CHARACTERS) {
        return TEXT.historyEntry;
      }
      history.push({ role, content });
    }
  }

  let timezoneOffsetMinutes = 0;
  if (!absent(body, 'timezone_offset_minutes')) {
    const offset = body.timezone_offset_minutes;
    if (typeof offset !== 'number' || !Number.isInteger(offset) || Math.abs(offset) > MAX_OFFSET_MINUTES) {
      return TEXT.offset;
    }
    timezoneOffsetMinutes = offset === 0 ? 0 : offset;
  }

  // The zone's name is only bounded here: whether it names a zone is the database's to say, and an
  // unknown one falls back to the offset there.
  let timeZone = '';
  if (!absent(body, 'time_zone')) {
    const zone = body.time_zone;
    if (typeof zone !== 'string' || characterCount(zone) > MAX_TIME_ZONE_CHARACTERS) return TEXT.timeZone;
    timeZone = zone;
  }

  let branchId = '';
  if (!absent(body, 'branch_id')) {
    if (typeof body.branch_id !== 'string') return TEXT.branch;
    if (body.branch_id !== '' && !UUID.test(body.branch_id)) return TEXT.branch;
    branchId = body.branch_id.toLowerCase();
  }

  const currency: string[] = [];
  for (const key of ['currency_code', 'currency_symbol']) {
    if (absent(body, key)) {
      currency.push('');
      continue;
    }
    const text = body[key];
    if (typeof text !== 'string' || characterCount(text) > MAX_CURRENCY_CHARACTERS) return TEXT.currency;
    currency.push(text);
  }

  return {
    question,
    history,
    timezoneOffsetMinutes,
    timeZone,
    branchId,
    currencyCode: currency[0],
    currencySymbol: currency[1],
  };
}
