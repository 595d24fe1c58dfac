// The daily reminder as the desk keeps it: the setting (changed through the
// shell, which the tray shares), the day one was last given, and a look at
// each moment the schedule names. The shell holds it back while the desktop
// wants quiet; the desk then looks again a minute later.
import { callCommand, onEvent, store } from "../shared/runtime";
import { reminderGivenKey, reminderKey } from "../shared/store-keys";
import { localDayKey } from "./kept-desk";
import { heldRetryMs, nextLook, readReminder, reminderDue, type ReminderSetting } from "./reminder";

export interface RemindingDesk {
  /** Whether today has a page; null while the desk does not know. */
  pageToday(): boolean | null;
  /** A fresh look at the desk state before a reminder is given. */
  freshen(): Promise<void>;
}

const ignore = () => undefined;

export function createReminding(desk: RemindingDesk) {
  let setting: ReminderSetting = readReminder(null);
  let givenOn: string | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let running = false;
  let looking = false;
  let listening = false;
  const listeners: ((setting: ReminderSetting) => void)[] = [];

  async function read(): Promise<void> {
    const [text, given] = await Promise.all([reminderKey, reminderGivenKey].map((k) => store.get(k).catch(() => null)));
    setting = readReminder(text);
    // One given meanwhile may not be on disk yet: the later day wins.
    if (given && (givenOn === null || given > givenOn)) givenOn = given;
    for (const listener of listeners) listener(setting);
  }

  async function start(): Promise<void> {
    if (running) return;
    running = true;
    try {
      // The tray's changes come this way too.
      if (!listening) onEvent("reminder-changed", () => void read().then(look));
      listening = true;
    } catch {
      // Without the event a change from the tray shows at the next start.
    }
    await read();
    await look();
  }

  function stop(): void {
    running = false;
    if (timer !== null) clearTimeout(timer);
    timer = null;
  }

  function wait(ms: number | null): void {
    if (timer !== null) clearTimeout(timer);
    timer = ms === null || !running ? null : setTimeout(() => void look(), ms);
  }

  const today = () => ({ setting, givenOn, pageToday: desk.pageToday() });

  /** Gives the reminder if it is due now, then waits for the next moment. */
  async function look(): Promise<void> {
    if (!running || looking) return;
    looking = true;
    try {
      if (reminderDue(new Date(), today())) {
        await desk.freshen().catch(ignore);
        if (running && reminderDue(new Date(), today())) {
          const outcome = await callCommand("remind").catch(() => undefined);
          if (outcome === "held") return wait(heldRetryMs);
          // Shown, or no service to show it: either way not again today.
          if (outcome !== undefined) {
            givenOn = localDayKey(new Date());
            await store.set(reminderGivenKey, givenOn).catch(ignore);
          }
        }
      }
      wait(nextLook(new Date(), today()));
    } finally {
      looking = false;
    }
  }

  /** From the panel: the shell keeps it and tells every view. */
  async function change(next: ReminderSetting): Promise<void> {
    setting = next;
    for (const listener of listeners) listener(setting);
    await callCommand("set_reminder", { on: next.on, time: next.time }).catch(ignore);
    await look();
  }

  return {
    start,
    stop,
    look,
    change,
    setting: () => setting,
    onChange: (listener: (setting: ReminderSetting) => void) => listeners.push(listener),
  };
}
