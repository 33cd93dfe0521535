#include "gui/AppConsole.h"

#include "foundation/Log.h"

#include <cstdio>

CAppConsole *CAppConsole::GetInstance()
{
    static CAppConsole *instance = new CAppConsole();
    return instance;
}

void CAppConsole::Open()
{
    // Unbuffered, so that lines appear at once and survive a crash.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    LOG_SetStdoutEnabled(true);
    m_IsOpen = true;
}
