// The one door to the native shell. The shell injects `window.__dorvelle`
// at document start; without it the views run in an ordinary browser.
import type { ArgsFor, CommandName, ReplyOf } from "./commands";

type Handler = (payload: unknown) => void;

interface ShellBridge {
  invoke(cmd: string, args: object): Promise<unknown>;
  listen(event: string, handler: Handler): unknown;
  unlisten(event: string, handler: Handler): unknown;
}

// Decided once, when the module first runs: the bridge is either there from
// the start or not at all.
const bridge: ShellBridge | null = (() => {
  const candidate = (globalThis as { __dorvelle?: unknown }).__dorvelle;
  if (typeof candidate !== "object" || candidate === null) return null;
  return typeof (candidate as ShellBridge).invoke === "function" ? (candidate as ShellBridge) : null;
})();

export function inShell(): boolean {
  return bridge !== null;
}

/** Runs a shell command; rejects outside the shell and when the shell refuses. */
export async function invoke<C extends CommandName>(cmd: C, ...[args]: ArgsFor<C>): Promise<ReplyOf<C>> {
  if (!bridge) throw new Error(`${cmd} needs the dorvelle shell`);
  return (await bridge.invoke(cmd, args ?? {})) as ReplyOf<C>;
}

/**
 * Registers a handler for a native event. The bridge tells the shell that
 * this window listens; the returned function stops listening.
 */
export function listen(event: string, handler: Handler): () => void {
  if (!bridge) return () => {};
  dropFailure(bridge.listen(event, handler));
  return () => dropFailure(bridge.unlisten(event, handler));
}

function dropFailure(result: unknown): void {
  if (result instanceof Promise) result.catch(() => {});
}
