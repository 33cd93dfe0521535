// Finding host programs on PATH without running a shell.
#pragma once

#include <string>

namespace vorta {

// Full path of an executable regular file named `program` in a PATH folder, or empty. Only plain
// names are looked up; relative PATH entries are ignored.
std::string pathsearch_find(const std::string &program);

// A QEMU the library can start: qemu-system-arm or qemu-system-riscv32/64 on PATH.
bool pathsearch_qemuAvailable();

} // namespace vorta
