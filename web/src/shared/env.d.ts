/// <reference types="vite/client" />
interface ImportMetaEnv {
  readonly DORVELLE_SERVICE_URL: string;
  readonly DORVELLE_API_KEY: string;
  readonly DORVELLE_SITE_URL: string;
  readonly DORVELLE_REQUEST_TIMEOUT_MS: string;
}
