// The pairing service: one POST of a JSON record per action.
import { failureMessage } from "./cut";

const endpointPath = "/functions/v1/desktop-pair";

/**
 * The desk state the `state` action returns. Every member may be absent; a
 * 2xx reply that is not a JSON object is a failure.
 */
export interface DeskState {
  banana_id?: string;
  banana_name?: string;
  day_count?: number;
  /** YYYY-MM-DD, or null when no page was ever saved. */
  last_saved_day_key?: string | null;
  /** YYYY-MM-DD. */
  today_key?: string;
  look?: string;
  mood?: string;
}

export interface ClaimReply {
  token?: string;
}
export interface NudgeReply {
  ok?: boolean;
  error?: string;
}
export interface SaveReply {
  entry_id?: unknown;
}

export type ServiceRequest =
  | { action: "claim"; code: string; device_name: string }
  | { action: "state"; token: string }
  | { action: "nudge"; token: string }
  | { action: "save"; token: string; client_id: string; body: string; title: string }
  | {
      action: "photo";
      token: string;
      entry_id: string;
      jpeg: string;
      width: number;
      height: number;
      photo_key?: string;
    };

export type ServiceReply = Record<string, unknown>;

/** Where the service is and how to ask it; read again for every request. */
export interface ClientSettings {
  /** Base address, no trailing slash. */
  serviceUrl: string;
  /** The publishable key sent with every request. */
  apiKey: string;
  /**
   * How long one exchange may take, in milliseconds, beyond the time its
   * body needs on the slowest link we carry (see `requestLimitMs`).
   */
  requestTimeoutMs: number;
}

/**
 * The slowest upload a request is given time for: 32 kbit/s. A browser's
 * fetch says nothing of how far an upload has gone, so a stalled request
 * cannot be told from a slow one while it sends; the limit instead grows with
 * the body, so a photo on a slow link is still sending when a fixed limit
 * would end it, while a request that has stopped moving ends all the same.
 */
export const slowestUploadBytesPerSecond = 4000;

/** The time one exchange with a body of `bodyBytes` may take. */
export const requestLimitMs = (timeoutMs: number, bodyBytes: number) =>
  timeoutMs + Math.ceil((bodyBytes * 1000) / slowestUploadBytesPerSecond);

const noAnswerMessage = "the service did not answer in time.";
const unreadableMessage = "the service's answer could not be read.";
const tooLargeMessage = "the service's answer was too large.";
const redirectMessage = "the service answered with a redirect.";
/** What a person reads where the request or its answer never got through. */
export const unreachableMessage = "can't reach the service. check the connection.";

/**
 * Actions whose answer must be a JSON object: each needs a member of it (the
 * token, the entry id, a desk state). For the others the 2xx status is the
 * whole answer, whatever the body.
 */
const needsReply: Record<ServiceRequest["action"], boolean> = {
  claim: true,
  state: true,
  save: true,
  nudge: false,
  photo: false,
};

/** The most a reply may hold, in bytes, per action. */
const replyLimits: Record<ServiceRequest["action"], number> = {
  claim: 1 << 20,
  state: 1 << 20,
  nudge: 1 << 20,
  save: 64 << 10,
  photo: 64 << 10,
};

/** Texts from the service the views show, in UTF-16 units. */
export const nameLimit = 64;
const errorLimit = 200;

/** A client of the service these settings name. */
export function createClient(settings: ClientSettings) {
  /**
   * One exchange. Resolves with the reply, which must be a JSON object where
   * the action needs a member of it (an empty object otherwise); rejects
   * with the reply's `error` text, "server said <status>", or one of the
   * messages above (no answer in time, the service out of reach, an answer
   * that is not a JSON object, too large, a redirect). No retry here.
   */
  async function callService(record: ServiceRequest): Promise<ServiceReply> {
    // Without a limit one request that never answers would hold the outbox's
    // delivery lock, and every later page behind it, until the app restarts.
    const body = new TextEncoder().encode(JSON.stringify(record));
    const limit = AbortSignal.timeout(requestLimitMs(settings.requestTimeoutMs, body.byteLength));
    let status: number;
    let html = false;
    let text: string;
    try {
      const response = await fetch(settings.serviceUrl + endpointPath, {
        method: "POST",
        headers: {
          apikey: settings.apiKey,
          Authorization: `Bearer ${settings.apiKey}`,
          "content-type": "application/json",
        },
        body,
        signal: limit,
        // A redirect would carry the token and the key to wherever it points.
        redirect: "manual",
      });
      // A browser hands back an opaque redirect; other runtimes the 3xx itself.
      if (response.type === "opaqueredirect" || (response.status >= 300 && response.status <= 399)) {
        void response.body?.cancel().catch(() => undefined);
        throw new Error(redirectMessage);
      }
      status = response.status;
      html = /^\s*text\/html\b/i.test(response.headers.get("content-type") ?? "");
      text = await readBounded(response, replyLimits[record.action]);
    } catch (failure) {
      if (limit.aborted) throw new Error(noAnswerMessage);
      throw inOurWords(failure);
    }
    const reply = parseReply(text);
    if (status < 200 || status > 299) {
      const error = reply?.error;
      throw new Error(
        typeof error === "string" && error !== "" ? shortenWithEllipsis(error, errorLimit) : `server said ${status}`,
      );
    }
    // An HTML page from a captive portal or a proxy is no answer: not a desk
    // state, not a token, not a page taken. Nor a photo taken, which would be
    // dropped from the queue unsent; any other 2xx to a photo or a nudge is
    // the service's whole answer (a 204, an empty or plain-text body).
    if (reply === null && (needsReply[record.action] || (record.action === "photo" && html)))
      throw new Error(unreadableMessage);
    return boundTexts(reply ?? {});
  }

  // Members are written in the order the service documents for each action.
  const claim = (code: string, deviceName: string) =>
    callService({ action: "claim", code, device_name: deviceName }) as Promise<ClaimReply>;

  const state = (token: string) => callService({ action: "state", token }) as Promise<DeskState>;

  const nudge = (token: string) => callService({ action: "nudge", token }) as Promise<NudgeReply>;

  const save = (token: string, clientId: string, body: string, title: string) =>
    callService({ action: "save", token, client_id: clientId, body, title }) as Promise<SaveReply>;

  /**
   * `photoKey` names the photo for the service (its page and place), the same
   * on every attempt, so a photo sent again after a lost answer can be
   * matched; a service may ignore it.
   */
  const photo = (token: string, entryId: string, jpeg: string, width: number, height: number, photoKey?: string) =>
    callService({
      action: "photo",
      token,
      entry_id: entryId,
      jpeg,
      width,
      height,
      ...(photoKey === undefined ? {} : { photo_key: photoKey }),
    });

  return { callService, claim, state, nudge, save, photo };
}

/**
 * A failure of the network itself in the views' own words. fetch says so
 * with a TypeError whose text is the engine's ("Load failed", "Failed to
 * fetch"), naming no cause and no next step; any other failure, the
 * service's own messages among them, is left as it is.
 */
export function inOurWords(failure: unknown): unknown {
  return failure instanceof TypeError ? new Error(unreachableMessage, { cause: failure }) : failure;
}

// Reads at most `limit` bytes; a longer reply is dropped unread.
async function readBounded(response: Response, limit: number): Promise<string> {
  const declared = Number(response.headers.get("content-length") ?? NaN);
  if (declared > limit) {
    void response.body?.cancel().catch(() => undefined);
    throw new Error(tooLargeMessage);
  }
  if (!response.body) {
    const bytes = await response.arrayBuffer();
    if (bytes.byteLength > limit) throw new Error(tooLargeMessage);
    return new TextDecoder().decode(bytes);
  }
  const reader = response.body.getReader();
  const chunks: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > limit) {
      void reader.cancel().catch(() => undefined);
      throw new Error(tooLargeMessage);
    }
    chunks.push(value);
  }
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.byteLength;
  }
  return new TextDecoder().decode(bytes);
}

// A JSON object, or null for anything else (HTML, cut-off text, null, an array).
function parseReply(text: string): ServiceReply | null {
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value === "object" && value !== null && !Array.isArray(value)) return value as ServiceReply;
  } catch {
    // not JSON (or nested deeper than the parser goes)
  }
  return null;
}

// The texts the views show or hand to the shell, cut to what fits a panel.
function boundTexts(reply: ServiceReply): ServiceReply {
  if (typeof reply.banana_name === "string") reply.banana_name = shortenWithEllipsis(reply.banana_name, nameLimit);
  if (typeof reply.error === "string") reply.error = shortenWithEllipsis(reply.error, errorLimit);
  return reply;
}

const graphemes =
  typeof Intl.Segmenter === "function" ? new Intl.Segmenter(undefined, { granularity: "grapheme" }) : null;

/**
 * `text` when it has at most `limit` UTF-16 units; otherwise its start, cut
 * between characters (never inside a surrogate pair, and between user-seen
 * characters where the runtime knows them), and an ellipsis.
 */
export function shortenWithEllipsis(text: string, limit: number): string {
  if (text.length <= limit) return text;
  const room = limit - 1;
  let out = "";
  const pieces = graphemes ? Array.from(graphemes.segment(text.slice(0, limit * 2)), (s) => s.segment) : [];
  for (const piece of pieces) {
    if (out.length + piece.length > room) break;
    out += piece;
  }
  // One character built of more than `room` units: cut between code points.
  if (out === "")
    for (const point of text) {
      if (out.length + point.length > room) break;
      out += point;
    }
  return out + "\u2026";
}

/** True when a failure's message says "unpaired" in any letter case. */
export function isUnpaired(failure: unknown): boolean {
  return failureMessage(failure)?.toLowerCase().includes("unpaired") ?? false;
}
