// The desk view's entry: the shared sheet, the desk's own rules, then start.
import "../shared/style.css";
import "./desk.css";
import { afterPairing, startDesk } from "./desk";
import { onPaired } from "./pairing";

onPaired(afterPairing);
void startDesk();
