// Small element builders; every text goes in as plain text.

export function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  props: { className?: string; id?: string; text?: string } = {},
  ...children: Node[]
): HTMLElementTagNameMap[K] {
  const element = document.createElement(tag);
  if (props.className) element.className = props.className;
  if (props.id) element.id = props.id;
  if (props.text !== undefined) element.textContent = props.text;
  element.append(...children);
  return element;
}

export function button(id: string, text: string, className?: string): HTMLButtonElement {
  const b = el("button", { id, text, className });
  b.type = "button";
  return b;
}
