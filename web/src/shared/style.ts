// Style writes that skip what is already so: each write of an element's
// style is a style change for the engine to look into, and the desk renders
// some two thousand times a week with its look and sizes rarely changed.
export type StyleTarget = Pick<CSSStyleDeclaration, "getPropertyValue" | "setProperty">;

export function setPropertyIfChanged(style: StyleTarget, name: string, value: string): void {
  if (style.getPropertyValue(name) !== value) style.setProperty(name, value);
}
