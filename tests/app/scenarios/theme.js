// Reports the desk window's theme, then quits.
(() => {
  const d = window.__dorvelle;
  if (!d || location.pathname === "/page.html") return;
  window.addEventListener("load", async () => {
    await d.invoke("probe.report", { what: "theme", value: await d.invoke("window.theme") });
    await d.invoke("quit");
  });
})();
