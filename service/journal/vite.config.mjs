// The companion page is served under a secret path, so every address in it
// is relative; nothing is inlined, for the page's content security policy.
// The portraits and fonts come staged as the views' build stages them.
export default {
  base: "./",
  publicDir: process.env.DORVELLE_PUBLIC_DIR ?? false,
  logLevel: "warn",
  build: {
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
};
