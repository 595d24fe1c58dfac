import { mount } from "../shared";

// Placeholder desk: a visible badge until the banana arrives.
const app = mount();
const badge = document.createElement("div");
badge.className = "desk-badge";
badge.textContent = "dorvelle";
app.append(badge);
