// The pairing code as typed: letters and digits kept, upper case, six of them.
import { failureMessage, messageLimit } from "../shared/cut";

const codeLength = 6;
export const wrongCodeMessage = "six letters and numbers.";
const noMessage = "did not work. try again.";

export function normaliseCode(typed: string): string {
  return typed.replace(/[^A-Za-z0-9]/g, "").toUpperCase();
}

export const isWholeCode = (code: string) => code.length === codeLength;

/**
 * What the card says after a failed claim: the failure's own message, a
 * stock text when it has none at all, and nothing for an empty message.
 */
export function pairingFailureMessage(failure: unknown): string | null {
  // A message that is not text counts as none: it cannot be shown.
  const text = failureMessage(failure, messageLimit);
  if (text === null) return noMessage;
  return text === "" ? null : text;
}
