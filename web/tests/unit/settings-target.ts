// Points the client at a test peer: the settings module is replaced by this
// mutable object before the client is first imported.
import { vi } from "vitest";
import { testApiKey } from "../../../tests/support/pairing-service.mjs";

export const target = { serviceUrl: "", apiKey: testApiKey, siteUrl: "https://dorvelle.example", requestTimeoutMs: 120_000 };

vi.doMock("../../src/shared/settings", () => target);
