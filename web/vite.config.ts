import { resolve } from "node:path";
import { defineConfig } from "vitest/config";

// Build settings arrive from CMake as DORVELLE_* variables and reach the
// views as import.meta.env values; the defaults serve a plain `vite` run.
const env = process.env;
// The tables of dates run in three time zones: UTC, one more than twelve
// hours ahead of it and one with daylight saving, so that local time cannot
// pass for UTC anywhere.
const dateTables = ["tests/unit/desk-presence.test.ts", "tests/unit/page-date-label.test.ts"];
const zones = ["UTC", "Pacific/Kiritimati", "America/New_York"];

const define = {
  "import.meta.env.DORVELLE_SERVICE_URL": JSON.stringify(env.DORVELLE_SERVICE_URL ?? "http://127.0.0.1:8787"),
  "import.meta.env.DORVELLE_API_KEY": JSON.stringify(env.DORVELLE_API_KEY ?? "local_dev_key_not_a_secret_0000000000000000000"),
  "import.meta.env.DORVELLE_SITE_URL": JSON.stringify(env.DORVELLE_SITE_URL ?? "https://dorvelle.example"),
  "import.meta.env.DORVELLE_REQUEST_TIMEOUT_MS": JSON.stringify(env.DORVELLE_REQUEST_TIMEOUT_MS ?? "120000"),
};

export default defineConfig({
  root: __dirname,
  base: "/",
  define,
  publicDir: env.DORVELLE_PUBLIC_DIR ?? false,
  resolve: {
    alias: { "@art": env.DORVELLE_ART_DIR ?? resolve(__dirname, "../build/art") },
  },
  server: { port: 1420, strictPort: true },
  build: {
    outDir: env.DORVELLE_WEB_OUT ?? "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: { main: resolve(__dirname, "index.html"), page: resolve(__dirname, "page.html") },
    },
  },
  test: {
    environment: "node",
    // Unit tests compute and never wait on a clock, so vitest's 5 s default
    // would only be a speed check that a busy machine fails.
    testTimeout: 600_000,
    projects: [
      { extends: true, test: { name: "unit", include: ["tests/unit/**/*.test.ts"], exclude: dateTables } },
      ...zones.map((zone) => ({ extends: true as const, test: { name: `dates in ${zone}`, include: dateTables, env: { TZ: zone } } })),
    ],
  },
});
