// The pairing service: one POST of a JSON record per action.
import { apiKey, requestTimeoutMs, serviceUrl } from "./settings";

const endpointPath = "/functions/v1/desktop-pair";

/**
 * The desk state the `state` action returns. Every member may be absent: a
 * 2xx reply that is not JSON reads as an empty object.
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
  | { action: "photo"; token: string; entry_id: string; jpeg: string; width: number; height: number };

export type ServiceReply = Record<string, unknown>;

export const noAnswerMessage = "the service did not answer in time.";
export const unreadableMessage = "the service's answer could not be read.";

export interface ExchangeRules {
  /**
   * A 2xx reply must be a JSON object. Set for the deliveries: an HTML page
   * from a captive portal or a proxy must not count as a page or photo taken.
   */
  answerRequired?: boolean;
}

/**
 * One exchange. Resolves with the reply object (empty when the body is not a
 * JSON object, unless an answer is required); rejects with the reply's
 * `error` text, "server said <status>", the transport's own message, or
 * "did not answer in time" once the request has taken `requestTimeoutMs`.
 * No retry here.
 */
export async function callService(record: ServiceRequest, { answerRequired = false }: ExchangeRules = {}): Promise<ServiceReply> {
  // Without a limit one request that never answers would hold the outbox's
  // delivery lock, and every later page behind it, until the app restarts.
  const limit = AbortSignal.timeout(requestTimeoutMs);
  let status: number;
  let text: string;
  try {
    const response = await fetch(serviceUrl + endpointPath, {
      method: "POST",
      headers: {
        apikey: apiKey,
        Authorization: `Bearer ${apiKey}`,
        "content-type": "application/json",
      },
      body: JSON.stringify(record),
      signal: limit,
    });
    status = response.status;
    text = await response.text();
  } catch (failure) {
    if (limit.aborted) throw new Error(noAnswerMessage);
    throw failure;
  }
  const reply = parseReply(text);
  if (status < 200 || status > 299) {
    const error = reply?.error;
    throw new Error(typeof error === "string" && error !== "" ? error : `server said ${status}`);
  }
  if (reply === null && answerRequired) throw new Error(unreadableMessage);
  return reply ?? {};
}

// A JSON object, or null for anything else (HTML, cut-off text, null, an array).
function parseReply(text: string): ServiceReply | null {
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value === "object" && value !== null && !Array.isArray(value)) return value as ServiceReply;
  } catch {
    // not JSON
  }
  return null;
}

// Members are written in the order the service documents for each action.
export const claim = (code: string, deviceName: string) =>
  callService({ action: "claim", code, device_name: deviceName }) as Promise<ClaimReply>;

export const state = (token: string) => callService({ action: "state", token }) as Promise<DeskState>;

export const nudge = (token: string) => callService({ action: "nudge", token }) as Promise<NudgeReply>;

// Deliveries count only on the service's own answer.
export const save = (token: string, clientId: string, body: string, title: string) =>
  callService({ action: "save", token, client_id: clientId, body, title }, { answerRequired: true }) as Promise<SaveReply>;

export const photo = (token: string, entryId: string, jpeg: string, width: number, height: number) =>
  callService({ action: "photo", token, entry_id: entryId, jpeg, width, height }, { answerRequired: true });

/** True when a failure's message says "unpaired" in any letter case. */
export function isUnpaired(failure: unknown): boolean {
  if (typeof failure !== "object" || failure === null) return false;
  const message = (failure as { message?: unknown }).message;
  return typeof message === "string" && message.toLowerCase().includes("unpaired");
}
