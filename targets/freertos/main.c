/* FreeRTOS demo firmware: a producer and a consumer share a queue, a software timer counts its
 * expiries, one task sleeps in long delays, one is suspended from the start, and on the FPU
 * boards a task keeps floating-point values live across its switches. Each task stops at a
 * function a debugger can break on, so that a test sees every list of the kernel in use. */
#include "FreeRTOS.h"
#include "queue.h"
#include "task.h"
#include "timers.h"

#include <stddef.h>
#include <stdint.h>

/* The freestanding build has no C library: the kernel's few calls are served here. */
void *memset(void *dst, int value, size_t size)
{
    unsigned char *d = dst;
    while (size--)
        *d++ = (unsigned char)value;
    return dst;
}

void *memcpy(void *dst, const void *src, size_t size)
{
    unsigned char *d = dst;
    const unsigned char *s = src;
    while (size--)
        *d++ = *s++;
    return dst;
}

size_t strlen(const char *text)
{
    size_t n = 0;
    while (text[n])
        n++;
    return n;
}

volatile uint32_t firmware_assert_line;

void firmware_assert_failed(const char *file, int line)
{
    (void)file;
    firmware_assert_line = (uint32_t)line;
    taskDISABLE_INTERRUPTS();
    for (;;) {
    }
}

static QueueHandle_t work_queue;
static TimerHandle_t beat_timer;
volatile uint32_t produced_count;
volatile uint32_t consumed_sum;
volatile uint32_t timer_expiries;
volatile uint32_t sleeper_wakeups;
volatile float fpu_accumulator;

/* Break-here points, each called once, at a known event: a debugger stops there on the first hit
 * and so never has to step over a breakpoint on the way (stepping with or without the timer's
 * interrupts would make two runs of the same firmware part). */
enum
{
    CHECKPOINT_ITEM = 5,
    CHECKPOINT_SLEEPER_WAKEUP = 2,
    CHECKPOINT_TIMER_EXPIRY = 3,
    CHECKPOINT_TICK = 37,
};

__attribute__((noinline)) void demo_consumer_checkpoint(void)
{
    __asm__ volatile("" ::: "memory");
}

__attribute__((noinline)) void demo_sleeper_checkpoint(void)
{
    __asm__ volatile("" ::: "memory");
}

__attribute__((noinline)) void demo_timer_checkpoint(void)
{
    __asm__ volatile("" ::: "memory");
}

/* Inside the tick interrupt. */
__attribute__((noinline)) void demo_tick_checkpoint(void)
{
    __asm__ volatile("" ::: "memory");
}

__attribute__((noinline)) void demo_item_consumed(uint32_t value)
{
    consumed_sum += value;
    if (value == CHECKPOINT_ITEM)
        demo_consumer_checkpoint();
}

__attribute__((noinline)) void demo_timer_fired(uint32_t count)
{
    timer_expiries = count;
    if (count == CHECKPOINT_TIMER_EXPIRY)
        demo_timer_checkpoint();
}

__attribute__((noinline)) void demo_sleeper_woke(uint32_t count)
{
    sleeper_wakeups = count;
    if (count == CHECKPOINT_SLEEPER_WAKEUP)
        demo_sleeper_checkpoint();
}

void vApplicationTickHook(void)
{
    if (xTaskGetTickCountFromISR() == CHECKPOINT_TICK)
        demo_tick_checkpoint();
}

static void producer_task(void *argument)
{
    (void)argument;
    uint32_t value = 1;
    for (;;) {
        xQueueSend(work_queue, &value, portMAX_DELAY);
        produced_count = value;
        value++;
        vTaskDelay(pdMS_TO_TICKS(3));
    }
}

static void consumer_task(void *argument)
{
    (void)argument;
    for (;;) {
        uint32_t value = 0;
        if (xQueueReceive(work_queue, &value, portMAX_DELAY) == pdPASS)
            demo_item_consumed(value);
    }
}

static void sleeper_task(void *argument)
{
    (void)argument;
    uint32_t count = 0;
    for (;;) {
        vTaskDelay(pdMS_TO_TICKS(50));
        demo_sleeper_woke(++count);
    }
}

static void suspended_task(void *argument)
{
    (void)argument;
    for (;;)
        vTaskSuspend(NULL);
}

#if defined(__ARM_FP)
__attribute__((noinline)) void demo_fpu_step(float value)
{
    fpu_accumulator = value;
}

static void fpu_task(void *argument)
{
    (void)argument;
    float a = 1.5f;
    float b = 0.25f;
    for (;;) {
        a = a * 1.0009765625f + b;
        demo_fpu_step(a);
        vTaskDelay(pdMS_TO_TICKS(2));
        b = a - b * 0.5f;
    }
}
#endif

static void beat_callback(TimerHandle_t timer)
{
    (void)timer;
    demo_timer_fired(timer_expiries + 1);
}

int main(void)
{
    work_queue = xQueueCreate(4, sizeof(uint32_t));
    vQueueAddToRegistry(work_queue, "work");
    beat_timer = xTimerCreate("beat", pdMS_TO_TICKS(10), pdTRUE, NULL, beat_callback);
    xTaskCreate(consumer_task, "Consumer", configMINIMAL_STACK_SIZE, NULL, 2, NULL);
    xTaskCreate(producer_task, "Producer", configMINIMAL_STACK_SIZE, NULL, 1, NULL);
    xTaskCreate(sleeper_task, "Sleeper", configMINIMAL_STACK_SIZE, NULL, 1, NULL);
    xTaskCreate(suspended_task, "Parked", configMINIMAL_STACK_SIZE, NULL, 4, NULL);
#if defined(__ARM_FP)
    xTaskCreate(fpu_task, "Float", configMINIMAL_STACK_SIZE * 2, NULL, 1, NULL);
#endif
    xTimerStart(beat_timer, 0);
    vTaskStartScheduler();
    for (;;) {
    }
}
