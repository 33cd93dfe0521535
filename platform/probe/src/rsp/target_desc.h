// Target description (qXfer:features:read target.xml with its xi:include files) → register table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vorta {

struct RspRegister
{
    std::string name;    // as the server spells it ("r0", "xpsr", "mstatus")
    uint32_t regnum = 0; // RSP register number for p/P
    uint32_t bitSize = 0;
    std::string feature; // "org.gnu.gdb.arm.m-profile"
};

struct TargetDescription
{
    std::string architecture; // "arm", "riscv:rv32"
    std::vector<RspRegister> registers;

    // Case-insensitive name lookup; nullptr when absent.
    const RspRegister *find(const std::string &name) const;
    bool hasFeature(const std::string &feature) const;
};

// Fetches one annex ("target.xml", "arm-m-profile.xml") and returns 0 with its text, or negative.
using AnnexFetcher = std::function<int(const std::string &annex, std::string *text)>;

// Reads "target.xml" and every xi:include through fetch, numbering registers the way GDB does: an
// explicit regnum wins, otherwise one more than the previous register, across features in document
// order. Returns 0, or a negative BackendError with a reason naming the file.
int parseTargetDescription(const AnnexFetcher &fetch, TargetDescription *out, std::string *error);

} // namespace vorta
