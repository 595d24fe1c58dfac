// Where the tests' client points: a mutable object the client reads again
// for every request, so each test can name its own peer and time limit.
import type { ClientSettings } from "../../src/shared/client";
import { testApiKey } from "../../../tests/support/pairing-service.mjs";

export const target: ClientSettings = { serviceUrl: "", apiKey: testApiKey, requestTimeoutMs: 120_000 };
