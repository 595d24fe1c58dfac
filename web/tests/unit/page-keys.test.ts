import { describe, expect, test } from "vitest";
import { pageKey } from "../../src/page/keys";

describe("what a key asks of the page", () => {
  const none = { ctrlKey: false, metaKey: false, altKey: false, shiftKey: false };
  const cases: [string, Partial<KeyboardEvent>, ReturnType<typeof pageKey>][] = [
    ["Ctrl+Z", { key: "z", ctrlKey: true }, "undo"],
    ["Ctrl+Z with Caps Lock", { key: "Z", ctrlKey: true }, "undo"],
    ["Ctrl+Shift+Z", { key: "Z", ctrlKey: true, shiftKey: true }, "redo"],
    ["Ctrl+Y", { key: "y", ctrlKey: true }, "redo"],
    ["Cmd+Z", { key: "z", metaKey: true }, "undo"],
    ["Ctrl+S", { key: "s", ctrlKey: true }, "save"],
    ["Ctrl+Enter", { key: "Enter", ctrlKey: true }, "save"],
    // The field's own, or the desktop's.
    ["Z alone", { key: "z" }, null],
    ["Shift+Enter", { key: "Enter", shiftKey: true }, null],
    ["Ctrl+Alt+Z", { key: "z", ctrlKey: true, altKey: true }, null],
    ["Ctrl+Shift+S", { key: "S", ctrlKey: true, shiftKey: true }, null],
    ["Ctrl+Shift+Y", { key: "Y", ctrlKey: true, shiftKey: true }, null],
    ["Ctrl+A", { key: "a", ctrlKey: true }, null],
    ["Ctrl+V", { key: "v", ctrlKey: true }, null],
  ];
  test.each(cases)("%s", (_, key, asked) => {
    expect(pageKey({ ...none, key: "", ...key })).toBe(asked);
  });
});
