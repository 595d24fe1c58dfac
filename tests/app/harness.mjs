// Runs the real app under a virtual X display with a temporary HOME and
// looks at it as a person would: windows, geometry, pixels, files. The
// pieces live in tests/support by role; this gathers them for the tests.
import { copyFileSync, existsSync, readFileSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export * from "../support/proc.mjs";
export * from "../support/display.mjs";
export * from "../support/app.mjs";
export * from "../support/x11.mjs";
export * from "../support/bus.mjs";
export { reported, reports, latest } from "../support/probe-reports.mjs";
export { copyFileSync, existsSync, readFileSync, join, mkdtempSync, tmpdir };
