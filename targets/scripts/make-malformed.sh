#!/bin/sh
# Makes damaged copies of good target files, for the readers' error paths.
# Usage: make-malformed.sh <out dir> <good little-endian ELF32> <good Intel HEX> [readelf]
# POSIX shell, dd, awk and printf only; the ELF must be ELF32 little-endian.
set -eu

out=$1
elf=$2
hex=$3
readelf=${4:-}

mkdir -p "$out"

# Writes the bytes given as printf octal escapes at a byte offset, in place.
patch_bytes() { # file offset escapes
    printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}

size=$(wc -c < "$elf")

: > "$out/empty.elf"

# Shorter than the 52-byte ELF32 header.
dd if="$elf" of="$out/truncated-header.elf" bs=20 count=1 2>/dev/null

# Header intact, section headers (at the end of the file) and most contents gone.
dd if="$elf" of="$out/truncated.elf" bs=$((size / 3)) count=1 2>/dev/null

# e_shoff (offset 0x20) far past the end of the file.
cp "$elf" "$out/bad-shoff.elf"
patch_bytes "$out/bad-shoff.elf" 32 '\360\377\377\177'

# e_shstrndx (offset 0x32) names a section that does not exist (254, below the reserved range).
cp "$elf" "$out/bad-shstrndx.elf"
patch_bytes "$out/bad-shstrndx.elf" 50 '\376\000'

# The first .debug_info unit claims a length that runs past the section.
cp "$elf" "$out/bad-debug-info-length.elf"
if [ -n "$readelf" ]; then
    info_offset=$("$readelf" -SW "$elf" | awk '{ sub(/^ *\[ *[0-9]+\] */, ""); if ($1 == ".debug_info") print $4 }')
    if [ -n "$info_offset" ]; then
        patch_bytes "$out/bad-debug-info-length.elf" $((0x$info_offset)) '\360\377\377\177'
    fi
fi

# A bare ELF64 big-endian header (SPARC V9, no sections), named without an extension so that
# only its first bytes say what it is.
printf '\177ELF\002\002\001\000\000\000\000\000\000\000\000\000' > "$out/elf64-big-endian"
printf '\000\002\000\053\000\000\000\001' >> "$out/elf64-big-endian"        # e_type, e_machine, e_version
printf '\000\000\000\000\000\000\000\000' >> "$out/elf64-big-endian"        # e_entry
printf '\000\000\000\000\000\000\000\000' >> "$out/elf64-big-endian"        # e_phoff
printf '\000\000\000\000\000\000\000\000' >> "$out/elf64-big-endian"        # e_shoff
printf '\000\000\000\000\000\100\000\070\000\000\000\100\000\000\000\000' >> "$out/elf64-big-endian"

printf 'This is a text file, not a program.\nIt has two lines.\n' > "$out/text-file.elf"

# The first data record's checksum, changed by one. objcopy ends lines with CR LF; keep that.
# (No interval expressions in the patterns: mawk lacks them.)
awk 'BEGIN { done = 0 }
     {
         cr = sub(/\r$/, "")
         if (!done && substr($0, 1, 1) == ":" && substr($0, 8, 2) == "00") {
             last = substr($0, length($0), 1)
             $0 = substr($0, 1, length($0) - 1) (last == "0" ? "1" : "0")
             done = 1
         }
         printf "%s%s\n", $0, (cr ? "\r" : "")
     }' "$hex" > "$out/bad-checksum.hex"

# A good file whose last record has no line end at all (neither CR nor LF).
awk '{
         cr = sub(/\r$/, "")
         if (NR > 1) printf "%s\n", pending
         pending = $0 (cr ? "\r" : "")
         last = $0
     }
     END { printf "%s", last }' "$hex" > "$out/no-final-eol.hex"
