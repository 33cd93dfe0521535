#pragma once

// The QEMU processes this test process started (the probe library starts QEMU as a child of
// whichever thread connects): read from /proc, so that a test can kill one or check that none
// is left.

#include <dirent.h>
#include <sys/types.h>

#include <fstream>
#include <string>
#include <vector>

inline std::vector<pid_t> QemuChildren()
{
    std::vector<pid_t> children;
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return children;
    while (dirent *task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        std::ifstream list(std::string("/proc/self/task/") + task->d_name + "/children");
        pid_t pid = 0;
        while (list >> pid) {
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::string name;
            comm >> name;
            if (name.rfind("qemu-system", 0) == 0)
                children.push_back(pid);
        }
    }
    closedir(tasks);
    return children;
}
