// A mock debugger for plug-in scripts under node: target memory from binary dumps, symbols from
// nm, and a Threads object that does nothing (record_threads.js records the calls). Runs the
// scripts given, then init() and update(), and prints getname() (the recorded calls).
//
// node tinyrr_mock_host.js <symbols> <base>:<dump> [<base>:<dump> ...] -- <script> [<script> ...]
// <symbols>: lines "address type name" as nm prints them.

var fs = require("fs");
var vm = require("vm");

var argv = process.argv.slice(2);
var split = argv.indexOf("--");
var symbols = {};
fs.readFileSync(argv[0], "latin1").split("\n").forEach(function (line) {
  var fields = line.trim().split(/\s+/);
  if (fields.length == 3)
    symbols[fields[2]] = { address: parseInt(fields[0], 16), type: fields[1] };
});
var regions = argv.slice(1, split).map(function (spec) {
  var colon = spec.indexOf(":");
  return { base: parseInt(spec.slice(0, colon), 16), bytes: fs.readFileSync(spec.slice(colon + 1)) };
});

function readBytes(address, size) {
  for (var r = 0; r < regions.length; r++) {
    var region = regions[r];
    if (address >= region.base && address + size <= region.base + region.bytes.length)
      return region.bytes.subarray(address - region.base, address - region.base + size);
  }
  return undefined;
}

function readWord(address) {
  var bytes = readBytes(address, 4);
  return bytes == undefined ? undefined : bytes.readUInt32LE(0);
}

globalThis.TargetInterface = {
  peekWord: function (address) { return readWord(address); },
  peekBytes: function (address, size) {
    var bytes = readBytes(address, size);
    return bytes == undefined ? undefined : Array.from(bytes);
  },
  message: function (text) { return text; },
};

// A variable's value (a word: the scripts read pointers and ints), a function's address.
globalThis.Debug = {
  evaluate: function (name) {
    var symbol = symbols[name];
    if (symbol == undefined)
      return undefined;
    if (symbol.type == "T" || symbol.type == "t")
      return symbol.address;
    return readWord(symbol.address);
  },
};

globalThis.Threads = {
  clear: function () {}, setColumns: function () {}, add: function () {}, add2: function () {},
  newqueue: function () {}, setSortByNumber: function () {}, setColor: function () {},
};

argv.slice(split + 1).forEach(function (script) {
  vm.runInThisContext(fs.readFileSync(script, "utf8"), { filename: script });
});
if (typeof init == "function")
  init();
update();
process.stdout.write(getname() + "\n");
