#ifndef FREERTOS_CONFIG_H
#define FREERTOS_CONFIG_H

/* The kernel's options for the demo firmware on QEMU's MPS2 boards (25 MHz core clock) and on
 * sifive_e (QEMU counts its machine timer at 10 MHz; 16 KiB of RAM, so a smaller heap). Stacks
 * are filled with the known value so that the awareness can show each task's least free stack,
 * and the run-time counters are kept from the tick count. */

#define configUSE_PREEMPTION 1
#define configUSE_PORT_OPTIMISED_TASK_SELECTION 0
#if defined(__riscv)
#define configCPU_CLOCK_HZ 10000000UL
#define configMTIME_BASE_ADDRESS 0x0200BFF8UL
#define configMTIMECMP_BASE_ADDRESS 0x02004000UL
#define configISR_STACK_SIZE_WORDS 256
#else
#define configCPU_CLOCK_HZ 25000000UL
#endif
#define configTICK_RATE_HZ 1000
#define configMAX_PRIORITIES 5
#define configMINIMAL_STACK_SIZE 128
#if defined(__riscv)
#define configTOTAL_HEAP_SIZE (9 * 1024)
#else
#define configTOTAL_HEAP_SIZE (24 * 1024)
#endif
#define configMAX_TASK_NAME_LEN 12
#define configUSE_16_BIT_TICKS 0
#define configIDLE_SHOULD_YIELD 1
#define configUSE_MUTEXES 1
#define configQUEUE_REGISTRY_SIZE 4
#define configUSE_TRACE_FACILITY 1
#define configCHECK_FOR_STACK_OVERFLOW 0
#define configUSE_IDLE_HOOK 0
#define configUSE_TICK_HOOK 1
#define configUSE_MALLOC_FAILED_HOOK 0
#define configSUPPORT_DYNAMIC_ALLOCATION 1
#define configSUPPORT_STATIC_ALLOCATION 0
#define configUSE_TIMERS 1
#define configTIMER_TASK_PRIORITY 3
#define configTIMER_QUEUE_LENGTH 4
#define configTIMER_TASK_STACK_DEPTH 192
#define configGENERATE_RUN_TIME_STATS 1
#define configUSE_STATS_FORMATTING_FUNCTIONS 0
#define portCONFIGURE_TIMER_FOR_RUN_TIME_STATS()
#define portGET_RUN_TIME_COUNTER_VALUE() xTaskGetTickCount()

#define INCLUDE_vTaskDelay 1
#define INCLUDE_vTaskDelayUntil 1
#define INCLUDE_vTaskSuspend 1
#define INCLUDE_vTaskDelete 1
#define INCLUDE_uxTaskPriorityGet 1
#define INCLUDE_uxTaskGetStackHighWaterMark 1
#define INCLUDE_xTaskGetIdleTaskHandle 1

#if !defined(__riscv)
#ifdef __NVIC_PRIO_BITS
#define configPRIO_BITS __NVIC_PRIO_BITS
#else
#define configPRIO_BITS 3
#endif
#define configKERNEL_INTERRUPT_PRIORITY (7 << (8 - configPRIO_BITS))
#define configMAX_SYSCALL_INTERRUPT_PRIORITY (4 << (8 - configPRIO_BITS))
#endif

void firmware_assert_failed(const char *file, int line);
#define configASSERT(x)                                                                                      \
    if (!(x))                                                                                                \
    firmware_assert_failed(__FILE__, __LINE__)

/* The MPS2 board's vector table names the handlers after the exceptions. */
#define vPortSVCHandler SVC_Handler
#define xPortPendSVHandler PendSV_Handler
#define xPortSysTickHandler SysTick_Handler

#endif
