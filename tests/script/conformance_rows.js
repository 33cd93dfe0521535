// Reader of the conformance file: a row starts with "== id | group | oracle", its source
// follows on one or more lines, and a line "-> expected" ends it.
"use strict";
function parseRows(text) {
  const rows = [];
  let cur = null;
  for (const line of text.split("\n")) {
    if (line.startsWith("== ")) {
      const f = line.slice(3).split("|").map((s) => s.trim());
      cur = { id: f[0], group: f[1], oracle: f[2], lines: [] };
    } else if (line.startsWith("-> ") && cur) {
      rows.push({ ...cur, source: cur.lines.join("\n"), expected: line.slice(3) });
      cur = null;
    } else if (cur) {
      cur.lines.push(line);
    }
  }
  return rows;
}
module.exports = { parseRows };
