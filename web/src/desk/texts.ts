// Texts the desk view shows beyond the banana's own lines.
import type { NudgeReply } from "../shared/client";
import { firstCharacters, failureMessage, messageLimit } from "../shared/cut";

export const writeLabel = (gone: boolean) => (gone ? "write them back" : "write");

/**
 * The card's line for a person without the phone, when the pairing service
 * is on this computer: its journal, in the application menu, gives the code.
 */
export function noPhoneLine(serviceUrl: string): string | null {
  let host: string;
  try {
    host = new URL(serviceUrl).hostname;
  } catch {
    return null;
  }
  const local = host === "localhost" || host === "[::1]" || /^127\.\d+\.\d+\.\d+$/.test(host);
  return local ? "no phone? open dorvelle journal from your applications." : null;
}

/** After a claim, while the first desk state will not come. */
export const pairedHeading = "paired. i am on my way.";
export const cannotComeYet = "i cannot get through yet. i will keep trying.";

export const askingPhone = "asking the phone";
const noAnswer = "the phone did not answer.";

export function nudgeOutcome(reply: NudgeReply | null | undefined): string {
  if (reply?.ok === true) return "the phone has a page open.";
  return typeof reply?.error === "string" && reply.error !== "" ? firstCharacters(reply.error, messageLimit) : noAnswer;
}

export function nudgeFailure(failure: unknown): string {
  return failureMessage(failure, messageLimit) || noAnswer;
}

/** The product site button shows the site's host name. */
export function siteLabel(address: string): string {
  try {
    return new URL(address).hostname;
  } catch {
    return address;
  }
}

/** The accessible label of the banana: "ned. i am here. drag to move." */
export const spriteLabel = (name: string, sentence: string) => `${name}. ${sentence.replace(/\.$/, "")}. drag to move.`;

/** The reminder's switch, named by its time. */
export const reminderLabel = (time: string) => `remind me at ${time}`;
