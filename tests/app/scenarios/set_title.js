// The desk view's status title, as after a refresh.
(() => {
  const d = window.__dorvelle;
  if (!d || location.pathname !== "/index.html") return;
  window.addEventListener("load", () => d.invoke("set_title", { title: "not yet" }));
})();
