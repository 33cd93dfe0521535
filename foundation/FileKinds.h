#pragma once

#include <QString>

// What a file is, decided from its name (and, for a name without an extension,
// from its first bytes), and the filters that file dialogs offer. Every dialog and
// reader asks here so that they all agree.
namespace VFile {

// Space-separated "*.ext" patterns.
extern const char *const FILTER_PROGRAM_FILES;
extern const char *const FILTER_ELF_FILES;
extern const char *const FILTER_MOT_FILES;
extern const char *const FILTER_HEX_FILES;
extern const char *const FILTER_SVD_FILES;
extern const char *const FILTER_SOURCE_FILES;
extern const char *const FILTER_HEADER_FILES;
extern const char *const FILTER_PROJECT_FILES;
extern const char *const FILTER_DOCUMENT_FILES;
extern const char *const FILTER_LIBRARY_FILES;
extern const char *const FILTER_CSV_FILES;
extern const char *const FILTER_ASM_FILES;
extern const char *const FILTER_XML_FILES;
extern const char *const FILTER_ALL_FILES;

// Source languages of GetSourceLanguage.
enum SOURCE_LANGUAGE : int
{
    SOURCE_LANGUAGE_NONE = 0,
    SOURCE_LANGUAGE_C = 1,
    SOURCE_LANGUAGE_CPP = 2,
    SOURCE_LANGUAGE_ASM = 3,
};

// The patterns as a file dialog needs them. Linux file dialogs match names with
// case, so every "*.ext" pattern gets its upper-case twin ("*.elf *.ELF").
QString AdaptFilter(const QString &filter);

// The lower-case extension of `name` equals one of the filter's extensions.
bool MatchesFilter(const QString &name, const QString &filter);

bool IsProgramFile(const QString &path);
bool IsBinaryFile(const QString &path);
// By extension; a name without one by its first bytes: a 32-bit little-endian ELF
// header, "S" (S-records) or ":" (Intel HEX).
bool IsElfFile(const QString &path);
bool IsMotFile(const QString &path);
bool IsHexFile(const QString &path);
bool IsSvdFile(const QString &path);
bool IsSourceFile(const QString &path);
bool IsHeaderFile(const QString &path);
bool IsProjectFile(const QString &path);
bool IsDocumentFile(const QString &path);
bool IsLibraryFile(const QString &path);

// Dialog filters: label, " (", adapted patterns, ")".
QString GetProgramFileFilter(bool withBinaryFiles);
QString GetAllFilesFilter();
QString GetSvdFileFilter();
QString GetCsvFileFilter();
QString GetAsmFileFilter();
QString GetXmlFileFilter();
QString GetProjectFileFilter();

// The platform's shared-library extension ("so").
QString GetLibraryExtension();
QString GetScriptExtension();
// The description of a kind of file by its extension (any case); empty when unknown.
QString GetKindDescription(const QString &extension);
// SOURCE_LANGUAGE of an extension (any case), for the highlighting.
int GetSourceLanguage(const QString &extension);

} // namespace VFile
