// The shared view module both views load.
import "./style.css";

export { apiKey, serviceUrl, siteUrl } from "./settings";

export function mount(): HTMLElement {
  const app = document.getElementById("app");
  if (!app) throw new Error("no #app element");
  return app;
}
