import { describe, expect, it } from "vitest";
import { normaliseCode, pairingFailureMessage } from "../../src/desk/code";
import { noPhoneLine, nudgeFailure, nudgeOutcome, siteLabel, spriteLabel, writeLabel } from "../../src/desk/texts";

describe("the pairing code", () => {
  it.each([
    ["abc-234", "ABC234"],
    ["abc 234", "ABC234"],
    ["ABC234", "ABC234"],
    ["abc23", "ABC23"],
    ["", ""],
    ["abc2345", "ABC2345"],
    ["äbc234", "BC234"],
    ["ａbc234", "BC234"],
    ["a_b.c-2/3\t4", "ABC234"],
  ])("%j is sent as %j", (typed, code) => {
    expect(normaliseCode(typed)).toBe(code);
  });

  it.each([
    [
      new Error("that code has expired. ask the phone for a new one."),
      "that code has expired. ask the phone for a new one.",
    ],
    [new Error("server said 502"), "server said 502"],
    [new Error(""), null], // an empty message shows nothing
    [{}, "did not work. try again."],
    [undefined, "did not work. try again."],
    ["plain text thrown", "did not work. try again."],
  ])("a failure %j says %j", (failure, message) => {
    expect(pairingFailureMessage(failure)).toBe(message);
  });
});

describe("the card's line without a phone", () => {
  const line = "no phone? open dorvelle journal from your applications.";
  it.each([
    ["http://127.0.0.1:8787", line],
    ["http://localhost:8787", line],
    ["http://[::1]:8787", line],
    ["https://pair.example.com", null],
    ["http://127.0.0.1.example.com", null],
    ["not an address", null],
  ])("with the service at %j says %j", (address, said) => {
    expect(noPhoneLine(address)).toBe(said);
  });
});

describe("panel texts", () => {
  it.each([
    [{ ok: true }, "the phone has a page open."],
    [{ ok: false }, "the phone did not answer."],
    [{ ok: false, error: "" }, "the phone did not answer."],
    [{ ok: false, error: "the phone is away." }, "the phone is away."],
    [{}, "the phone did not answer."],
    [{ ok: "true" }, "the phone did not answer."],
  ])("nudge reply %j: %j", (reply, hint) => {
    expect(nudgeOutcome(reply as never)).toBe(hint);
  });

  it.each([
    [new Error("Failed to fetch"), "Failed to fetch"],
    [new Error(""), "the phone did not answer."],
    [null, "the phone did not answer."],
  ])("nudge failure %j: %j", (failure, hint) => {
    expect(nudgeFailure(failure)).toBe(hint);
  });

  it("labels", () => {
    expect(writeLabel(true)).toBe("write them back");
    expect(writeLabel(false)).toBe("write");
    expect(siteLabel("https://dorvelle.example/about")).toBe("dorvelle.example");
    expect(spriteLabel("ned", "i am here.")).toBe("ned. i am here. drag to move.");
    expect(spriteLabel("pip", "postcard from pip. it says: still gone.")).toBe(
      "pip. postcard from pip. it says: still gone. drag to move.",
    );
  });
});
