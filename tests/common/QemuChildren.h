#pragma once

// The QEMU processes this test process started (the probe library starts QEMU as a child of
// whichever thread connects): read from /proc, so that a test can kill one or check that none
// is left.

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The QEMU children of every thread of process `pid`.
inline std::vector<pid_t> QemuChildrenOf(const std::string &pid)
{
    std::vector<pid_t> children;
    const std::string tasksPath = "/proc/" + pid + "/task";
    DIR *tasks = opendir(tasksPath.c_str());
    if (!tasks)
        return children;
    while (dirent *task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        std::ifstream list(tasksPath + "/" + task->d_name + "/children");
        pid_t child = 0;
        while (list >> child) {
            std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
            std::string name;
            comm >> name;
            if (name.rfind("qemu-system", 0) == 0)
                children.push_back(child);
        }
    }
    closedir(tasks);
    return children;
}

inline std::vector<pid_t> QemuChildren()
{
    return QemuChildrenOf("self");
}

// The Unix socket of the QMP monitor that the probe library opens for its pipelined background reads,
// for the QEMU that process `pid` started; empty when there is none. Sampling that reads the RAM
// directly leaves it free, so a test can read the target through it. The library passes its
// listening sockets to QEMU as descriptors ("-chardev socket,id=sampler,fd=N,..."): the path is
// the one the kernel lists for that descriptor's socket in /proc/net/unix.
inline std::string SpareMonitorSocketOf(const std::string &pid)
{
    const std::vector<pid_t> children = QemuChildrenOf(pid);
    if (children.size() != 1)
        return {};
    const std::string process = "/proc/" + std::to_string(children[0]);
    std::ifstream cmdline(process + "/cmdline", std::ios::binary);
    std::string argument;
    std::string fd;
    const std::string marker = "socket,id=sampler,fd=";
    while (fd.empty() && std::getline(cmdline, argument, '\0'))
        if (argument.rfind(marker, 0) == 0)
            fd = argument.substr(marker.size(), argument.find(',', marker.size()) - marker.size());
    if (fd.empty())
        return {};
    char link[64] = {};
    const ssize_t length = readlink((process + "/fd/" + fd).c_str(), link, sizeof link - 1);
    const std::string target(link, length > 0 ? size_t(length) : 0);
    if (target.rfind("socket:[", 0) != 0 || target.back() != ']')
        return {};
    const std::string inode = target.substr(8, target.size() - 9);
    // Num RefCount Protocol Flags Type St Inode Path
    std::ifstream table("/proc/net/unix");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string column[8];
        for (std::string &value : column)
            fields >> value;
        if (column[6] == inode && !column[7].empty())
            return column[7];
    }
    return {};
}

// The same for the QEMU this test process started.
inline std::string SpareMonitorSocket()
{
    return SpareMonitorSocketOf("self");
}
