// Build-time settings (from the CMake cache through the Vite build).
export const serviceUrl: string = import.meta.env.DORVELLE_SERVICE_URL;
export const apiKey: string = import.meta.env.DORVELLE_API_KEY;
export const siteUrl: string = import.meta.env.DORVELLE_SITE_URL;
/** How long one exchange with the pairing service may take, in milliseconds. */
export const requestTimeoutMs: number = Number(import.meta.env.DORVELLE_REQUEST_TIMEOUT_MS);
