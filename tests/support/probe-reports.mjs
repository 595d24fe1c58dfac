// What the probe's views report: the probe prints each report among the
// app's output as a line "report {what, value}" (see tests/app/scenarios).

/** Every report in the app's output so far, oldest first. */
export function reports(app) {
  return app.output
    .split("\n")
    .filter((line) => line.startsWith("report "))
    .map((line) => JSON.parse(line.slice(7)));
}

/** Every value a view reported under `what`, oldest first. */
export function reported(app, what) {
  return reports(app)
    .filter((r) => r.what === what)
    .map((r) => r.value);
}

/** The last value a view reported under `what`. */
export function latest(app, what) {
  return reported(app, what).at(-1) ?? null;
}
