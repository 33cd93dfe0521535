#pragma once

// Forgets the file finder's rules (root and search paths, aliases, substitutes) and reported
// requests before and after a test, so that a failed assertion never leaves a rule behind.

#include "foundation/FileFinder.h"

class CFileFinderRulesScope
{
public:
    CFileFinderRulesScope() { CFileFinder::GetInstance()->Reset(); }
    ~CFileFinderRulesScope() { CFileFinder::GetInstance()->Reset(); }
    CFileFinderRulesScope(const CFileFinderRulesScope &) = delete;
    CFileFinderRulesScope &operator=(const CFileFinderRulesScope &) = delete;
};
