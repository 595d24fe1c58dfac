// Build settings: the DORVELLE_* values of web/.env, each overridden by a
// variable of the same name in the build's environment (CMake sets them).
import type { ClientSettings } from "./client";

export const siteUrl: string = import.meta.env.DORVELLE_SITE_URL;

export const clientSettings: ClientSettings = {
  serviceUrl: import.meta.env.DORVELLE_SERVICE_URL,
  apiKey: import.meta.env.DORVELLE_API_KEY,
  requestTimeoutMs: Number(import.meta.env.DORVELLE_REQUEST_TIMEOUT_MS),
};
