// The reading page is served under a secret path, so every address in it is
// relative; nothing is inlined, for the page's content security policy.
export default {
  base: "./",
  publicDir: false,
  logLevel: "warn",
  build: {
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
};
