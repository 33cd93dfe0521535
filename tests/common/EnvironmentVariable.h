#pragma once

#include <QByteArray>

// Sets an environment variable of the test process for the object's lifetime, then restores the
// value it had (or removes it when it had none).
class CEnvironmentVariable
{
public:
    CEnvironmentVariable(const char *name, const QByteArray &value)
        : m_Name(name), m_Had(qEnvironmentVariableIsSet(name)), m_Old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~CEnvironmentVariable()
    {
        if (m_Had)
            qputenv(m_Name, m_Old);
        else
            qunsetenv(m_Name);
    }
    CEnvironmentVariable(const CEnvironmentVariable &) = delete;
    CEnvironmentVariable &operator=(const CEnvironmentVariable &) = delete;

private:
    const char *m_Name;
    bool m_Had;
    QByteArray m_Old;
};
