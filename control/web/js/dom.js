// The page's few helpers for its elements.

export const $ = (id) => document.getElementById(id);

export function make(tag, attributes = {}, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(attributes)) {
        if (key === "class") node.className = value;
        else if (key === "text") node.textContent = value;
        else node.setAttribute(key, value);
    }
    node.append(...children);
    return node;
}

export function showError(box, text) {
    box.textContent = text || "";
    box.hidden = !text;
}
