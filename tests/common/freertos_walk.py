# gdb-multiarch script: the FreeRTOS kernel's tasks as the kernel's own lists hold them, walked
# with gdb's reading of the program's types, and the registers each task that is not running
# left in the frame its Cortex-M port saved. The oracle of the FreeRTOS awareness library.
#
# Command: freertos-walk PORT     (PORT: CM0, CM3, CM4F, CM7 or RV32)
# Prints one line per task:
#   TASK|<tcb hex>|<name>|<priority>|<state>|<stack base hex>|<top of stack hex>|<free>|<run time>
# and for each task that is not running:
#   REGS|<tcb hex>|R0=<hex>,...,R12=<hex>,SP=<hex>,LR=<hex>,PC=<hex>,XPSR=<hex>[,S0=..,FPSCR=..]
#   (RV32: PC, MSTATUS, X1, X2, X5-X31 and the ABI names RA, SP, A0, S0)
# then RUN|<tcb hex> and END. With "bt" after PORT, gdb then takes each waiting
# task's saved registers as its own and prints its backtrace between BT-BEGIN|<tcb hex> and BT-END.
import gdb

STACK_FILL_BYTE = 0xA5
EXC_RETURN_STANDARD_FRAME = 0x10
XPSR_STACK_ALIGNED = 1 << 9


def u32(address):
    data = gdb.selected_inferior().read_memory(address, 4).tobytes()
    return int.from_bytes(data, "little")


def list_owners(list_value):
    owners = []
    count = int(list_value["uxNumberOfItems"])
    end = list_value["xListEnd"].address
    item = list_value["xListEnd"]["pxNext"]
    while int(item) != int(end) and len(owners) < count:
        owners.append(int(item["pvOwner"]))
        item = item["pxNext"]
    return owners


def symbol_exists(name):
    return gdb.lookup_global_symbol(name) is not None or gdb.lookup_static_symbol(name) is not None


def collect():
    tasks = []  # (tcb, state)
    seen = set()

    def add(owners, state):
        for owner in owners:
            if owner and owner not in seen:
                seen.add(owner)
                tasks.append([owner, state])

    ready = gdb.parse_and_eval("pxReadyTasksLists")
    priorities = ready.type.range()[1] + 1
    for priority in range(priorities - 1, -1, -1):
        add(list_owners(ready[priority]), "Ready")
    add(list_owners(gdb.parse_and_eval("xPendingReadyList")), "Ready")
    first_waiting = len(tasks)
    for name, state in (("xDelayedTaskList1", "Delayed"), ("xDelayedTaskList2", "Delayed"),
                        ("xSuspendedTaskList", "Suspended")):
        if symbol_exists(name):
            add(list_owners(gdb.parse_and_eval(name)), state)
    tcb_type = gdb.lookup_type("TCB_t").pointer()
    for entry in tasks[first_waiting:]:
        tcb = gdb.Value(entry[0]).cast(tcb_type)
        if int(tcb["xEventListItem"]["pvContainer"]) != 0:
            entry[1] = "Blocked"
    if symbol_exists("xTasksWaitingTermination"):
        add(list_owners(gdb.parse_and_eval("xTasksWaitingTermination")), "Deleted")
    current = int(gdb.parse_and_eval("pxCurrentTCB"))
    if current and current not in seen:
        tasks.append([current, "Running"])
    for entry in tasks:
        if entry[0] == current:
            entry[1] = "Running"
    return tasks, current


def free_stack(base, top):
    free = 0
    inferior = gdb.selected_inferior()
    while base + free < top:
        if inferior.read_memory(base + free, 1).tobytes()[0] != STACK_FILL_BYTE:
            break
        free += 1
    return free


RV32_CONTEXT_WORDS = 31  # portCONTEXT_SIZE: mepc, mstatus, x1, x5-x31, critical nesting


def saved_registers_rv32(top):
    regs = [("PC", u32(top)), ("MSTATUS", u32(top + 4)), ("X1", u32(top + 8)),
            ("X2", top + RV32_CONTEXT_WORDS * 4)]
    for n in range(5, 32):
        regs.append(("X%d" % n, u32(top + (3 + n - 5) * 4)))
    regs += [("RA", u32(top + 8)), ("SP", top + RV32_CONTEXT_WORDS * 4),
             ("A0", u32(top + (3 + 10 - 5) * 4)), ("S0", u32(top + (3 + 8 - 5) * 4))]
    return regs


def saved_registers(port, top):
    if port == "RV32":
        return saved_registers_rv32(top)
    regs = []
    soft = top
    if port == "CM0":
        r4 = soft + 4
        at = soft + 9 * 4
    elif port == "CM3":
        r4 = soft
        at = soft + 8 * 4
    else:
        r4 = soft
        exc_return = u32(soft + 8 * 4)
        at = soft + 9 * 4
    fp_soft = None
    if port in ("CM4F", "CM7") and not exc_return & EXC_RETURN_STANDARD_FRAME:
        fp_soft = at
        at += 16 * 4
    hw = at
    at += 8 * 4
    fp_hw = None
    if fp_soft is not None:
        fp_hw = at
        at += 18 * 4
    xpsr = u32(hw + 7 * 4)
    sp = at + (4 if xpsr & XPSR_STACK_ALIGNED else 0)
    for n in range(4):
        regs.append(("R%d" % n, u32(hw + n * 4)))
    for n in range(4, 12):
        regs.append(("R%d" % n, u32(r4 + (n - 4) * 4)))
    regs.append(("R12", u32(hw + 4 * 4)))
    regs.append(("SP", sp))
    regs.append(("LR", u32(hw + 5 * 4)))
    regs.append(("PC", u32(hw + 6 * 4)))
    regs.append(("XPSR", xpsr))
    if fp_soft is not None:
        for n in range(16):
            regs.append(("S%d" % n, u32(fp_hw + n * 4)))
        for n in range(16, 32):
            regs.append(("S%d" % n, u32(fp_soft + (n - 16) * 4)))
        regs.append(("FPSCR", u32(fp_hw + 16 * 4)))
    return regs


class FreeRtosWalk(gdb.Command):
    def __init__(self):
        super().__init__("freertos-walk", gdb.COMMAND_USER)

    def invoke(self, argument, from_tty):
        words = argument.split()
        port = words[0]
        backtraces = len(words) > 1 and words[1] == "bt"
        tasks, current = collect()
        saved = {}
        tcb_type = gdb.lookup_type("TCB_t").pointer()
        for tcb_address, state in tasks:
            tcb = gdb.Value(tcb_address).cast(tcb_type)
            name = tcb["pcTaskName"].string(length=int(tcb["pcTaskName"].type.sizeof)).split("\0")[0]
            base = int(tcb["pxStack"])
            top = int(tcb["pxTopOfStack"])
            run_time = ""
            if any(field.name == "ulRunTimeCounter" for field in tcb.dereference().type.fields()):
                run_time = "%u" % int(tcb["ulRunTimeCounter"])
            print("TASK|0x%08X|%s|%u|%s|0x%08X|0x%08X|%u|%s" % (
                tcb_address, name, int(tcb["uxPriority"]), state, base, top, free_stack(base, top), run_time))
            if tcb_address != current:
                regs = saved_registers(port, top)
                saved[tcb_address] = regs
                print("REGS|0x%08X|%s" % (tcb_address, ",".join("%s=0x%X" % r for r in regs)))
        print("RUN|0x%08X" % current)
        print("END")
        if not backtraces:
            return
        if port == "RV32":
            # gp and tp are not in the frame: the kernel never switches them.
            core = ["X1", "X2"] + ["X%d" % n for n in range(5, 32)] + ["PC"]
        else:
            core = ["R%d" % n for n in range(13)] + ["SP", "LR", "PC"]
        for tcb_address, regs in saved.items():
            values = dict(regs)
            for name in core:
                gdb.execute("set $%s = 0x%X" % (name.lower(), values[name]))
            print("BT-BEGIN|0x%08X" % tcb_address)
            print(gdb.execute("bt", to_string=True), end="")
            print("BT-END")


FreeRtosWalk()
