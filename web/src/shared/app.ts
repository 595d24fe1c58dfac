// This view's pairing service client and outbox, made with the build's
// settings and the view's stores.
import { createClient } from "./client";
import { createOutbox, type OutboxLocks } from "./outbox";
import { outboxStore, store } from "./runtime";
import { clientSettings } from "./settings";

export const client = createClient(clientSettings);

const webLocks = (globalThis.navigator as { locks?: OutboxLocks } | undefined)?.locks ?? null;

export const outbox = createOutbox({
  store: outboxStore,
  formerStore: outboxStore === store ? null : store,
  service: client,
  locks: webLocks,
});
