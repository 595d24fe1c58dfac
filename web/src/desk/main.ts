// The desk view's entry: the shared sheet, the desk's own rules, then start.
import "../shared/style.css";
import "./desk.css";
import { keepTabInside } from "../shared/dom";
import { createDesk } from "./desk";
import { watchInputRegion } from "./input-region";

watchInputRegion(document.getElementById("app")!);
keepTabInside(document);
void createDesk().start();
