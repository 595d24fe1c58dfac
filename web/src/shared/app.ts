// This view's pairing service client and outbox, made with the build's
// settings and the view's stores.
import { createClient } from "./client";
import { createOutbox, type OutboxLocks } from "./outbox";
import { outboxKeyFiles, outboxStore, store } from "./runtime";
import { clientSettings } from "./settings";

export const client = createClient(clientSettings);

const webLocks = (globalThis.navigator as { locks?: OutboxLocks } | undefined)?.locks ?? null;

// Older versions kept the queue in the outbox's own file, and before that in
// the settings file: both are read and emptied into the directory.
export const outbox = outboxKeyFiles
  ? createOutbox({
      store: outboxKeyFiles,
      split: true,
      formerStores: [outboxStore, store],
      service: client,
      locks: webLocks,
    })
  : createOutbox({ store, service: client, locks: webLocks });
