#pragma once

// A small Thumb program of three units built at test time, shared by the lookup, scope and
// function-at tests, with a fixture that opens it, and nm's symbols of a file.

#include "ElfTestSupport.h"

#include "foundation/Types.h"
#include "program/model/ProgramModel.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace QueriesTest {

// Builds the program in `dir`; its path, or "" when the cross compiler is missing or fails.
std::string BuildTinyProgram(const QTemporaryDir &dir);

// nm's function and data symbols of a file: name -> addresses.
std::map<std::string, std::set<U64>> NmSymbols(const std::string &path);

// Builds the program once per test suite and opens it for each test.
class CTinyProgramTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override { Model.reset(); }

    static QTemporaryDir *Dir;
    static std::string Path;
    std::unique_ptr<ElfTest::OpenProgram> Model;
};

} // namespace QueriesTest
