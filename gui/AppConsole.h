#pragma once

#include <QObject>

// The text console of the "debug" option. On Linux it is the program's own standard
// output and error: opening it makes them unbuffered and lets the log write there.
class CAppConsole : public QObject
{
    Q_OBJECT

public:
    // The process-wide console object, created on first use.
    static CAppConsole *GetInstance();

    void Open();
    bool IsOpen() const { return m_IsOpen; }

private:
    CAppConsole() = default;

    bool m_IsOpen = false;
};
