// The page window: write one page, keep its draft, save it to the outbox.
import "./page.css";
import { startPage } from "./start";

void startPage();
