// Each view reports what a person would see of it (where its controls are,
// what its texts say, the banana's state) whenever that changes. The page
// takes a photo the way a person drops one, once its body mentions "(photo)":
// the file chooser is the system's, not ours to drive.
(() => {
  const d = window.__dorvelle;
  if (!d) return;
  const report = (what, value) => d.invoke("probe.report", { what, value });
  const view = location.pathname === "/page.html" ? "page" : "desk";
  const watched = {
    desk: ["#sprite", ".pair", "#code", "#go", ".panel.open", "#write", "#menu", "#back", "#smaller", "#bigger",
      "#unpair", "#quit", "#hint", ".line", ".name", ".peel"],
    page: ["#title", "#body", "#save", "#close", ".hint", "#when", "#done", "#closes", ".wall", ".thumb"],
  }[view];
  // Presses the view has had, so a test types only once its click is in.
  let presses = 0;
  addEventListener("mousedown", () => presses++, true);
  // Changes of the view's size, which make its layout and picture anew.
  let resizes = 0;
  addEventListener("resize", () => resizes++);
  let last = "";
  setInterval(() => {
    const seen = {};
    for (const selector of watched) {
      const el = document.querySelector(selector);
      if (!el) continue;
      const r = el.getBoundingClientRect();
      seen[selector] = {
        x: r.x, y: r.y, width: r.width, height: r.height,
        text: el.value !== undefined && el.tagName !== "BUTTON" ? el.value : el.textContent,
        state: el.dataset.state ?? null, disabled: el.disabled ?? null,
      };
    }
    // The layout's own size: once it equals the window's, the places above
    // are where a click on the window lands.
    seen.viewport = { width: innerWidth, height: innerHeight };
    seen.visibility = document.visibilityState;
    seen.moving = document.getAnimations().length > 0;
    seen.presses = presses;
    seen.resizes = resizes;
    const text = JSON.stringify(seen);
    if (text !== last) report(view, (last = text, seen));
  }, 150);
  if (view === "desk") {
    let handed = false;
    // Every picture the banana's player draws on its canvas, in order: a
    // picture is where the atlas stands behind the box. Those the window
    // draws the probe reports itself, as the window draws them.
    document.addEventListener("spriteframe", (e) => {
      const p = e.detail.picture;
      if (p && !e.detail.byWindow) report("drawn", { at: Date.now(), picture: `${Math.round(p.x)},${Math.round(p.y)}` });
      // What the view hands the window, the first time: the window's own
      // picture until then was one kept for the start.
      if (p && e.detail.byWindow && !handed) report("handed", { at: Date.now(), picture: `${Math.round(p.x)},${Math.round(p.y)}` });
      if (p && e.detail.byWindow) handed = true;
    });
    d.listen("desk-saved", () => report("desk heard", Date.now()));
    // The slide a person sees when the banana comes in.
    document.addEventListener("animationstart", (e) => e.target.id === "sprite" && report("sprite animation", { name: e.animationName, at: Date.now() }));
  }
  if (view === "page") {
    let dropped = false;
    setInterval(async () => {
      const body = document.querySelector("#body");
      const sheet = document.querySelector(".sheet");
      if (dropped || !body || !sheet || !body.value.includes("(photo)")) return;
      dropped = true;
      const canvas = document.createElement("canvas");
      Object.assign(canvas, { width: 640, height: 480 });
      const c = canvas.getContext("2d");
      c.fillStyle = "teal";
      c.fillRect(0, 0, 640, 480);
      const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
      const files = new DataTransfer();
      files.items.add(new File([blob], "walk.png", { type: "image/png" }));
      sheet.dispatchEvent(new DragEvent("dragover", { dataTransfer: files, bubbles: true, cancelable: true }));
      sheet.dispatchEvent(new DragEvent("drop", { dataTransfer: files, bubbles: true, cancelable: true }));
    }, 150);
  }
})();
