// The packages that scripts/package built for the tests, and what Debian's
// tools say of them.
import { execFileSync } from "node:child_process";
import { readdirSync } from "node:fs";
import { join } from "node:path";

export const packageDir = process.env.DORVELLE_PACKAGE_DIR ?? "build/package";
export const sourceDir = new URL("../../", import.meta.url).pathname;

// The one .deb of a package; scripts/package removes old ones first.
export function debOf(name) {
  const found = readdirSync(packageDir).filter((f) => f.startsWith(`${name}_`) && f.endsWith(".deb"));
  if (found.length !== 1) throw new Error(`expected one ${name}_*.deb in ${packageDir}, found ${found.join(", ") || "none"}`);
  return join(packageDir, found[0]);
}

export const run = (command, args, options = {}) =>
  execFileSync(command, args, { encoding: "utf8", maxBuffer: 64 << 20, ...options });

export const field = (deb, name) => run("dpkg-deb", ["--field", deb, name]).trim();

// Package names of a relation field, alternatives and versions dropped.
export const relationNames = (text) =>
  text.split(/[,|]/).map((r) => r.trim().split(/[\s(:]/)[0]).filter(Boolean);

// What a person must never get with the app: a compiler, a browser, the
// JavaScript tool chain, headers, the test and benchmark libraries.
export const developmentOnly = (name) =>
  /-dev$|^(gcc|g\+\+|cpp|clang|llvm)(-\d+)?$|^chromium|^nodejs$|^npm$|^libgtest|^libgmock|^libbenchmark/.test(name);
