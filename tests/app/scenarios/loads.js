// Each view says when a document of it has loaded.
(() => {
  const d = window.__dorvelle;
  if (!d) return;
  const view = location.pathname === "/page.html" ? "page" : "desk";
  addEventListener("load", () => d.invoke("probe.report", { what: "load", value: { view } }));
})();
