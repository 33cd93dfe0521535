#pragma once

// Catches every URL the desktop services would open for the given schemes, for the life of the
// scope: nothing reaches the real desktop. A target that includes this header lists it among its
// sources, so that its meta-object is generated. GUI thread.

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

class CUrlCatcher : public QObject
{
    Q_OBJECT

public:
    explicit CUrlCatcher(const QStringList &schemes = {QStringLiteral("file")}) : m_Schemes(schemes)
    {
        for (const QString &scheme : m_Schemes)
            QDesktopServices::setUrlHandler(scheme, this, "Open");
    }
    ~CUrlCatcher() override
    {
        for (const QString &scheme : m_Schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    CUrlCatcher(const CUrlCatcher &) = delete;
    CUrlCatcher &operator=(const CUrlCatcher &) = delete;

    QList<QUrl> Urls; // in the order they were opened

public slots:
    void Open(const QUrl &url) { Urls.append(url); }

private:
    QStringList m_Schemes;
};
