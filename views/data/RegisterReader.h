#pragma once

// The readers of register description files: CPU register files (root "cpu", or "device" with
// a "cpu" element) build the "CPU" branch, CMSIS-SVD files (root "device") the "Peripherals"
// branch of a register tree. Both read the same register elements (groups, peripherals,
// registers, clusters, fields, enumerated values, dimension arrays).
//
// Description files come from projects, so they are outside input: array counts, the nodes a
// file may create, the nesting of clusters and derivedFrom chains are capped; beyond a cap the
// reader logs the reason and skips the element (or, for the node budget, the rest of the file).
// Every element a reader skips or reads only in part is logged with its line. Numbers are read
// independently of the locale. GUI thread only.
//
// Registers of a cluster are named with the cluster's name in front, as the file names them
// ("RXD.PTR", "CH[2].EN"), so that two clusters with registers of the same name give distinct
// paths. A register or cluster with derivedFrom starts from the element it names (a sibling, or a
// dotted path from a peripheral), and its own elements replace the derived ones.

#include "foundation/Types.h"
#include "foundation/XmlDocument.h"
#include "views/data/RegisterTree.h"

#include <QString>

enum : U64
{
    REGISTER_MAX_DIM = 65536,             // copies one array element may make
    REGISTER_MAX_NODES_PER_FILE = 250000, // nodes, cluster positions and enumerated values
    REGISTER_MAX_CLUSTER_DEPTH = 32,      // clusters inside clusters
    REGISTER_MAX_DERIVATION_DEPTH = 32,   // derivedFrom links followed from one element
    REGISTER_MAX_DIM_INCREMENT = 1024,    // an array with a larger stride is read as one node
    REGISTER_MIN_FILE_SIZE = 10,          // smaller files are no description files
    REGISTER_MAX_DONT_CARE_DIGITS = 8,    // "x" digits an enumerated value may expand
};

// What a reader made of a file.
enum REGISTER_FILE_RESULT : int
{
    REGISTER_FILE_READ = 0,         // read (possibly only in part, see the log)
    REGISTER_FILE_OTHER_KIND = 1,   // the other reader's kind, or nothing for this reader
    REGISTER_FILE_TOO_SMALL = -1,   // 9 bytes or less
    REGISTER_FILE_BAD_ROOT = -2,    // no root this system reads (also: does not parse)
    REGISTER_FILE_OVER_BUDGET = -3, // stopped at the node budget; what was read stays
};

// Message levels handed to the observer.
enum REGISTER_MESSAGE_LEVEL : int
{
    REGISTER_MESSAGE_DEBUG = 0,
    REGISTER_MESSAGE_WARNING = 1,
};

// Every message a reader logs is also handed here (tests); null removes the observer.
typedef void (*REGISTER_MESSAGE_OBSERVER)(int level, const QString &text);
void RegisterReader_SetMessageObserver(REGISTER_MESSAGE_OBSERVER observer);

// A description file parsed once for both readers.
struct REGISTER_FILE
{
    QString Path;
    bool TooSmall = false; // 9 bytes or less: not parsed
    CXmlDocument Document; // empty when the file does not parse (the XML layer logged why)
};
void RegisterReader_OpenFile(REGISTER_FILE *file, const QString &path);

// The two readers; each decides from the root element whether the file is its kind.
// `registerWidth` is the core's register width in bits: the size of new nodes whose parent
// has none.
int RegisterReader_ReadCpuRegisters(REGISTER_TREE *tree, const REGISTER_FILE &file, U32 registerWidth);
int RegisterReader_ReadSvd(REGISTER_TREE *tree, const REGISTER_FILE &file, U32 registerWidth);
// Opening and reading in one step.
int RegisterReader_LoadCpuRegisterFile(REGISTER_TREE *tree, const QString &path, U32 registerWidth);
int RegisterReader_LoadSvdFile(REGISTER_TREE *tree, const QString &path, U32 registerWidth);

// A number element below `element`: "+" signs dropped, a k/M/G/T suffix multiplies by a
// power of 1000, "#" introduces binary digits, otherwise C rules (0x hexadecimal, leading 0
// octal). Absent or empty: false, target unchanged. Not a number: false, target 0.
bool RegisterReader_ReadNumber(U64 *target, const XML_NODE *element, const char *childName);
// The text of a number element as above.
bool RegisterReader_ParseNumber(const QString &text, U64 *value);
// An enumerated value: "#" or "0b" binary digits where "x" marks a digit of any value, else a
// number as above. Every matching value goes into `values` (lowest first); false when the
// text is no such value or has more than REGISTER_MAX_DONT_CARE_DIGITS "x" digits.
bool RegisterReader_ParseEnumValue(const QString &text, QList<U64> *values);
