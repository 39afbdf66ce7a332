// What the engine draws or opens for a page, as the X server shows it: the application's windows
// on screen (the engine's lists and our menus among them) and the dialog it draws over a page.
import { waitFor } from './harness.mjs';

export const shownWindows = (app) => app.shownWindows();

// The page's panel of controls, fixed over everything at its top left: the script that puts it
// there with `html` inside.
export const panelScript = (html) => `const panel = document.createElement('div');
  panel.id = 't-panel';
  panel.style.cssText = 'position:fixed;left:0;top:0;z-index:2147483647;background:#fff;padding:8px;display:flex;gap:8px;align-items:center';
  panel.innerHTML = ${JSON.stringify(html)};
  document.body.append(panel);`;

export function geometry(app, id) {
  const fields = Object.fromEntries(app.session.xdotool('getwindowgeometry', '--shell', id).split('\n').map((l) => l.split('=')));
  return { id, x: Number(fields.X), y: Number(fields.Y), width: Number(fields.WIDTH), height: Number(fields.HEIGHT) };
}

// A window of ours that came up since `known` was taken (a menu, the engine's list): where it is.
// GDK's own 10 x 10 helper off screen is none.
export const newWindow = (app, what, known) => waitFor(what, () => shownWindows(app).filter((id) => !known.includes(id))
  .map((id) => geometry(app, id)).find((g) => g.x >= 0 && g.width > 20 && g.height > 20));

// The dialog that the engine draws over the page for alert(), confirm() and prompt(): where the
// label of its last button (OK, or Close for an alert) is on screen. The engine dims the page to
// half under it, so that only the dialog is light.
export async function engineDialogButton(app, label = 'content') {
  const session = app.session;
  const view = await app.view(label);
  const origin = await app.viewOrigin(label);
  const rect = { ...origin, width: view.allocation.width, height: view.allocation.height };
  return waitFor("the page's dialog on screen", () => {
    const p = session.pixels(session.screenshot('dialog'), rect);
    const light = (c) => Math.min(...c) > 160;
    let lit = 0;
    let seen = 0;
    for (let y = 0; y < p.height; y += 8) for (let x = 0; x < p.width; x += 8, seen++) lit += light(p.at(x, y));
    if (lit > seen * 0.3) return null; // the page is not dimmed: no dialog yet
    const box = { left: Infinity, top: Infinity, right: -1, bottom: -1 };
    for (let y = 0; y < p.height; y++) {
      for (let x = 0; x < p.width; x++) {
        if (!light(p.at(x, y))) continue;
        box.left = Math.min(box.left, x);
        box.right = Math.max(box.right, x);
        box.top = Math.min(box.top, y);
        box.bottom = Math.max(box.bottom, y);
      }
    }
    if (box.right - box.left < 100 || box.bottom - box.top < 60) return null;
    // The buttons' labels are the box's lowest line of text; the last button's is the rightmost word.
    const dark = (c) => Math.max(...c) < 140;
    const inner = (f) => { for (let x = box.left + 10; x < box.right - 10; x++) if (f(x)) return true; return false; };
    const rows = [];
    for (let y = box.top; y <= box.bottom; y++) if (inner((x) => dark(p.at(x, y)))) rows.push(y);
    if (!rows.length) return null;
    let top = rows.at(-1);
    for (let i = rows.length - 2; i >= 0 && top - rows[i] <= 3; i--) top = rows[i];
    const bottom = rows.at(-1);
    const cols = [];
    for (let x = box.left + 10; x < box.right - 10; x++) {
      for (let y = top; y <= bottom; y++) if (dark(p.at(x, y))) { cols.push(x); break; }
    }
    let left = cols.at(-1);
    for (let i = cols.length - 2; i >= 0 && left - cols[i] <= 10; i--) left = cols[i];
    return { x: origin.x + Math.round((left + cols.at(-1)) / 2), y: origin.y + Math.round((top + bottom) / 2) };
  });
}
