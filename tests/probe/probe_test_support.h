// Shared set-up for the probe library tests that go through the exported API.
#pragma once

#include "core/log.h"
#include "core/session.h"
#include "devicedb/device_db.h"
#include "fake_backend.h"
#include "vorta_api.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace vorta_test {

// Lines the log callbacks received, by level.
struct LogCapture
{
    static std::mutex mutex;
    static std::vector<std::string> info;
    static std::vector<std::string> warnings;
    static std::vector<std::string> errors;
    static void onInfo(const char *text);
    static void onWarning(const char *text);
    static void onError(const char *text);
    static void clear();
    static void install();
};

// The shipped device database, loaded once from the source tree.
const vorta::DeviceDb &shippedDeviceDb();

// A fresh session over a fake target; the real backends and database are put back afterwards.
class ApiTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // SelectIP → Open → device=<name> → Connect; asserts each step.
    void connectTo(const char *device = "MPS2-AN385");

    std::shared_ptr<FakeTarget> target = std::make_shared<FakeTarget>();
};

} // namespace vorta_test
