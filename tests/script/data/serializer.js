// Writes a value as text in the subset both engines share: typeof, ":", then the value; integers
// in decimal, other numbers with six decimals, arrays element by element joined with "|", objects
// as their sorted enumerable names with values.
function __ser(v) {
  var t = typeof v;
  if (t == "number") {
    if (v != v) return "number:NaN";
    if (v == 1 / 0) return "number:Infinity";
    if (v == -1 / 0) return "number:-Infinity";
    if (v == Math.floor(v) && v < 1e15 && v > -1e15) return "number:" + v;
    return "number:" + v.toFixed(6);
  }
  if (t == "string") return "string:" + v;
  if (t == "boolean") return "boolean:" + v;
  if (t == "undefined") return "undefined:";
  if (t == "function") return "function:";
  if (v == null) return "null:";
  var i, s = "";
  if (v.constructor == Array) {
    for (i = 0; i < v.length; i++) {
      if (i > 0) s = s + "|";
      s = s + __ser(v[i]);
    }
    return "array:[" + s + "]";
  }
  var keys = [], k;
  for (k in v) keys.push(k);
  keys.sort();
  for (i = 0; i < keys.length; i++) {
    if (i > 0) s = s + ",";
    s = s + keys[i] + "=" + __ser(v[keys[i]]);
  }
  return "object:{" + s + "}";
}
function __serThrown(e) {
  if (typeof e == "object" && e != null) return "ERR:" + e.name + ":" + e.message;
  return "THROW:" + __ser(e);
}
