#pragma once

#include <QByteArray>
#include <QString>

// Which FreeRTOS port a program was built with, so that the diagnostics can suggest the
// awareness library that reads that port's saved frames. The names are those of the kernel's
// portable/GCC folders (ARM_CM4F -> "CM4F") and of the installed libraries
// ("FreeRTOSPlugin_CM4F").

enum FREERTOS_PORTS : int
{
    FREERTOS_PORT_UNKNOWN = 0,
    FREERTOS_PORT_CM0 = 1,
    FREERTOS_PORT_CM3 = 2,
    FREERTOS_PORT_CM4F = 3,
    FREERTOS_PORT_CM7 = 4,
    FREERTOS_PORT_RV32 = 5,
};

// What the program file says about its processor.
struct FREERTOS_PROGRAM_FACTS
{
    int Machine = 0;             // e_machine
    int ElfClass = 0;            // 1: 32-bit, 2: 64-bit
    QByteArray ArmAttributes;    // the bytes of .ARM.attributes; empty when there are none
    bool HasFpuPortCode = false; // the FPU ports' own function (vPortEnableVFP) is defined
};

// The port from the facts alone; FREERTOS_PORT_UNKNOWN for a processor no port here serves.
FREERTOS_PORTS FreeRTOSPort_Classify(const FREERTOS_PROGRAM_FACTS &facts);
// The facts of the program the model holds (all zero without one).
FREERTOS_PROGRAM_FACTS FreeRTOSPort_ProgramFacts();
// "CM3", ...; empty for FREERTOS_PORT_UNKNOWN.
QString FreeRTOSPort_Name(FREERTOS_PORTS port);
// The library name for the port: "FreeRTOSPlugin_CM3"; "FreeRTOSPlugin" without a port.
QString FreeRTOSPort_PluginName(FREERTOS_PORTS port);
