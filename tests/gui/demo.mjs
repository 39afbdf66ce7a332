// The test build against the test portal, for a person to look at: `./dev.sh run --demo`.
// Same namespace as the GUI tests, but on the caller's X display when there is one (its socket
// is a file, reachable from the namespace); under Xvfb otherwise. Notifications and launcher
// counts that the application sends are printed here. Ends with the application, or Ctrl+C.
import fs from 'node:fs';
import { APP, HOME_URL, openSession } from './harness.mjs';

const display = process.env.DISPLAY || null;
if (!display) console.log('demo: no DISPLAY, so the application runs under Xvfb where nobody can see it.');

const session = await openSession({ name: 'demo', display, xauthority: display ? process.env.XAUTHORITY || null : null });
try {
  console.log(`demo: test portal at ${HOME_URL} (inside the namespace ${session.ns}), no account needed`);
  console.log(`demo: starting ${APP} on display ${session.display}; close its window to end`);
  const app = session.launch();
  let seen = 0;
  const watch = setInterval(() => {
    const record = session.busRecord();
    for (const entry of record.slice(seen)) {
      if (entry.kind === 'notify') console.log(`demo: notification ${entry.id}: ${entry.summary} — ${entry.body}`);
      if (entry.kind === 'launcher') console.log(`demo: launcher count ${JSON.stringify(entry.properties)}`);
    }
    seen = record.length;
  }, 500);
  const result = await app.exited;
  clearInterval(watch);
  console.log(`demo: the application ended (${result.code ?? result.signal}); its output is in ${fs.realpathSync(app.proc.logFile)}`);
} finally {
  await session.close();
}
