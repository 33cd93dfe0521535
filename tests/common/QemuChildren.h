#pragma once

// The QEMU processes this test process started (the probe library starts QEMU as a child of
// whichever thread connects): read from /proc, so that a test can kill one or check that none
// is left.

#include <dirent.h>
#include <sys/types.h>

#include <fstream>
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
// from the command line of the QEMU that process `pid` started; empty when there is none. Sampling
// that reads the RAM directly leaves it free, so a test can read the target through it.
inline std::string SpareMonitorSocketOf(const std::string &pid)
{
    const std::vector<pid_t> children = QemuChildrenOf(pid);
    if (children.size() != 1)
        return {};
    std::ifstream cmdline("/proc/" + std::to_string(children[0]) + "/cmdline", std::ios::binary);
    std::string argument;
    while (std::getline(cmdline, argument, '\0')) {
        const size_t end = argument.find("/sample.sock,");
        if (argument.rfind("unix:", 0) == 0 && end != std::string::npos)
            return argument.substr(5, end + 12 - 5);
    }
    return {};
}

// The same for the QEMU this test process started.
inline std::string SpareMonitorSocket()
{
    return SpareMonitorSocketOf("self");
}
