// Status codes shared by the LZMA codec and the compressed file container. Functions return 0 (or a
// positive progress value) on success and one of these negative codes on failure.
#pragma once

enum LZ_STATUS : int
{
    LZ_OK = 0,
    LZ_DONE = 1,                  // the stream end has been produced or reached
    LZ_ERR_OS_WRITE = -1,         // a failed OS write (no text of its own)
    LZ_ERR_USAGE = -101,          // called without input while not finishing, or without output room
    LZ_ERR_BITSTREAM = -102,      // malformed or truncated stream
    LZ_ERR_PARAMETER = -103,      // properties or dictionary size out of range
    LZ_ERR_OPEN = -104,           // OS open failed, or the path is already open in another mode
    LZ_ERR_TOO_MANY_FILES = -105, // all slots in use
    LZ_ERR_READ = -106,           // OS read failed
    LZ_ERR_READ_PAST_END = -107,  // fewer decoded bytes than asked for
    LZ_ERR_WRITE = -108,          // not raised; kept for the text table
    LZ_ERR_SEEK = -109,           // reserving the header failed
    LZ_ERR_HEADER_WRITE = -110,   // writing the header at close failed
    LZ_ERR_ENCODER_SETUP = -111,  // encoder setup failed
    LZ_ERR_DECODE = -112,         // compressed bytes left over, or a refill with input still waiting
    LZ_ERR_ENCODE = -113,         // bytes still waiting after encoding
    LZ_ERR_FLUSH_ENCODER = -115,  // not raised
    LZ_ERR_FLUSH_FILE = -116,     // not raised
};
