// Shared helpers of the codec and container tests: files, the container both ways, the codec driven
// in pieces, and the corpus of the round-trip tests.
#pragma once

#include "io/compress/LzFile.h"
#include "io/compress/LzmaDecoder.h"
#include "io/compress/LzmaEncoder.h"
#include "io/compress/LzmaStatus.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace LzmaTest {

using Bytes = std::vector<uint8_t>;

inline Bytes readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string &path, const Bytes &data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()), (std::streamsize)data.size());
}

inline Bytes toBytes(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// A temporary folder that is removed with the object.
struct TempFolder
{
    QTemporaryDir dir;
    std::string path(const std::string &name) const
    {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }
};

// Writes data through the container into path; the container's result.
inline int writeContainer(const std::string &path, const Bytes &data)
{
    const LZFILE_HANDLE h = LzFile_Open(path.c_str(), LZF_WRITE | LZF_CREATE | LZF_TRUNCATE);
    if (h == LZFILE_INVALID_HANDLE)
        return LzFile_LastError();
    const int slot = LzFile_FindSlot(h);
    if (LzFile_WriteBlock(slot, data.data(), data.size()) != LZ_OK) {
        const int error = LzFile_LastError();
        LzFile_Close(slot);
        return error;
    }
    return LzFile_Close(slot) == LZ_OK ? LZ_OK : LzFile_LastError();
}

// Reads a whole container file of known size (as the header says) through the container, and checks
// that nothing follows.
inline int readContainer(const std::string &path, Bytes *out)
{
    const Bytes file = readFile(path);
    if (file.size() < LZ_HEADER_BYTES)
        return LZ_ERR_BITSTREAM;
    uint64_t size = 0;
    for (int i = 0; i < 8; ++i)
        size |= (uint64_t)file[5 + i] << (8 * i);
    const LZFILE_HANDLE h = LzFile_Open(path.c_str(), LZF_READ);
    if (h == LZFILE_INVALID_HANDLE)
        return LzFile_LastError();
    const int slot = LzFile_FindSlot(h);
    out->assign((size_t)size, 0);
    int result = LzFile_Read(slot, out->data(), size) == LZ_OK ? LZ_OK : LzFile_LastError();
    uint8_t extra = 0;
    if (result == LZ_OK && LzFile_Read(slot, &extra, 1) != LZFILE_FAILED)
        result = LZ_ERR_DECODE;
    else if (result == LZ_OK && LzFile_LastError() != LZ_ERR_READ_PAST_END)
        result = LzFile_LastError();
    LzFile_Close(slot);
    return result;
}

// Decodes a whole LZMA-alone stream with input and output handed over in pieces of the given sizes.
inline int decodeInPieces(const Bytes &packed, size_t inPiece, size_t outPiece, Bytes *out,
                          size_t outLimit = 64u << 20)
{
    auto state = std::make_unique<LZ_DEC_STATE>();
    LzDec_Init(state.get());
    out->clear();
    size_t inPos = 0;
    std::vector<uint8_t> room(outPiece);
    for (;;) {
        const size_t give = std::min(inPiece, packed.size() - inPos);
        const bool finish = inPos + give == packed.size();
        LZ_STREAM s{(uint32_t)give, packed.data() + inPos, (uint32_t)outPiece, room.data()};
        const int rc = LzDec_Decode(state.get(), &s, finish);
        inPos += give - s.AvailIn;
        out->insert(out->end(), room.data(), s.NextOut);
        if (rc != LZ_OK)
            return rc;
        if (out->size() > outLimit)
            return LZ_ERR_USAGE;
        if (finish && s.AvailIn == give && s.NextOut == room.data())
            return LZ_ERR_BITSTREAM; // no progress with everything given: should not happen
    }
}

// Encodes data as a raw stream with the container's parameters, handing input and output in pieces.
inline Bytes encodeRawInPieces(const Bytes &data, size_t inPiece, size_t outPiece)
{
    auto state = std::make_unique<LZ_ENC_STATE>();
    EXPECT_EQ(LzEnc_Setup(state.get(), &LZ_ENC_CONTAINER_PARAMS), LZ_OK);
    Bytes out;
    std::vector<uint8_t> room(outPiece);
    size_t inPos = 0;
    for (;;) {
        const size_t give = std::min(inPiece, data.size() - inPos);
        const bool finish = inPos + give == data.size();
        LZ_STREAM s{(uint32_t)give, data.data() + inPos, (uint32_t)outPiece, room.data()};
        const int rc = LzEnc_Encode(state.get(), &s, finish);
        inPos += give - s.AvailIn;
        out.insert(out.end(), room.data(), s.NextOut);
        if (rc == LZ_DONE)
            return out;
        if (rc < 0) {
            ADD_FAILURE() << "encoder failed: " << rc;
            return out;
        }
    }
}

// The 13-byte header in front of a raw stream.
inline Bytes withHeader(const Bytes &raw, uint8_t props, uint32_t dict, uint64_t size)
{
    Bytes out{props};
    for (int i = 0; i < 4; ++i)
        out.push_back((uint8_t)(dict >> (8 * i)));
    for (int i = 0; i < 8; ++i)
        out.push_back((uint8_t)(size >> (8 * i)));
    out.insert(out.end(), raw.begin(), raw.end());
    return out;
}

struct CORPUS_CASE
{
    std::string Name;
    Bytes Data;
};

// Three equal bytes repeated `distance` bytes later, between bytes that never repeat nearby.
inline Bytes repeatAt(uint32_t distance)
{
    std::mt19937 rng(distance);
    Bytes data(distance + 64);
    for (auto &b : data)
        b = (uint8_t)rng();
    const uint8_t pattern[3] = {0xA5, 0x5A, 0xC3};
    std::copy(pattern, pattern + 3, data.begin() + 10);
    std::copy(pattern, pattern + 3, data.begin() + 10 + distance);
    return data;
}

// Fixed-size records as the trace store writes them: address, count, timestamp.
inline Bytes traceRecords(size_t bytes)
{
    Bytes data;
    uint32_t pc = 0x08000100;
    uint64_t time = 0;
    std::mt19937 rng(7);
    while (data.size() < bytes) {
        pc += (rng() % 8 == 0) ? (rng() % 512) : 2;
        time += 1 + rng() % 3;
        const uint32_t words[4] = {pc, 1, (uint32_t)time, (uint32_t)(time >> 32)};
        const auto *p = reinterpret_cast<const uint8_t *>(words);
        data.insert(data.end(), p, p + sizeof words);
    }
    data.resize(bytes);
    return data;
}

inline std::vector<CORPUS_CASE> corpus()
{
    std::vector<CORPUS_CASE> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"one byte", {0x42}});
    cases.push_back({"1000 equal bytes", Bytes(1000, 'z')});
    for (uint32_t distance : {511u, 512u, 750u, 751u, 752u})
        cases.push_back({"repeat at " + std::to_string(distance), repeatAt(distance)});
    Bytes random(1u << 20);
    std::mt19937 rng(1);
    for (auto &b : random)
        b = (uint8_t)rng();
    cases.push_back({"1 MiB random", random});
    Bytes elf = readFile("/proc/self/exe");
    elf.resize(std::min<size_t>(elf.size(), 3u << 20));
    cases.push_back({"ELF", elf});
    Bytes source = readFile(std::string(TELVO_TEST_DATA_DIR) + "/LzmaTestSupport.h");
    cases.push_back({"source text", source});
    cases.push_back({"trace records", traceRecords(1u << 20)});
    return cases;
}

} // namespace LzmaTest
