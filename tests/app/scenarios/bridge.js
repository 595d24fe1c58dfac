// Runs in both views at document start; reports through probe.report.
(() => {
  const d = window.__dorvelle;
  if (!d) return;
  const report = (what, value) => d.invoke("probe.report", { what, value: value === undefined ? null : value });
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  // What each window says of itself.
  const queries = ["title", "theme", "is_visible", "is_decorated", "is_resizable", "is_always_on_top", "is_fullscreen",
                   "is_maximized", "is_minimized", "is_maximizable", "is_minimizable", "is_closable", "is_enabled"];
  const windowState = async () => Object.fromEntries(await Promise.all(queries.map(async (q) => [q, await d.invoke(`window.${q}`)])));
  const failure = async (what, promise) => {
    try {
      await promise;
      await report(what, "no error");
    } catch (e) {
      await report(what, e.message);
    }
  };
  window.addEventListener("load", async () => {
    if (location.pathname === "/page.html") {
      // The desk holds "shared" now: the page must not get it.
      const lock = await navigator.locks.request("shared", { ifAvailable: true }, (held) => held !== null);
      await report("page got the desk's lock", lock);
      await report("page window", await windowState());
      d.listen("hello", (payload) => d.invoke("event.emit_to", { target: "main", event: "page-heard", payload }));
      await d.invoke("event.emit", { event: "page-ready" });
      return;
    }
    // Both views must share one set of Web Locks for the outbox.
    let release;
    await report("locks", typeof navigator.locks);
    navigator.locks.request("shared", () => new Promise((r) => (release = r)));
    d.listen("page-ready", () => {
      release();
      d.invoke("event.emit", { event: "hello", payload: { from: "desk" } });
    });
    d.listen("page-heard", async (payload) => {
      await report("page heard", payload);
      await pause(1500); // the test looks at the page window meanwhile
      await d.invoke("close_page");
      await report("closed");
      await pause(1000);
      await d.invoke("quit");
    });
    await report("host_name", await d.invoke("host_name"));
    await report("desk window", await windowState());
    await failure("set_title number", d.invoke("set_title", { title: 5 }));
    await failure("window.close", d.invoke("window.close"));
    await failure("open file", d.invoke("opener.open_url", { url: "file:///etc/passwd" }));
    await report("set_title", await d.invoke("set_title", { title: "not yet" }));
    await d.invoke("store.set", { path: "dorvelle.json", key: "probe", value: "written \"here\"" });
    await report("store.save", await d.invoke("store.save", { path: "dorvelle.json" }));
    await failure("store outside", d.invoke("store.set", { path: "../x.json", key: "k", value: 1 }));
    await d.invoke("open_page");
    await d.invoke("open_page"); // a second call only brings it forward
  });
})();
