#!/usr/bin/env python3
"""Independent reading of a CMSIS-SVD file with xml.etree, for the register model's tests.

Prints one line per register below "Peripherals", tab-separated:
    path  address  size  field-masks
path     the names from "Peripherals" down to the register, joined with "."; a peripheral
         group level appears only when two or more peripherals share the group name
address  hexadecimal, or "-" for a register that lands in a sub-group (no address)
size     the register's width in bits
masks    the field masks in tree order, hexadecimal, joined with ","; "-" when none

Rules applied (the documented reading of description files):
- the device element's size, access and reset value are the defaults of every peripheral;
  a device without size gives the core width (32 here);
- plain peripherals first, then those with derivedFrom in document order; a derived one is a
  copy of the newest peripheral of that name read so far, its own registers (if any) replace
  the copied ones;
- registers take their size from the peripheral; dim arrays (dimIncrement 1..1024) replace
  "%s" by the dimIndex texts or the position and add position x increment to the offset;
- clusters add their offset and put their name and "." in front of their registers' names (an
  array position's name has "%s" replaced by its index text, or the index in brackets after it);
  a cluster array without a name appends "_" and the position to register names;
- fields: bitOffset/bitWidth, lsb/msb, or bitRange; a range that does not fit the register has
  no bits (mask 0); a field array keeps each field's width and moves by the increment.
"""
import re
import sys
import xml.etree.ElementTree as ET

CORE_WIDTH = 32
MAX_DIM_INCREMENT = 1024


def child(element, name):
    if element is None:
        return None
    name = name.lower()
    for c in element:
        if isinstance(c.tag, str) and c.tag.lower() == name:
            return c
    return None


def children(element, name):
    if element is None:
        return []
    name = name.lower()
    return [c for c in element if isinstance(c.tag, str) and c.tag.lower() == name]


def text(element):
    return element.text or "" if element is not None else None


def collapse(s):
    while "  " in s:
        s = s.replace("  ", " ")
    return s


def number(s):
    """A number text; None when it does not parse."""
    s = s.replace("+", "").strip()
    if not s:
        return None
    factor = {"k": 10**3, "m": 10**6, "g": 10**9, "t": 10**12}.get(s[-1].lower(), 1)
    if factor != 1:
        s = s[:-1]
    if s.startswith("#") and re.fullmatch(r"[01]+", s[1:]):
        return int(s[1:], 2) * factor
    if re.fullmatch(r"0[xX][0-9a-fA-F]+", s):
        return int(s[2:], 16) * factor
    if re.fullmatch(r"0[0-7]+", s):
        return int(s[1:], 8) * factor
    if re.fullmatch(r"[0-9]+", s):
        return int(s, 10) * factor
    return None


def read_number(element, name):
    c = child(element, name)
    if c is None or not text(c).replace("+", "").strip():
        return None
    v = number(text(c))
    return 0 if v is None else v


def dim_texts(element, count):
    di = child(element, "dimIndex")
    texts = []
    if di is not None:
        t = collapse(text(di))
        if "-" in t:
            a, b = t.split("-", 1)
            try:
                first, last = int(a.strip(), 0), int(b.strip(), 0)
                texts = [str(v) for v in range(first, min(last, first + count - 1) + 1)]
            except ValueError:
                texts = []
        else:
            texts = t.split(",")
    return [texts[i] if i < len(texts) and texts[i] else str(i) for i in range(count)]


def array(element):
    """(count, increment) of an array element, or None when it is read as one node."""
    if child(element, "dim") is None:
        return None
    dim = read_number(element, "dim") or 0
    inc = read_number(element, "dimIncrement") or 0
    if inc < 1 or inc > MAX_DIM_INCREMENT:
        return None
    return dim, inc


def bits(lsb, width, reg_bits):
    if width < 1 or width > 64 or lsb >= 64 or lsb + width > reg_bits:
        return None
    return lsb, width


def field_bits(f, reg_bits):
    a, b = read_number(f, "bitOffset"), read_number(f, "bitWidth")
    if a is not None and b is not None and number(text(child(f, "bitOffset"))) is not None \
            and number(text(child(f, "bitWidth"))) is not None:
        return bits(a, b, reg_bits)
    lo, hi = child(f, "lsb"), child(f, "msb")
    if lo is not None and hi is not None and number(text(lo)) is not None and number(text(hi)) is not None:
        lo, hi = number(text(lo)), number(text(hi))
        return bits(lo, hi - lo + 1 if hi >= lo else 0, reg_bits)
    br = child(f, "bitRange")
    if br is None:
        return None
    t = text(br).replace("[", "").replace("]", "")
    if ":" in t:
        m, l = t.split(":", 1)
        if m.strip().isdigit() and l.strip().isdigit():
            m, l = int(m), int(l)
            return bits(l, m - l + 1 if m >= l else 0, reg_bits)
        return None
    if t.strip().isdigit():
        return bits(int(t), 1, reg_bits)
    return None


def masks_of(reg_el, size):
    reg_bits = size if 1 <= size <= 64 else 64
    fields = child(reg_el, "fields")
    masks = []
    for f in children(fields, "field"):
        b = field_bits(f, reg_bits)
        arr = array(f)
        if arr is None:
            masks.append(0 if b is None else ((1 << b[1]) - 1) << b[0])
            continue
        dim, inc = arr
        for i in range(dim):
            if b is None:
                masks.append(0)
                continue
            nb = bits(b[0] + i * inc, b[1], reg_bits)
            masks.append(0 if nb is None else ((1 << nb[1]) - 1) << nb[0])
    return masks


class Reg:
    def __init__(self, name, offset, size, masks, group):
        self.name, self.offset, self.size, self.masks, self.group = name, offset, size, masks, group


def read_register(el, parent_size, offset, index, prefix, out):
    name = collapse(text(child(el, "name"))) if child(el, "name") is not None else ""
    disp = child(el, "displayName")
    disp = collapse(text(disp)) if disp is not None else None
    size = read_number(el, "size")
    size = parent_size if size is None else size
    masks = masks_of(el, size)
    off = read_number(el, "addressOffset") or 0
    group = child(el, "groupName")
    group = collapse(text(group)) if group is not None else ""
    off += offset
    if index >= 0:
        name += "_%d" % index
    arr = array(el)
    if arr is None:
        out.append(Reg(prefix + (disp or name), off, size, masks, group))
        return
    dim, inc = arr
    for i, t in enumerate(dim_texts(el, dim)):
        shown = (disp.replace("%s", t) if disp else "") or name.replace("%s", t)
        out.append(Reg(prefix + shown, off + i * inc, size, masks, group))


def read_clusters(el, parent_size, enclosing, prefix, out):
    cluster_offset = 0
    for cl in children(el, "cluster"):
        off = read_number(cl, "addressOffset")
        if off is not None and number(text(child(cl, "addressOffset"))) is not None:
            cluster_offset = enclosing + off
        name = collapse(text(child(cl, "name"))) if child(cl, "name") is not None else ""
        dim, inc = read_number(cl, "dim"), read_number(cl, "dimIncrement")
        if dim is not None and inc is not None and 1 <= inc <= MAX_DIM_INCREMENT:
            positions = []
            for i, t in enumerate(dim_texts(cl, dim)):
                if not name:
                    positions.append((cluster_offset + i * inc, i, prefix))
                elif "%s" in name:
                    positions.append((cluster_offset + i * inc, -1, prefix + name.replace("%s", t) + "."))
                else:
                    positions.append((cluster_offset + i * inc, -1, prefix + name + "[" + t + "]."))
        else:
            positions = [(cluster_offset, -1, prefix + name + "." if name else prefix)]
        for o, i, p in positions:
            for r in children(cl, "register"):
                read_register(r, parent_size, o, i, p, out)
            read_clusters(cl, parent_size, o, p, out)


def read_registers(el, size):
    regs_el = child(el, "registers")
    if regs_el is None:
        return None
    out = []
    for r in children(regs_el, "register"):
        read_register(r, size, 0, -1, "", out)
    read_clusters(regs_el, size, 0, "", out)
    return out


class Peripheral:
    pass


def read_peripheral(el, base):
    p = Peripheral()
    p.name = base.name if base else ""
    p.size = base.size if base else CORE_WIDTH
    p.group = base.group if base else ""
    p.address = base.address if base else 0
    p.regs = list(base.regs) if base else []
    n = child(el, "name")
    if n is not None:
        p.name = collapse(text(n))
    s = read_number(el, "size")
    if s is not None:
        p.size = s
    # Registers are read with the peripheral's size as it stands after its own size element.
    regs = read_registers(el, p.size)
    if regs is not None:
        p.regs = regs
    g = child(el, "groupName")
    if g is not None:
        p.group = collapse(text(g))
    a = read_number(el, "baseAddress")
    if a is not None:
        p.address = a
    return p


def main(path):
    root = ET.parse(path).getroot()
    template = Peripheral()
    template.name, template.group, template.address, template.regs = "", "", 0, []
    size = read_number(root, "size")
    template.size = CORE_WIDTH if not size else size
    pels = children(child(root, "peripherals"), "peripheral")
    by_name, all_p = {}, []
    for el in pels:
        if "derivedFrom" in el.attrib:
            continue
        p = read_peripheral(el, template)
        by_name[p.name] = p
        all_p.append(p)
    for el in pels:
        src = el.attrib.get("derivedFrom")
        if src is None or src not in by_name:
            continue
        p = read_peripheral(el, by_name[src])
        by_name[p.name] = p
        all_p.append(p)
    groups = {}
    for p in all_p:
        groups.setdefault(p.group, []).append(p)
    for p in all_p:
        folder = p.group and len(groups[p.group]) > 1
        prefix = "Peripherals." + (p.group + "." if folder else "") + p.name
        for r in p.regs:
            if r.group:
                reg_path = prefix + "." + r.group + "." + r.name
                address = "-"
            else:
                reg_path = prefix + "." + r.name
                address = "%x" % (p.address + r.offset)
            masks = ",".join("%x" % m for m in r.masks) or "-"
            print("%s\t%s\t%d\t%s" % (reg_path, address, r.size, masks))


if __name__ == "__main__":
    main(sys.argv[1])
