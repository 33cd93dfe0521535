// Runs every row of the conformance file whose oracle is node in node and fails when node's
// serialized result differs from the expected column. Rows whose oracle is the dialect's own
// description are run too and node's answer is printed for reviewers.
"use strict";
const fs = require("fs");
const path = require("path");
const vm = require("vm");
const { parseRows } = require("./conformance_rows.js");

const dataDir = path.join(__dirname, "data");
const serializer = fs.readFileSync(path.join(dataDir, "serializer.js"), "utf8");
const rows = parseRows(fs.readFileSync(path.join(dataDir, "conformance.txt"), "utf8"));
let failures = 0, checked = 0;
for (const row of rows) {
  const ctx = vm.createContext({});
  vm.runInContext(serializer, ctx);
  let got;
  try {
    ctx.__value = vm.runInContext(row.source, ctx, { timeout: 2000 });
    got = vm.runInContext("__ser(__value)", ctx);
  } catch (e) {
    if (e && e.code === "ERR_SCRIPT_EXECUTION_TIMEOUT") got = "HANG";
    else {
      ctx.__error = e;
      got = vm.runInContext("__serThrown(__error)", ctx);
    }
  }
  if (row.oracle === "node") {
    ++checked;
    if (got !== row.expected) {
      ++failures;
      console.log(`MISMATCH ${row.id}: expected ${JSON.stringify(row.expected)} node ${JSON.stringify(got)}`);
    }
  } else if (process.env.TELVO_SHOW_DIALECT_ROWS) {
    console.log(`dialect row ${row.id}: dialect ${JSON.stringify(row.expected)} node ${JSON.stringify(got)}`);
  }
}
console.log(`${checked} node rows checked, ${failures} mismatches, ${rows.length} rows in all`);
process.exit(failures ? 1 : 0);
