/*
 * Gives each API test a clean session over a FakeTarget and gathers the library's log lines.
 * SetUp() resets session and log, hooks in the LogCapture callbacks, then supplies the fake
 * backend factory and the device database; TearDown() closes the session and withdraws both. The
 * captured lines are static because plain function pointers carry no object, and one mutex guards
 * all three lists.
 */
#include "probe_test_support.h"

namespace vorta_test {

std::mutex LogCapture::mutex;
std::vector<std::string> LogCapture::info;
std::vector<std::string> LogCapture::warnings;
std::vector<std::string> LogCapture::errors;

void LogCapture::onInfo(const char *text)
{
    std::lock_guard<std::mutex> lock(mutex);
    info.emplace_back(text);
}
void LogCapture::onWarning(const char *text)
{
    std::lock_guard<std::mutex> lock(mutex);
    warnings.emplace_back(text);
}
void LogCapture::onError(const char *text)
{
    std::lock_guard<std::mutex> lock(mutex);
    errors.emplace_back(text);
}
void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    info.clear();
    warnings.clear();
    errors.clear();
}
void LogCapture::install()
{
    RADAZIRU_EnableLog(&onInfo);
    RADAZIRU_SetWarnOutHandler(&onWarning);
    RADAZIRU_SetErrorOutHandler(&onError);
}

const vorta::DeviceDb &shippedDeviceDb()
{
    // Built on the first call and deliberately not deleted, so the reference stays valid until the
    // process ends.
    static vorta::DeviceDb *db = [] {
        auto *loaded = new vorta::DeviceDb;
        std::vector<std::string> warnings;
        vorta::devicedb_loadDirectory(loaded, VORTA_TEST_DEVICE_DIR, &warnings);
        return loaded;
    }();
    return *db;
}

void ApiTest::SetUp()
{
    vorta::session_resetForTest();
    vorta::log_reset();
    LogCapture::clear();
    LogCapture::install();
    // The lambda captures this copy and not the fixture, so the target lives as long as the
    // factory holds it.
    std::shared_ptr<FakeTarget> shared = target;
    vorta::session_setBackendFactory(
        [shared](vorta::BackendKind kind) { return std::make_unique<FakeBackend>(shared, kind); });
    vorta::session_setDeviceDbForTest(&shippedDeviceDb());
}

void ApiTest::TearDown()
{
    // Closed first, while the fake backend factory and the database are still in place.
    RADAZIRU_Close();
    vorta::session_resetForTest();
    vorta::session_setBackendFactory(nullptr);
    vorta::session_setDeviceDbForTest(nullptr);
    vorta::log_reset();
}

void ApiTest::connectTo(const char *device)
{
    ASSERT_EQ(RADAZIRU_SelectIP("127.0.0.1:2331"), 0);
    // Open() returns null on success and a non-null pointer otherwise.
    ASSERT_EQ(RADAZIRU_Open(), nullptr);
    char answer[256] = "x";
    std::string command = std::string("device=") + device;
    ASSERT_EQ(RADAZIRU_ExecCommand(command.c_str(), answer, sizeof answer), 0) << answer;
    ASSERT_EQ(RADAZIRU_Connect(), 0);
    ASSERT_EQ(RADAZIRU_IsConnected(), 1);
}

} // namespace vorta_test
