// What the page window does when its content loads: token, the start-up
// flush, the draft, the desk state, then the first sheet.
import { flushOutbox, isUnpaired, readQueue, state, store, type DeskState } from "../shared";
import { dateLabel, utcDayKey } from "./date-label";
import { apartFromQueued, draftKey, readDraft } from "./draft";
import { showMessage, startWriting, unpair } from "./flow";
import { texts } from "./texts";

function messageOf(failure: unknown): string {
  const message = typeof failure === "object" && failure !== null ? (failure as { message?: unknown }).message : undefined;
  return typeof message === "string" && message !== "" ? message : texts.offline;
}

async function deskState(token: string): Promise<{ desk: DeskState; hint: string } | "unpaired"> {
  try {
    const desk = await state(token);
    if (dateLabel(desk.today_key) === null) throw new Error(texts.noDate);
    return { desk, hint: "" };
  } catch (failure) {
    if (isUnpaired(failure)) return "unpaired";
    // Without the service the page still opens, dated by the UTC calendar.
    return { desk: { today_key: utcDayKey(new Date()) }, hint: messageOf(failure) };
  }
}

export async function startPage(): Promise<void> {
  const token = await store.get("token").catch(() => null);
  if (!token) {
    showMessage(texts.pairFirst);
    return;
  }
  flushOutbox(token).catch((failure) => {
    if (isUnpaired(failure)) unpair();
  });
  const stored = readDraft(await store.get(draftKey).catch(() => null));
  const queued = await readQueue().catch(() => []);
  const draft = apartFromQueued(stored, queued.map((r) => r.clientId));
  const answer = await deskState(token);
  if (answer === "unpaired") {
    unpair();
    return;
  }
  startWriting(answer.desk, draft, answer.hint);
}
