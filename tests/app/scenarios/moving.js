// Replaces the desk view with one square that hops right every 150 ms.
(() => {
  if (location.pathname !== "/index.html") return;
  window.addEventListener("load", () => {
    setTimeout(() => {
      document.body.innerHTML = "";
      const square = document.createElement("div");
      square.style.cssText = "position:fixed;top:40px;left:0;width:40px;height:40px;background:#f5d547";
      document.body.append(square);
      let x = 0;
      const timer = setInterval(() => {
        x += 30;
        square.style.left = `${x}px`;
        if (x >= 300) {
          clearInterval(timer);
          window.__dorvelle.invoke("probe.report", { what: "stopped", value: x });
        }
      }, 150);
    }, 1000);
  });
})();
