// Two resizes asked for at once (the panel's page and the banana's size) must
// leave the window's bottom-right corner where it was. Every window call is a
// round trip to the shell, so a second resize can start between the first's
// new size and its new position.
import { describe, expect, test, vi } from "vitest";

const trip = () => new Promise((resolve) => setTimeout(resolve, 5));
const win = {
  position: { x: 892, y: 634 },
  size: { width: 376, height: 154 },
  async outerSize() {
    await trip();
    return { ...this.size };
  },
  async outerPosition() {
    await trip();
    return { ...this.position };
  },
  async scaleFactor() {
    await trip();
    return 1;
  },
  async setSize(width: number, height: number) {
    await trip();
    this.size = { width, height };
  },
  async setPosition(x: number, y: number) {
    await trip();
    this.position = { x, y };
  },
  async currentMonitor() {
    await trip();
    return { work_area: { position: { x: 0, y: 0 }, size: { width: 1280, height: 800 } } };
  },
};

vi.mock("../../src/shared/bridge", () => ({ inShell: () => true }));
vi.mock("../../src/shared/runtime", () => ({ currentWindow: async () => win }));
vi.stubGlobal("document", { querySelector: () => null });

describe("the anchored resize", () => {
  test.each([1, 7, 12, 17, 22])("a second resize %i ms into the first keeps the corner", async (delay) => {
    vi.resetModules();
    win.position = { x: 892, y: 634 };
    win.size = { width: 376, height: 154 };
    const { resizeDeskWindow } = await import("../../src/desk/resize");
    const { view } = await import("../../src/desk/view-state");
    const corner = () => ({ x: win.position.x + win.size.width, y: win.position.y + win.size.height });
    const before = corner();

    view.panelOpen = true;
    view.panelPage = "more";
    const first = resizeDeskWindow();
    await new Promise((r) => setTimeout(r, delay));
    view.spritePx = 144;
    await Promise.all([first, resizeDeskWindow()]);

    expect(win.size.width).toBeGreaterThan(376);
    expect(corner()).toEqual(before);
  });
});
