// A bare HTTPS server for the updater's download tests: fixed answers written by hand, so that
// it can lie about lengths. Usage: node https_stub.mjs CERT_DIR; prints its port and process id,
// then serves until it is stopped.
import fs from 'node:fs';
import path from 'node:path';
import tls from 'node:tls';

const certs = process.argv[2];
let port = 0;

function answer(socket, target) {
  const head = (status, headers) =>
    `HTTP/1.1 ${status}\r\n${Object.entries({ connection: 'close', ...headers })
      .map(([k, v]) => `${k}: ${v}\r\n`).join('')}\r\n`;
  const here = `https://127.0.0.1:${port}`;
  const routes = {
    '/ok': () => head('200 OK', { 'content-length': 11 }) + 'hello world',
    // No length: the body runs until the connection closes.
    '/unsized': () => head('200 OK', {}) + 'x'.repeat(3000),
    '/missing': () => head('404 Not Found', { 'content-length': 4 }) + 'gone',
    '/empty': () => head('204 No Content', {}),
    '/to-http': () => head('302 Found', { location: `http://127.0.0.1:${port}/ok`, 'content-length': 0 }),
    '/to-https': () => head('302 Found', { location: `${here}/ok`, 'content-length': 0 }),
    '/loop': () => head('302 Found', { location: `${here}/loop`, 'content-length': 0 }),
    // Announces 11 bytes, sends 40.
    '/more': () => head('200 OK', { 'content-length': 11 }) + 'y'.repeat(40),
  };
  socket.end(routes[target] ? routes[target]() : head('404 Not Found', { 'content-length': 0 }));
}

const server = tls.createServer({
  key: fs.readFileSync(path.join(certs, 'server.key')),
  cert: fs.readFileSync(path.join(certs, 'server.pem')),
}, (socket) => {
  let text = '';
  socket.on('data', (d) => {
    text += d;
    const end = text.indexOf('\r\n\r\n');
    if (end >= 0) answer(socket, text.split(' ')[1]);
  });
  socket.on('error', () => {});
});
server.listen(0, '127.0.0.1', () => {
  port = server.address().port;
  process.stdout.write(`${port} ${process.pid}\n`);
});
