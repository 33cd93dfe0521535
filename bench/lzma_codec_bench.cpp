// The snapshot files' LZMA codec against xz on a 64 MiB corpus (trace-like records, ELF files, source
// text, random bytes), each coder in a fresh process, processor time of all its threads and peak
// memory from the kernel's child accounting:
//   encode: ours (through the container, as a snapshot save writes) against xz --format=lzma -0;
//   decode: the xz -0 stream, ours against xz --format=lzma -dc.
// Target: at least half of xz's throughput in each direction.
#include "common/ChildMeasure.h"
#include "io/compress/LzFile.h"
#include "io/compress/LzmaDecoder.h"
#include "io/compress/LzmaStatus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
// Each of the four parts has exactly this size, 16 × 1,048,576 = 16,777,216 bytes, so the corpus
// comes to 67,108,864 bytes whatever files the machine holds.
constexpr size_t CORPUS_PART_BYTES = 16u << 20; // four parts of 16 MiB
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;

Bytes readFile(const std::string &path)
{
    // A file that cannot be opened gives an empty result rather than an error. For a missing
    // decoder output that is enough: it then differs from the non-empty corpus in main.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool writeFile(const std::string &path, const uint8_t *data, size_t n)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), (std::streamsize)n);
    return (bool)out;
}

// Appends files under `folder` whose names pass `wanted` until `part` holds CORPUS_PART_BYTES.
void fillFromFiles(Bytes *part, const std::string &folder, bool (*wanted)(const std::filesystem::path &))
{
    // With the error_code overloads a missing or unreadable folder throws nothing: the iterator
    // starts at its end and the loop is skipped.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         it != std::filesystem::recursive_directory_iterator() && part->size() < CORPUS_PART_BYTES;
         it.increment(ec)) {
        if (ec || !it->is_regular_file(ec) || !wanted(it->path()))
            continue;
        const Bytes file = readFile(it->path().string());
        // Files go in whole and the size is tested only before the next one, so the last file can
        // carry the part past its limit.
        part->insert(part->end(), file.begin(), file.end());
    }
    // Too few files: repeat what there is.
    const size_t have = part->size();
    while (have > 0 && part->size() < CORPUS_PART_BYTES)
        part->insert(part->end(), part->begin(),
                     part->begin() + (ptrdiff_t)std::min(have, CORPUS_PART_BYTES - part->size()));
    // Cuts off what the last file added beyond the limit. If no file was found at all, the part
    // becomes 16 MiB of zeros, and the corpus keeps its size.
    part->resize(CORPUS_PART_BYTES);
}

bool isElf(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7f escape. A file shorter than four bytes, or one that cannot be read, leaves zeros in
    // magic and does not match.
    return std::memcmp(magic,
                       "\x7f"
                       "ELF",
                       4) == 0;
}

bool isSource(const std::filesystem::path &p)
{
    const std::string ext = p.extension().string();
    return ext == ".cpp" || ext == ".h" || ext == ".c" || ext == ".md";
}

Bytes makeCorpus()
{
    Bytes corpus;
    // Trace-like records: address, count, 64-bit timestamp.
    std::mt19937 rng(64);
    uint32_t pc = 0x08000100;
    uint64_t time = 0;
    // Each record takes 16 bytes, so 1,048,576 of them fill the part exactly. About seven times in
    // eight the address moves on by 2, for example from 0x08000100 to 0x08000102; otherwise it
    // jumps ahead by 0 to 511. The time grows by 1 to 3, so it never repeats. The generator's seed
    // is fixed, which makes this part the same in every run.
    while (corpus.size() < CORPUS_PART_BYTES) {
        pc += (rng() % 8 == 0) ? rng() % 512 : 2;
        time += 1 + rng() % 3;
        const uint32_t words[4] = {pc, 1, (uint32_t)time, (uint32_t)(time >> 32)};
        const auto *p = reinterpret_cast<const uint8_t *>(words);
        corpus.insert(corpus.end(), p, p + sizeof words);
    }
    corpus.resize(CORPUS_PART_BYTES);
    Bytes elf, text;
    fillFromFiles(&elf, "/usr/bin", isElf);
    fillFromFiles(&text, TELVO_SOURCE_DIR, isSource);
    corpus.insert(corpus.end(), elf.begin(), elf.end());
    corpus.insert(corpus.end(), text.begin(), text.end());
    const size_t start = corpus.size();
    corpus.resize(start + CORPUS_PART_BYTES);
    // Carries on the generator's sequence from the trace records, so these bytes repeat from run
    // to run too. They hardly compress, which makes the coders work through the costly case as
    // well.
    for (size_t i = start; i < corpus.size(); ++i)
        corpus[i] = (uint8_t)rng();
    return corpus;
}

int encodeOurs(const std::string &input, const std::string &output)
{
    const Bytes data = readFile(input);
    const LZFILE_HANDLE h = LzFile_Open(output.c_str(), LZF_WRITE | LZF_CREATE | LZF_TRUNCATE);
    // The result of the close counts as much as that of the write: the child reports success only
    // when both returned LZ_OK.
    if (h == LZFILE_INVALID_HANDLE || LzFile_WriteBlockByHandle(h, data.data(), data.size()) != LZ_OK ||
        LzFile_CloseByHandle(h) != LZ_OK)
        return EXIT_FAILED;
    return EXIT_OK;
}

int decodeOurs(const std::string &input, const std::string &output)
{
    const Bytes packed = readFile(input);
    auto state = std::make_unique<LZ_DEC_STATE>();
    LzDec_Init(state.get());
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return EXIT_FAILED;
    Bytes out(1u << 20);
    // The whole packed stream is handed over once, its size as 32 bits; only the output side is
    // renewed on each turn of the loop.
    LZ_STREAM s{(uint32_t)packed.size(), packed.data(), 0, nullptr};
    for (;;) {
        s.NextOut = out.data();
        s.AvailOut = (uint32_t)out.size();
        const int rc = LzDec_Decode(state.get(), &s, true);
        // The decoder moves NextOut forward, so the distance from the buffer's start is what this
        // turn produced. A 64 MiB corpus needs at least 64 turns of the 1 MiB buffer.
        const size_t n = (size_t)(s.NextOut - out.data());
        if (rc < 0 || ::write(fd, out.data(), n) != (ssize_t)n) {
            ::close(fd);
            return EXIT_FAILED;
        }
        // Tested after the write, because the turn that ends the stream can still have produced
        // bytes.
        if (rc == LZ_DONE)
            break;
    }
    return ::close(fd) == 0 ? EXIT_OK : EXIT_FAILED;
}

// `bytes` is the uncompressed size in both directions, so encode and decode rates compare
// directly: 64 MiB in 3.2 s of processor time is 20 MiB/s. The lower bound on the time avoids a
// division by zero.
void report(const char *what, const CHILD_RUN &r, size_t bytes)
{
    std::printf("%-28s %8.2f s CPU %8.1f MiB/s  peak %7.1f MiB%s\n", what, r.CpuSeconds,
                bytes / (1024.0 * 1024.0) / std::max(r.CpuSeconds, 1e-9), r.PeakKiB / 1024.0,
                r.Succeeded() ? "" : "  FAILED");
}

} // namespace

int main(int argc, char **argv)
{
    // The benchmark starts itself again with these arguments, so that our coder runs in a child
    // process as xz does. The return value becomes the child's exit status.
    if (argc == 4 && std::strcmp(argv[1], "--encode") == 0)
        return encodeOurs(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "--decode") == 0)
        return decodeOurs(argv[2], argv[3]);

    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char folderTemplate[] = "/tmp/lzma_codec_bench.XXXXXX";
    if (!::mkdtemp(folderTemplate))
        return EXIT_FAILED;
    const std::string folder = folderTemplate;
    const std::string corpusPath = folder + "/corpus", oursPath = folder + "/ours.lzma",
                      xzPath = folder + "/xz.lzma", oursOut = folder + "/ours.out",
                      xzOut = folder + "/xz.out";
    // The corpus is dropped before the coders start; their figures are their own in any case
    // (ChildMeasure.h).
    size_t corpusBytes = 0;
    {
        const Bytes corpus = makeCorpus();
        corpusBytes = corpus.size();
        if (!writeFile(corpusPath, corpus.data(), corpusBytes))
            return EXIT_FAILED;
    }
    const std::string self = "/proc/self/exe";
    char selfPath[4096] = {};
    // /proc/self names whichever process looks it up, so the link is resolved here, in the parent.
    // readlink writes no terminator; the zeroed array and the byte held back supply it.
    const ssize_t selfLen = ::readlink(self.c_str(), selfPath, sizeof selfPath - 1);
    if (selfLen <= 0)
        return EXIT_FAILED;

    ChildMeasure_PrintFloor();
    std::printf("corpus %zu bytes (trace records, ELF files, source text, random bytes)\n", corpusBytes);
    const CHILD_RUN oursEnc = ChildMeasure_Run({selfPath, "--encode", corpusPath, oursPath});
    // Must come before both decode runs, which read xzPath. Giving them the same stream makes
    // their times comparable.
    const CHILD_RUN xzEnc =
        ChildMeasure_Run({"xz", "--format=lzma", "-0", "-c", corpusPath}, {CHILD_OUTPUT_TO_FILE, xzPath});
    const CHILD_RUN oursDec = ChildMeasure_Run({selfPath, "--decode", xzPath, oursOut});
    const CHILD_RUN xzDec =
        ChildMeasure_Run({"xz", "--format=lzma", "-dc", xzPath}, {CHILD_OUTPUT_TO_FILE, xzOut});
    report("encode ours", oursEnc, corpusBytes);
    report("encode xz --format=lzma -0", xzEnc, corpusBytes);
    report("decode ours (xz -0 stream)", oursDec, corpusBytes);
    report("decode xz", xzDec, corpusBytes);
    std::printf("compressed: ours %zu bytes, xz -0 %zu bytes\n", readFile(oursPath).size(),
                readFile(xzPath).size());
    const Bytes corpus = readFile(corpusPath);
    const bool same = readFile(oursOut) == corpus && readFile(xzOut) == corpus;
    // Both coders handle the same bytes, so the throughput ratio is the inverse ratio of the
    // times: xz at 2 s against ours at 4 s gives 0.50, which just meets the target.
    const double encodeRatio = xzEnc.CpuSeconds / std::max(oursEnc.CpuSeconds, 1e-9);
    const double decodeRatio = xzDec.CpuSeconds / std::max(oursDec.CpuSeconds, 1e-9);
    std::printf("throughput against xz: encode %.2f, decode %.2f (target 0.50 each); decoded bytes %s\n",
                encodeRatio, decodeRatio, same ? "equal" : "DIFFER");
    // Comes after the sizes and the comparison, which still read the files in this folder.
    std::filesystem::remove_all(folder);
    // The exit status covers speed as well as correctness: a ratio below 0.5 fails the run even
    // when all the decoded bytes are equal.
    const bool ok = oursEnc.Succeeded() && xzEnc.Succeeded() && oursDec.Succeeded() && xzDec.Succeeded() &&
                    same && encodeRatio >= 0.5 && decodeRatio >= 0.5;
    return ok ? EXIT_OK : EXIT_FAILED;
}
