// The data windows' asynchronous reads against a stand-in device that holds every read until the
// test answers it (the symbols corpus at -O0 gives the rows): a row posts one read and waits in
// "read requested"; the answer fills it; a halt between post and answer drops the answer; failed
// and refused reads leave an empty value instead of a waiting row; texts follow their arrays and
// pointers; a pointer text edit longer than the text known there is written only when the user
// agrees; a quoted array text is written without its quotes; a variable with a data breakpoint
// that is on carries the watchpoint icon.

#include "common/FakeHaltedDevice.h"
#include "common/IdleDeviceCaches.h"
#include "common/ProgramWithCore.h"

#include "device/breakpoints/BreakpointLists.h"
#include "device/common/DataStatus.h"
#include "expr/DeviceDataManager.h"
#include "views/data/SymbolLists.h"
#include "views/data/SymbolsDataModel.h"

#include <QTreeView>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The reads the model posted, in order, held until answered.
struct HELD_READ
{
    CDeviceEventListener *Requester = nullptr;
    bool IsText = false;
    ELF_SYM_LOC Location{};
    U64 Address = 0;
    U32 Length = 0;
};

struct FAKE_DEVICE
{
    std::vector<HELD_READ> Reads;
    std::vector<CDeviceEventListener *> Dropped;
    int Status = DATA_PENDING; // what a post answers
};
FAKE_DEVICE s_Fake;

int FakeReadSymData(CDeviceEventListener *requester, const ELF_SYM_LOC &location, U32 length, U32,
                    const char *)
{
    HELD_READ read;
    read.Requester = requester;
    read.Location = location;
    read.Length = length;
    s_Fake.Reads.push_back(read);
    return s_Fake.Status;
}

int FakeReadMem(CDeviceEventListener *requester, U64 address, U32 length, const char *)
{
    HELD_READ read;
    read.Requester = requester;
    read.IsText = true;
    read.Address = address;
    read.Length = length;
    s_Fake.Reads.push_back(read);
    return s_Fake.Status;
}

void FakeDrop(CDeviceEventListener *requester)
{
    s_Fake.Dropped.push_back(requester);
}

const SYMBOLS_DATA_SOURCE kFakeSource = {FakeReadSymData, FakeReadMem, FakeDrop};

// The device's answer to a held read: the bytes (little-endian target), or a failure; a text
// read may have bytes from `unreadableFrom` on that could not be read.
void Answer(const HELD_READ &read, const QByteArray &bytes, bool failed = false, U32 unreadableFrom = ~0u)
{
    QByteArray data = bytes.leftJustified(qsizetype(read.Length), '\0', true);
    if (read.IsText) {
        std::vector<U8> status(read.Length, failed ? 1 : 0);
        for (U32 i = unreadableFrom; i < read.Length; ++i)
            status[i] = 1;
        read.Requester->OnDeviceReadMemDone(read.Address, read.Length, nullptr,
                                            reinterpret_cast<U8 *>(data.data()), status.data());
    } else if (failed) {
        read.Requester->OnDeviceReadSymDataFailed(&read.Location, read.Length, nullptr);
    } else {
        read.Requester->OnDeviceReadSymDataDone(&read.Location, read.Length, nullptr,
                                                reinterpret_cast<U8 *>(data.data()));
    }
}

QByteArray Word(U32 value)
{
    return QByteArray(reinterpret_cast<const char *>(&value), 4);
}

class SymbolReads : public testing::Test
{
protected:
    void SetUp() override
    {
        const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/symbols-O0.elf");
        ASSERT_EQ(m_Program.Open(elf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
        s_Fake = FAKE_DEVICE();
        SymbolsData_SetDataSource(&kFakeSource);
        m_Model.SetSymbols(GlobalData_BuildList());
    }
    void TearDown() override { SymbolsData_SetDataSource(nullptr); }

    QModelIndex Row(const char *name) const
    {
        for (int row = 0; row < m_Model.rowCount(); ++row)
            if (m_Model.data(m_Model.index(row, 0)).toString() == QLatin1String(name))
                return m_Model.index(row, 0);
        return QModelIndex();
    }
    int State(const QModelIndex &row) const { return m_Model.data(row, ROLE_UP_TO_DATE).toInt(); }
    U64 Value(const QModelIndex &row, bool *read) const { return m_Model.GetSymbol(row)->GetValueU64(read); }
    QString ValueText(const QModelIndex &row) const
    {
        return m_Model.data(row.siblingAtColumn(CSymbolsDataModel::COL_VALUE)).toString();
    }

    CProgramWithCore m_Program;
    QTreeView m_View;
    CSymbolsDataModel m_Model{&m_View};
};

TEST_F(SymbolReads, ARowWaitsForItsAnswerAndAHaltInBetweenDropsIt)
{
    const QModelIndex counter = Row("counter");
    ASSERT_TRUE(counter.isValid());
    m_Model.UpdateItem(counter);
    ASSERT_EQ(s_Fake.Reads.size(), 1u);
    EXPECT_FALSE(s_Fake.Reads[0].IsText);
    EXPECT_EQ(s_Fake.Reads[0].Length, 4u);
    EXPECT_TRUE(ElfLoc_Equal(s_Fake.Reads[0].Location, m_Model.GetSymbol(counter)->GetLocation()));
    EXPECT_EQ(State(counter), ITEM_UPDATE_REQUESTED);
    // A waiting row is not asked for twice.
    m_Model.UpdateItem(counter);
    EXPECT_EQ(s_Fake.Reads.size(), 1u);

    Answer(s_Fake.Reads[0], Word(42));
    bool read = false;
    EXPECT_EQ(Value(counter, &read), 42u);
    EXPECT_TRUE(read);
    EXPECT_EQ(State(counter), ITEM_UP_TO_DATE);
    EXPECT_EQ(m_Model.GetPendingReadCount(), 0);

    // The next halt comes before the answer to the read posted at this one: the late answer
    // belongs to the target as it was and is not shown.
    m_Model.BeginHalt();
    m_Model.UpdateItem(counter);
    ASSERT_EQ(s_Fake.Reads.size(), 2u);
    m_Model.BeginHalt();
    EXPECT_FALSE(s_Fake.Dropped.empty()) << "the device keeps the requests of a finished halt";
    Answer(s_Fake.Reads[1], Word(7));
    EXPECT_EQ(Value(counter, &read), 42u);
    EXPECT_EQ(State(counter), ITEM_OUT_OF_DATE);
    // Read again at the new halt, the new answer is taken and marked as a change.
    m_Model.UpdateItem(counter);
    ASSERT_EQ(s_Fake.Reads.size(), 3u);
    Answer(s_Fake.Reads[2], Word(43));
    EXPECT_EQ(Value(counter, &read), 43u);
    EXPECT_EQ(m_Model.data(counter, ROLE_CHANGE_LEVEL).toInt(), CSymbolsDataModel::CHANGE_LEVEL_NEW);
}

TEST_F(SymbolReads, AnswersForAnotherPlaceOrSizeAreNotTaken)
{
    const QModelIndex counter = Row("counter");
    const QModelIndex after = Row("g_after_text");
    m_Model.UpdateItem(counter);
    ASSERT_EQ(s_Fake.Reads.size(), 1u);
    HELD_READ other = s_Fake.Reads[0];
    other.Location = m_Model.GetSymbol(after)->GetLocation();
    Answer(other, Word(9));
    HELD_READ shorter = s_Fake.Reads[0];
    shorter.Length = 2;
    Answer(shorter, Word(9));
    EXPECT_EQ(State(counter), ITEM_UPDATE_REQUESTED);
    EXPECT_EQ(State(after), ITEM_OUT_OF_DATE);
    bool read = true;
    Value(counter, &read);
    EXPECT_FALSE(read);
}

TEST_F(SymbolReads, FailedAndRefusedReadsLeaveAnEmptyValueNotAWaitingRow)
{
    const struct
    {
        const char *Name;
        int PostStatus;   // what the device answers to the post
        bool AnswerFails; // a later answer: failed
    } cases[] = {
        {"counter", DATA_PENDING, true},
        {"g_after_text", DATA_FAILED, false},   // refused without any answer
        {"g_big_counter", DATA_INVALID, false}, // neither answered nor pending
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QModelIndex row = Row(c.Name);
        s_Fake.Status = c.PostStatus;
        s_Fake.Reads.clear();
        m_Model.UpdateItem(row);
        ASSERT_EQ(s_Fake.Reads.size(), 1u);
        if (c.AnswerFails)
            Answer(s_Fake.Reads[0], {}, true);
        EXPECT_EQ(State(row), ITEM_UP_TO_DATE);
        bool read = true;
        Value(row, &read);
        EXPECT_FALSE(read);
        EXPECT_EQ(m_Model.GetPendingReadCount(), 0);
    }
}

TEST_F(SymbolReads, TextsFollowTheirArraysAndPointers)
{
    // A character array: at most 32 bytes of its own place, an unreadable byte shows no text.
    const QModelIndex text = Row("g_text");
    m_Model.UpdateItem(text);
    ASSERT_EQ(s_Fake.Reads.size(), 1u);
    EXPECT_TRUE(s_Fake.Reads[0].IsText);
    EXPECT_EQ(s_Fake.Reads[0].Address, m_Model.GetSymbol(text)->GetAddress());
    EXPECT_EQ(s_Fake.Reads[0].Length, 16u);
    Answer(s_Fake.Reads[0], QByteArray("hello"));
    EXPECT_EQ(State(text), ITEM_UP_TO_DATE);
    EXPECT_TRUE(ValueText(text).contains(QLatin1String("hello"))) << ValueText(text).toStdString();
    m_Model.BeginHalt();
    m_Model.UpdateItem(text);
    ASSERT_EQ(s_Fake.Reads.size(), 2u);
    Answer(s_Fake.Reads[1], QByteArray("gone"), true);
    EXPECT_FALSE(ValueText(text).contains(QLatin1String("gone")));
    EXPECT_EQ(m_Model.data(text, ROLE_CHANGE_LEVEL).toInt(), CSymbolsDataModel::CHANGE_LEVEL_NEW);

    // A character pointer: its value first, then 32 bytes where it points; a null pointer
    // posts no text read.
    const QModelIndex message = Row("g_msg");
    s_Fake.Reads.clear();
    m_Model.UpdateItem(message);
    ASSERT_EQ(s_Fake.Reads.size(), 1u);
    EXPECT_FALSE(s_Fake.Reads[0].IsText);
    Answer(s_Fake.Reads[0], Word(0x1000));
    ASSERT_EQ(s_Fake.Reads.size(), 2u);
    EXPECT_TRUE(s_Fake.Reads[1].IsText);
    EXPECT_EQ(s_Fake.Reads[1].Address, 0x1000u);
    EXPECT_EQ(s_Fake.Reads[1].Length, U32(CSymbolsDataModel::TEXT_READ_SIZE));
    // Bytes after the terminator that could not be read do not spoil the text; before it they do.
    Answer(s_Fake.Reads[1], QByteArray("message text"), false, 20);
    EXPECT_TRUE(ValueText(message).contains(QLatin1String("message text")))
        << ValueText(message).toStdString();
    m_Model.BeginHalt();
    s_Fake.Reads.clear();
    m_Model.ResetValues();
    m_Model.UpdateItem(message);
    ASSERT_EQ(s_Fake.Reads.size(), 1u);
    Answer(s_Fake.Reads[0], Word(0x1000));
    ASSERT_EQ(s_Fake.Reads.size(), 2u);
    Answer(s_Fake.Reads[1], QByteArray("message text"), false, 5);
    EXPECT_FALSE(ValueText(message).contains(QLatin1String("messa"))) << ValueText(message).toStdString();
    m_Model.BeginHalt();
    s_Fake.Reads.clear();
    m_Model.UpdateItem(message);
    ASSERT_EQ(s_Fake.Reads.size(), 1u);
    Answer(s_Fake.Reads[0], Word(0));
    EXPECT_EQ(s_Fake.Reads.size(), 1u) << "a text read at a null pointer";
}

TEST_F(SymbolReads, APointerTextLongerThanTheKnownTextIsWrittenOnlyWhenTheUserAgrees)
{
    constexpr U64 kTarget = 0x20000100;
    const QModelIndex message = Row("g_msg");
    // The pointer and the text at it ("abc": four bytes known, terminator included), read anew.
    const auto readText = [&] {
        m_Model.BeginHalt();
        s_Fake.Reads.clear();
        m_Model.UpdateItem(message);
        ASSERT_EQ(s_Fake.Reads.size(), 1u);
        Answer(s_Fake.Reads[0], Word(U32(kTarget)));
        ASSERT_EQ(s_Fake.Reads.size(), 2u);
        Answer(s_Fake.Reads[1], QByteArray("abc"));
    };
    struct
    {
        int Asked = 0;
        U64 Room = 0;
        U64 Typed = 0;
        bool Agree = false;
    } question;
    m_Model.SetLongPointerTextQuestion([&](const CSymbol &, U64 room, U64 typed) {
        question.Asked++;
        question.Room = room;
        question.Typed = typed;
        return question.Agree;
    });
    // What the edit wrote (without a target the writes land in the memory image, the idle
    // device's).
    CIdleDeviceCaches device;
    ASSERT_TRUE(device.IsTheExistingDevice());
    const auto written = [&] {
        QByteArray bytes(12, '\0');
        CDeviceDataManager::GetInstance()->ReadMem(kTarget, nullptr, 12, 0, 0, 0,
                                                   reinterpret_cast<U8 *>(bytes.data()));
        return bytes;
    };

    readText();
    EXPECT_EQ(m_Model.EditValue(message, QStringLiteral("\"xyz\"")), CSymbolsDataModel::EDIT_WRITTEN);
    EXPECT_EQ(question.Asked, 0) << "a text that fits is not asked about";
    EXPECT_EQ(written().left(4), QByteArray("xyz", 4));

    readText();
    EXPECT_EQ(m_Model.EditValue(message, QStringLiteral("\"longer text\"")), CSymbolsDataModel::EDIT_WRITTEN);
    EXPECT_EQ(question.Asked, 1);
    EXPECT_EQ(question.Room, 4u);
    EXPECT_EQ(question.Typed, 12u);
    EXPECT_EQ(written().left(4), QByteArray("lon", 4)) << "cut at the known end, with its terminator";

    readText();
    question.Agree = true;
    EXPECT_EQ(m_Model.EditValue(message, QStringLiteral("\"longer text\"")), CSymbolsDataModel::EDIT_WRITTEN);
    EXPECT_EQ(question.Asked, 2);
    EXPECT_EQ(written(), QByteArray("longer text", 12));

    // Without any known text and without consent nothing is written.
    m_Model.BeginHalt();
    m_Model.ResetValues();
    question.Agree = false;
    s_Fake.Reads.clear();
    m_Model.UpdateItem(message);
    ASSERT_FALSE(s_Fake.Reads.empty());
    Answer(s_Fake.Reads[0], Word(U32(kTarget)));
    EXPECT_EQ(m_Model.EditValue(message, QStringLiteral("\"zz\"")), CSymbolsDataModel::EDIT_UNBOUNDED);
}

TEST_F(SymbolReads, AQuotedArrayTextIsWrittenWithoutItsQuotes)
{
    const CSymbol *text = m_Model.GetSymbol(Row("g_text"));
    ASSERT_NE(text, nullptr);
    const struct
    {
        const char *Typed;
        QByteArray Bytes;
    } cases[] = {
        {"\"Hi\"", QByteArray("Hi", 3)}, {"Hi", QByteArray("Hi", 3)}, {"\"a\\\"b\"", QByteArray("a\"b", 4)},
        {"\"\"", QByteArray("", 1)},     {"\"", QByteArray("\"", 2)},
    };
    for (const auto &c : cases) {
        bool asText = false;
        EXPECT_EQ(text->ParseValueText(QString::fromLatin1(c.Typed), 0, &asText), c.Bytes) << c.Typed;
        EXPECT_TRUE(asText);
    }
}

TEST_F(SymbolReads, AVariableWithADataBreakpointThatIsOnCarriesTheWatchpointIcon)
{
    CFakeHaltedDevice device;
    const QModelIndex counter = Row("counter");
    const QModelIndex after = Row("g_after_text");
    const auto marked = [&](const QModelIndex &row) {
        return m_Model.data(row.siblingAtColumn(CSymbolsDataModel::COL_NAME), Qt::DecorationRole).isValid();
    };
    m_Model.UpdateWatchpointMarks();
    EXPECT_FALSE(marked(counter));
    WP entry{};
    entry.Address = m_Model.GetSymbol(counter)->GetAddress();
    entry.InUse = 1;
    for (const int state : {int(BP_STATE_ON), int(BP_STATE_DISABLED)}) {
        entry.State = state;
        CDeviceBreakpointLists &lists = device.Device().GetBreakpointLists();
        const int at = lists.WpListFind(entry);
        if (at >= 0)
            lists.WpListRemove(at);
        ASSERT_GE(lists.WpListInsert(entry), 0);
        m_Model.UpdateWatchpointMarks();
        EXPECT_EQ(marked(counter), state == BP_STATE_ON) << state;
        EXPECT_FALSE(marked(after));
        EXPECT_FALSE(m_Model.data(counter.siblingAtColumn(CSymbolsDataModel::COL_VALUE), Qt::DecorationRole)
                         .isValid());
    }
}

} // namespace
