// The shared view module the page view loads.
import "./style.css";
import { client, outbox } from "./app";

export { callCommand, emitEvent, forgetPairing, onEvent, openLink, startWindowDrag, store } from "./runtime";
export { isUnpaired, type DeskState } from "./client";
export { applyLookAndPaper } from "./looks";

export const { state } = client;
export const { addToOutbox, flushOutbox, takenIds } = outbox;
