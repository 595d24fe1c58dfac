// The desk asks for the page window once it has loaded, as its write
// button does; each view says when it has loaded.
(() => {
  const d = window.__dorvelle;
  if (!d) return;
  const view = location.pathname === "/page.html" ? "page" : "desk";
  addEventListener("load", () => {
    d.invoke("probe.report", { what: "load", value: { view } });
    if (view === "desk") d.invoke("open_page");
  });
})();
