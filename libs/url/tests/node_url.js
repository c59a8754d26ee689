// Reads an address corpus (one JSON array per line: [input] or [input, base];
// blank lines and lines starting with "#" are skipped) and prints, one JSON
// object per case and line, what node's URL class makes of it.
'use strict';
const fs = require('fs');

const keys = ['href', 'origin', 'protocol', 'username', 'password', 'host', 'hostname', 'port',
  'pathname', 'search', 'hash'];

const lines = fs.readFileSync(process.argv[2], 'utf8').split('\n');
const out = [];
for (const line of lines) {
  if (line.trim() === '' || line.startsWith('#')) continue;
  const [input, base] = JSON.parse(line);
  let result;
  try {
    const u = base === undefined ? new URL(input) : new URL(input, base);
    result = {};
    for (const k of keys) result[k] = u[k];
  } catch (e) {
    result = { failure: true };
  }
  out.push(JSON.stringify(result));
}
process.stdout.write(out.join('\n') + '\n');
