#pragma once

// Real mouse clicks and key presses for tests under an X server (xvfb): the events go through the
// server's XTEST extension, as a user's would, not through Qt's event queue. Opens its own
// connection to $DISPLAY and loads libX11 and libXtst (scripts/setup installs them) for the life
// of the scope; IsReady() is false, with the reason in Error(), when either is missing. GUI thread.

#include <QPoint>
#include <QString>
#include <QTest>

#include <dlfcn.h>

#include <initializer_list>
#include <iterator>

// Xlib's headers are not included: their macros (None, int, KeyPress, ...) clash with Qt's
// names in the same translation unit. The few types and key symbols needed are declared here.
struct _XDisplay;
using XTEST_KEYSYM = unsigned long;
// Key symbols of the X protocol (keysymdef.h); a lower-case letter's symbol is its character.
enum XTEST_KEYSYMS : XTEST_KEYSYM
{
    XTEST_KEY_RETURN = 0xff0d,
    XTEST_KEY_ESCAPE = 0xff1b,
    XTEST_KEY_UP = 0xff52,
    XTEST_KEY_SHIFT_L = 0xffe1,
    XTEST_KEY_CONTROL_L = 0xffe3,
    XTEST_KEY_ALT_L = 0xffe9,
    XTEST_KEY_F3 = 0xffc0,
    XTEST_KEY_F5 = 0xffc2,
    XTEST_KEY_F9 = 0xffc6,
    XTEST_KEY_F10 = 0xffc7,
    XTEST_KEY_F11 = 0xffc8,
};

class CXTestInput
{
public:
    CXTestInput()
    {
        m_X11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        m_Xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!m_X11 || !m_Xtst) {
            m_Error = QStringLiteral("libX11.so.6 or libXtst.so.6 cannot be loaded");
            return;
        }
        m_OpenDisplay = reinterpret_cast<OPEN_DISPLAY>(dlsym(m_X11, "XOpenDisplay"));
        m_CloseDisplay = reinterpret_cast<CLOSE_DISPLAY>(dlsym(m_X11, "XCloseDisplay"));
        m_Flush = reinterpret_cast<FLUSH>(dlsym(m_X11, "XSync"));
        m_KeysymToKeycode = reinterpret_cast<KEYSYM_TO_KEYCODE>(dlsym(m_X11, "XKeysymToKeycode"));
        m_FakeMotion = reinterpret_cast<FAKE_MOTION>(dlsym(m_Xtst, "XTestFakeMotionEvent"));
        m_FakeButton = reinterpret_cast<FAKE_BUTTON>(dlsym(m_Xtst, "XTestFakeButtonEvent"));
        m_KeycodeToKeysym = reinterpret_cast<KEYCODE_TO_KEYSYM>(dlsym(m_X11, "XKeycodeToKeysym"));
        m_FakeKey = reinterpret_cast<FAKE_KEY>(dlsym(m_Xtst, "XTestFakeKeyEvent"));
        if (!m_OpenDisplay || !m_CloseDisplay || !m_Flush || !m_KeysymToKeycode || !m_KeycodeToKeysym ||
            !m_FakeMotion || !m_FakeButton || !m_FakeKey) {
            m_Error = QStringLiteral("an X or XTEST function is missing");
            return;
        }
        m_Display = m_OpenDisplay(nullptr);
        if (!m_Display)
            m_Error = QStringLiteral("no X display (DISPLAY=%1)").arg(qEnvironmentVariable("DISPLAY"));
    }
    ~CXTestInput()
    {
        if (m_Display)
            m_CloseDisplay(m_Display);
        if (m_Xtst)
            dlclose(m_Xtst);
        if (m_X11)
            dlclose(m_X11);
    }
    CXTestInput(const CXTestInput &) = delete;
    CXTestInput &operator=(const CXTestInput &) = delete;

    bool IsReady() const { return m_Display != nullptr; }
    QString Error() const { return m_Error; }

    // Moves the pointer to a point of the screen, then lets the application see it.
    void MoveTo(const QPoint &global)
    {
        m_FakeMotion(m_Display, -1, global.x(), global.y(), 0);
        Settle();
    }
    // A left click at a point of the screen.
    void Click(const QPoint &global)
    {
        MoveTo(global);
        m_FakeButton(m_Display, 1, 1, 0);
        m_FakeButton(m_Display, 1, 0, 0);
        Settle();
    }
    // A right click at a point of the screen, as a user asks for a context menu.
    void RightClick(const QPoint &global)
    {
        MoveTo(global);
        m_FakeButton(m_Display, 3, 1, 0);
        m_FakeButton(m_Display, 3, 0, 0);
        Settle();
    }
    // A left click at a point of the screen that the server has once this returns, with no wait
    // for the application: a busy GUI thread must read it in its own time.
    void ClickWithoutWaiting(const QPoint &global)
    {
        m_FakeMotion(m_Display, -1, global.x(), global.y(), 0);
        m_FakeButton(m_Display, 1, 1, 0);
        m_FakeButton(m_Display, 1, 0, 0);
        m_Flush(m_Display, 0);
    }
    // Two left clicks at a point of the screen, close enough in time to count as a double click.
    void DoubleClick(const QPoint &global)
    {
        MoveTo(global);
        for (int click = 0; click < 2; ++click) {
            m_FakeButton(m_Display, 1, 1, 0);
            m_FakeButton(m_Display, 1, 0, 0);
        }
        Settle();
    }
    // Presses the keys in order and releases them in reverse: {XTEST_KEY_SHIFT_L, XTEST_KEY_ALT_L, 'k'}.
    void KeyChord(std::initializer_list<XTEST_KEYSYM> keys)
    {
        for (XTEST_KEYSYM key : keys)
            m_FakeKey(m_Display, m_KeysymToKeycode(m_Display, key), 1, 0);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
            m_FakeKey(m_Display, m_KeysymToKeycode(m_Display, *it), 0, 0);
        Settle();
    }

    // Types printable ASCII text key by key, with Shift held for the characters that need it on
    // the server's keyboard map (on a US map "_" is Shift and "-"). False, with nothing typed after
    // it, at a character the keyboard has no key for.
    bool Type(const QString &text)
    {
        for (const QChar character : text) {
            const XTEST_KEYSYM key = character.unicode();
            if (key < 0x20 || key > 0x7e)
                return false;
            const unsigned char code = m_KeysymToKeycode(m_Display, key);
            if (code == 0)
                return false;
            // The key's first level gives the unshifted character; any other needs Shift.
            if (m_KeycodeToKeysym(m_Display, code, 0) == key)
                KeyChord({key});
            else
                KeyChord({XTEST_KEY_SHIFT_L, key});
        }
        return true;
    }

private:
    // The server has the events, and the application had time to read them.
    void Settle()
    {
        m_Flush(m_Display, 0);
        QTest::qWait(kSettleMs);
    }

    static constexpr int kSettleMs = 60;
    using OPEN_DISPLAY = _XDisplay *(*)(const char *);
    using CLOSE_DISPLAY = int (*)(_XDisplay *);
    using FLUSH = int (*)(_XDisplay *, int);
    using KEYSYM_TO_KEYCODE = unsigned char (*)(_XDisplay *, XTEST_KEYSYM);
    using KEYCODE_TO_KEYSYM = XTEST_KEYSYM (*)(_XDisplay *, unsigned char, int);
    using FAKE_MOTION = int (*)(_XDisplay *, int, int, int, unsigned long);
    using FAKE_BUTTON = int (*)(_XDisplay *, unsigned int, int, unsigned long);
    using FAKE_KEY = int (*)(_XDisplay *, unsigned int, int, unsigned long);

    void *m_X11 = nullptr;
    void *m_Xtst = nullptr;
    _XDisplay *m_Display = nullptr;
    QString m_Error;
    OPEN_DISPLAY m_OpenDisplay = nullptr;
    CLOSE_DISPLAY m_CloseDisplay = nullptr;
    FLUSH m_Flush = nullptr;
    KEYSYM_TO_KEYCODE m_KeysymToKeycode = nullptr;
    KEYCODE_TO_KEYSYM m_KeycodeToKeysym = nullptr;
    FAKE_MOTION m_FakeMotion = nullptr;
    FAKE_BUTTON m_FakeButton = nullptr;
    FAKE_KEY m_FakeKey = nullptr;
};
