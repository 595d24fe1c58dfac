import { resolve } from "node:path";
import { defineConfig } from "vitest/config";

// The views' build settings are the DORVELLE_* values of .env, each
// overridden by a variable of the same name in the environment (CMake sets
// them); they reach the views as import.meta.env values. The other DORVELLE_*
// variables below say where this build reads and writes.
const env = process.env;
// The tables of dates run in three time zones: UTC, one more than twelve
// hours ahead of it and one with daylight saving, so that local time cannot
// pass for UTC anywhere.
const dateTables = [
  "tests/unit/desk-presence.test.ts",
  "tests/unit/page-date-label.test.ts",
  "tests/unit/desk-kept.test.ts",
];
const zones = ["UTC", "Pacific/Kiritimati", "America/New_York"];

export default defineConfig({
  root: __dirname,
  base: "/",
  envPrefix: "DORVELLE_",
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
      ...zones.map((zone) => ({
        extends: true as const,
        test: { name: `dates in ${zone}`, include: dateTables, env: { TZ: zone } },
      })),
    ],
  },
});
