// OS awareness for the tinyrr scheduler (targets/rtos/tinyrr.c), as a plug-in script: lists the
// tasks in the RTOS window, gives a task's saved registers and names PendSV as the place where
// tasks switch. Written in the subset that both the debugger's script engine and node run: no
// ===, no try, no member ++, no arguments.

var TCB_SP = 0;
var TCB_NAME = 4;
var TCB_STATE = 8;
var TCB_PRIO = 12;
var TCB_ID = 16;
var TCB_DELAY = 20;
var TCB_NEXT = 24;
var SAVED_CONTEXT_BYTES = 64;
var MAX_TASKS = 32;
var MAX_NAME = 32;

function hex(value, digits) {
  var text = value.toString(16).toUpperCase();
  while (text.length < digits)
    text = "0" + text;
  return "0x" + text;
}

function stateText(state) {
  if (state == 0)
    return "Ready";
  if (state == 1)
    return "Running";
  if (state == 2)
    return "Waiting";
  return "Unknown";
}

// A word at a time: a wide read across the end of memory fails as a whole.
function readName(address) {
  var name = "";
  while (name.length < MAX_NAME - 1) {
    var word = TargetInterface.peekWord(address + name.length);
    if (word == undefined)
      return name;
    var i = 0;
    for (i = 0; i < 4; i = i + 1) {
      var c = (word >> (8 * i)) & 255;
      if (c == 0 || name.length >= MAX_NAME - 1)
        return name;
      name = name + String.fromCharCode(c);
    }
  }
  return name;
}

function getOSName() {
  return "tinyrr";
}

function init() {
  Threads.setColumns("ID", "Name", "Priority", "State", "Delay", "SP");
}

function update() {
  Threads.clear();
  var tcb = Debug.evaluate("os_tcb_list");
  var current = Debug.evaluate("os_current");
  var count = 0;
  while (tcb != 0 && tcb != undefined && count < MAX_TASKS) {
    var sp = TargetInterface.peekWord(tcb + TCB_SP);
    var handle = tcb;
    if (tcb == current)
      handle = 0;
    Threads.add(hex(TargetInterface.peekWord(tcb + TCB_ID), 0),
                readName(TargetInterface.peekWord(tcb + TCB_NAME)),
                TargetInterface.peekWord(tcb + TCB_PRIO),
                stateText(TargetInterface.peekWord(tcb + TCB_STATE)),
                TargetInterface.peekWord(tcb + TCB_DELAY),
                hex(sp + SAVED_CONTEXT_BYTES, 8),
                handle);
    tcb = TargetInterface.peekWord(tcb + TCB_NEXT);
    count = count + 1;
  }
}

// R0 to R12, SP, LR, PC and xPSR of a task that is not running: PendSV left r4-r11 at the saved
// sp and the hardware frame (r0-r3, r12, lr, pc, xpsr) above them.
function getregs(handle) {
  var sp = TargetInterface.peekWord(handle + TCB_SP);
  var regs = [];
  var i = 0;
  for (i = 0; i < 4; i = i + 1)
    regs[i] = TargetInterface.peekWord(sp + 32 + 4 * i);
  for (i = 0; i < 8; i = i + 1)
    regs[4 + i] = TargetInterface.peekWord(sp + 4 * i);
  regs[12] = TargetInterface.peekWord(sp + 48);
  regs[13] = sp + SAVED_CONTEXT_BYTES;
  regs[14] = TargetInterface.peekWord(sp + 52);
  regs[15] = TargetInterface.peekWord(sp + 56);
  regs[16] = TargetInterface.peekWord(sp + 60);
  return regs;
}

function getContextSwitchAddrs() {
  return [Debug.evaluate("PendSV_Handler")];
}
