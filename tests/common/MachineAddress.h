#pragma once

// An IPv4 address of this machine that other hosts reach (not loopback), read from the system's
// interface list; empty when there is none. Connections to it stay on this machine, but a restricted
// project must treat it as another host.

#include <QString>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

inline QString NonLoopbackAddress()
{
    ifaddrs *interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0)
        return QString();
    QString found;
    for (const ifaddrs *entry = interfaces; entry && found.isEmpty(); entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const in_addr address = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr;
        if ((ntohl(address.s_addr) >> 24) == IN_LOOPBACKNET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address, text, sizeof(text));
        found = QString::fromLatin1(text);
    }
    ::freeifaddrs(interfaces);
    return found;
}
