// Reports the desk window's size before the desk view can change it.
(() => {
  const d = window.__dorvelle;
  if (!d || location.pathname !== "/index.html") return;
  d.invoke("window.inner_size").then((value) => d.invoke("probe.report", { what: "size", value }));
})();
