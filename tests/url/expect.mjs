// Records what Node's WHATWG URL implementation makes of every line of the URL corpus, for the
// differential test in tests/unit/url_test.cpp.
//
//   node tests/url/expect.mjs tests/url/corpus.txt url_expect.json
//
// The corpus format is described at the top of corpus.txt. Output: a JSON array with one object
// per case, in corpus order, each with its 1-based `line`, its `source` text (so the test can
// tell when this file is older than the corpus) and `kind`:
//   url/idna: {ok: false} or {ok: true, href, protocol, username, password, host, hostname,
//             port, pathname, search, hash, origin, params: [[name, value], ...]}
//   form:     {params: [[name, value], ...]}
import { readFileSync, writeFileSync } from 'node:fs';

const [corpusPath, outPath] = process.argv.slice(2);
if (!corpusPath || !outPath) {
  console.error('usage: node expect.mjs <corpus.txt> <out.json>');
  process.exit(2);
}

// Non-fatal decoding turns invalid UTF-8 into U+FFFD, as the C++ parser does; the BOM is kept.
const decoder = new TextDecoder('utf-8', { ignoreBOM: true });

// Undoes the corpus escapes (\\ \t \n \r \xHH) on raw bytes.
function unescape(bytes, lineNo) {
  const out = [];
  for (let i = 0; i < bytes.length; i++) {
    const b = bytes[i];
    if (b !== 0x5c) {
      out.push(b);
      continue;
    }
    const e = String.fromCharCode(bytes[++i] ?? 0);
    if (e === '\\') out.push(0x5c);
    else if (e === 't') out.push(0x09);
    else if (e === 'n') out.push(0x0a);
    else if (e === 'r') out.push(0x0d);
    else if (e === 'x' && /^[0-9a-fA-F]{2}$/.test(String.fromCharCode(bytes[i + 1], bytes[i + 2]))) {
      out.push(parseInt(String.fromCharCode(bytes[i + 1], bytes[i + 2]), 16));
      i += 2;
    } else {
      throw new Error(`corpus line ${lineNo}: bad escape`);
    }
  }
  return decoder.decode(Uint8Array.from(out));
}

function splitBytes(buf, byte) {
  const parts = [];
  let start = 0;
  for (let i = 0; i <= buf.length; i++) {
    if (i === buf.length || buf[i] === byte) {
      parts.push(buf.subarray(start, i));
      start = i + 1;
    }
  }
  return parts;
}

function describe(input, base) {
  try {
    const u = base === undefined ? new URL(input) : new URL(input, base);
    return {
      ok: true, href: u.href, protocol: u.protocol, username: u.username, password: u.password,
      host: u.host, hostname: u.hostname, port: u.port, pathname: u.pathname, search: u.search,
      hash: u.hash, origin: u.origin, params: [...u.searchParams],
    };
  } catch {
    return { ok: false };
  }
}

const results = [];
splitBytes(readFileSync(corpusPath), 0x0a).forEach((raw, index) => {
  const lineNo = index + 1;
  let line = raw;
  if (line.length && line[line.length - 1] === 0x0d) line = line.subarray(0, line.length - 1);
  if (line.length === 0 || line[0] === 0x23 /* # */) return;
  const source = line.toString('utf8');
  const fields = splitBytes(line, 0x09);
  const kind = fields[0].toString('latin1');
  if (fields.length < 2 || fields.length > 3 || !['url', 'idna', 'form'].includes(kind) ||
      (kind === 'form' && fields.length !== 2)) {
    throw new Error(`corpus line ${lineNo}: malformed`);
  }
  const input = unescape(fields[1], lineNo);
  const base = fields.length === 3 ? unescape(fields[2], lineNo) : undefined;
  if (kind === 'form') {
    // The extra '?' stops URLSearchParams from eating a leading '?' of the input itself.
    results.push({ line: lineNo, source, kind, params: [...new URLSearchParams('?' + input)] });
  } else {
    results.push({ line: lineNo, source, kind, ...describe(input, base) });
  }
});

writeFileSync(outPath, '[\n' + results.map((r) => JSON.stringify(r)).join(',\n') + '\n]\n');
