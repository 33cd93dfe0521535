// Wraps the Threads methods that fill the task table so that every call is recorded as
// "name(arg,arg,...)" before it goes on; getname() answers the record and starts a new one.
// Loaded before tinyrr.js both by the debugger and by the node mock host, so that the two
// records compare line by line.

var g_threadsCalls = [];

function recordThreadsCalls(name) {
  var real = Threads[name];
  Threads[name] = function () {
    var parts = [];
    var i = 0;
    for (i = 0; i < arguments.length; i = i + 1)
      parts[i] = String(arguments[i]);
    g_threadsCalls[g_threadsCalls.length] = name + "(" + parts.join(",") + ")";
    return callWith(real, arguments);
  };
}

// The call with the same arguments, their count included (add reads its last argument).
function callWith(f, a) {
  var n = a.length;
  if (n == 0) return f();
  if (n == 1) return f(a[0]);
  if (n == 2) return f(a[0], a[1]);
  if (n == 3) return f(a[0], a[1], a[2]);
  if (n == 4) return f(a[0], a[1], a[2], a[3]);
  if (n == 5) return f(a[0], a[1], a[2], a[3], a[4]);
  if (n == 6) return f(a[0], a[1], a[2], a[3], a[4], a[5]);
  if (n == 7) return f(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
  return f(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
}

recordThreadsCalls("clear");
recordThreadsCalls("setColumns");
recordThreadsCalls("add");

function getname() {
  var text = g_threadsCalls.join("\n");
  g_threadsCalls = [];
  return text;
}
