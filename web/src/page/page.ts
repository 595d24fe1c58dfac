import { mount } from "../shared";

const app = mount();
const sheet = document.createElement("main");
sheet.className = "sheet";
sheet.textContent = "page";
app.append(sheet);
