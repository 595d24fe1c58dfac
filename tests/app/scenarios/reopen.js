// Each view says when a document of it has loaded. The desk opens the page
// window once; once that page has loaded (it says so through the shell's
// events, as a saved page tells the desk), the desk has it closed and a page
// opened in one turn of the app's loop, as a "write" that meets the page's
// countdown closing it would.
(() => {
  const d = window.__dorvelle;
  if (!d) return;
  const view = location.pathname === "/page.html" ? "page" : "desk";
  const once = (key) => !localStorage.getItem(key) && (localStorage.setItem(key, "1"), true);
  addEventListener("load", () => {
    d.invoke("probe.report", { what: "load", value: { view } });
    if (view === "desk" && once("dorvelle-test-opened")) d.invoke("open_page");
    if (view === "page") d.invoke("event.emit", { event: "test-page-loaded", payload: null });
  });
  if (view !== "desk") return;
  d.listen("test-page-loaded", () => once("dorvelle-test-reopened") && d.invoke("probe.reopen"));
})();
