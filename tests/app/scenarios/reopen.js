// Each view says when a document of it has loaded. The desk opens the page
// window once; once that page has loaded (it says so through storage), the
// desk has it closed and a page opened in one turn of the app's loop, as a
// "write" that meets the page's countdown closing it would.
(() => {
  const d = window.__dorvelle;
  if (!d) return;
  const view = location.pathname === "/page.html" ? "page" : "desk";
  const once = (key) => !localStorage.getItem(key) && (localStorage.setItem(key, "1"), true);
  addEventListener("load", () => {
    d.invoke("probe.report", { what: "load", value: { view } });
    if (view === "desk" && once("dorvelle-test-opened")) d.invoke("open_page");
    if (view === "page") localStorage.setItem("dorvelle-test-page-loaded", String(Date.now()));
  });
  if (view !== "desk") return;
  addEventListener("storage", (e) => {
    if (e.key !== "dorvelle-test-page-loaded" || !once("dorvelle-test-reopened")) return;
    d.invoke("probe.reopen");
  });
})();
