// Tools that scripts/setup installs (binutils, the cross compilers, llvm-dwarfdump, gdb-multiarch,
// QEMU, the Breakpad minidump tools...) are part of the test machine: a test that needs one and
// does not find it fails and names it, rather than skipping and hiding an incomplete set-up.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace telvo_test {

// The failure text for a missing tool.
std::string missingToolMessage(const std::string &tool);

// Success when `path`, where `tool` was looked for, is not empty; otherwise a failure naming the tool.
::testing::AssertionResult toolFound(const std::string &tool, const std::string &path);

// Looks `tool` up in PATH; its full path goes to *path (empty when it is missing).
::testing::AssertionResult toolInstalled(const std::string &tool, std::string *path = nullptr);

} // namespace telvo_test

// Stops the test (or the void helper it is in) with a failure when `tool` is not in PATH.
#define ASSERT_TOOL_INSTALLED(tool) ASSERT_TRUE(::telvo_test::toolInstalled(tool))
// The same for a tool looked up elsewhere: `path` is where it was found, empty when it was not.
#define ASSERT_TOOL_FOUND(tool, path) ASSERT_TRUE(::telvo_test::toolFound(tool, path))
