// The sign-in hand-off as the GUI tests see it: the addresses given to the system browser, the
// sign-in the application keeps while it waits for the return, and the turn of a view's next
// hand-off.
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { DOMAIN, HOME_URL, IDP_HOST, waitFor } from './harness.mjs';

export const ACCOUNTS = `https://accounts.${DOMAIN}`;
export const CALLBACK_PATH = '/ui/login/login/externalidp/callback';

// The addresses given to the system browser after its first `n` calls.
export const openedSince = (session, n) => session.opened().slice(n).map((args) => args[0]);

// The sign-in that the application waits for, as its data directory keeps it; null for none.
export function signInFile(session) {
  const file = path.join(session.dataDir, 'sign-in.json');
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : null;
}

// The view's address is already the next page's while that page still loads: wait for its document.
export async function atHome(app) {
  if ((await app.view('content')).url !== HOME_URL) await app.go('content', HOME_URL);
  await waitFor('the home page shown', () => app.js('content', `return location.href === ${JSON.stringify(HOME_URL)} &&
    document.readyState === 'complete' && document.querySelector('main') !== null;`));
}

// A view hands one sign-in at most to the system browser every 3 s: a test that waits for its
// turn sees what its own steps hand off, not the interval.
let lastHandOff = 0;
export const handOffTurn = () => sleep(lastHandOff + 3500 - Date.now());
export const handedOff = () => {
  lastHandOff = Date.now();
};

// Waits for the turn of the view's next hand-off, does what starts it, and resolves with the
// address handed to the system browser.
export async function handOffBy(session, start, { timeout } = {}) {
  await handOffTurn();
  const before = session.opened().length;
  await start();
  const [address] = await waitFor('the hand-off in the system browser', () => {
    const list = openedSince(session, before);
    return list.length ? list : null;
  }, { timeout });
  handedOff();
  return address;
}

// The providers' authorize endpoints: what a sign-in that is not handed off loads.
const AUTHORIZE = [{ host: IDP_HOST, path: '/o/oauth2/v2/auth' }, { host: `accounts.${DOMAIN}`, path: '/oauth/v2/authorize' }];

// The requests at either provider's authorize endpoint since `seq`.
export const atProvider = async (session, seq) =>
  (await Promise.all(AUTHORIZE.map((at) => session.requests({ since: seq, ...at })))).flat();

// Waits for the view's turn to hand off, runs `act`, and waits until the sign-in it leads to was
// handed off or has reached the provider `loads` times; resolves with the addresses handed off and
// the requests at the provider.
export async function outcome(session, act, { loads = 1, timeout = 8000, settle = 500 } = {}) {
  await handOffTurn();
  const before = session.opened().length;
  const seq = await session.lastSeq();
  await act();
  await waitFor('a hand-off or the provider', async () => openedSince(session, before).length > 0 ||
    (await atProvider(session, seq)).length >= loads, { timeout });
  // Long enough for a second hand-off, or one that comes late.
  await sleep(settle);
  const opened = openedSince(session, before);
  if (opened.length) handedOff();
  return { opened, asked: await atProvider(session, seq) };
}
