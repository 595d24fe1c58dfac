// Two links over the desk view: one meant for a new window, one plain.
(() => {
  const d = window.__dorvelle;
  if (!d || location.pathname !== "/index.html") return;
  window.addEventListener("load", () => {
    const add = (id, target, top) => {
      const a = document.createElement("a");
      a.id = id;
      a.href = `https://dorvelle.example/${id}`;
      if (target) a.target = target;
      a.textContent = id;
      a.style.cssText = `position:fixed;left:0;top:${top}px;width:120px;height:40px;z-index:2147483647;background:#fff;display:block`;
      document.body.append(a);
    };
    add("blank", "_blank", 0);
    add("plain", null, 50);
    document.addEventListener("click", () => setTimeout(() => d.invoke("probe.report", { what: "at", value: location.href }), 500), true);
    d.invoke("probe.report", { what: "links", value: true });
  });
  // How the desk is laid out, for the test to click only once the window
  // has the size the pairing card asks for.
  let last = "";
  setInterval(() => {
    const seen = {
      viewport: { width: innerWidth, height: innerHeight },
      moving: document.getAnimations().length > 0,
      pair: document.querySelector(".pair") !== null,
    };
    // The links lie outside what the desk shows, where its window lets
    // presses through: the whole window takes them for this test, again
    // after each region the desk sends.
    d.invoke("window.set_input_region", { rects: [] });
    const text = JSON.stringify(seen);
    if (text !== last) d.invoke("probe.report", { what: "desk", value: (last = text, seen) });
  }, 150);
})();
