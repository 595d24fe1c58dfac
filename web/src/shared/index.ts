// The shared view module both views load.
import "./style.css";

export { apiKey, serviceUrl, siteUrl } from "./settings";
export { callCommand, currentWindow, emitEvent, onEvent, openLink, startWindowDrag, store } from "./runtime";
export type { Monitor, PhysicalPosition, PhysicalSize, TextStore } from "./runtime";
export { callService, claim, isUnpaired, nudge, photo, save, state } from "./client";
export type { ClaimReply, DeskState, NudgeReply, SaveReply, ServiceReply, ServiceRequest } from "./client";
export { addToOutbox, deliveryUnderWay, flushOutbox, isValidRecord, readQueue, uuidPattern } from "./outbox";
export type { OutboxRecord, PhotoEntry } from "./outbox";
export { applyLookAndPaper, lookFor, looks, paperFor, papers, paperTriplets } from "./looks";
export type { Look, Paper } from "./looks";

export function mount(): HTMLElement {
  const app = document.getElementById("app");
  if (!app) throw new Error("no #app element");
  return app;
}
