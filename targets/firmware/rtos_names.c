/* Two globals under the names that two RTOS kernels give their kernel state, so that a
 * debugger's RTOS detection finds both in an otherwise plain demo build. Nothing reads them. */

__attribute__((used)) volatile unsigned int OS_Global;
__attribute__((used)) void *volatile pxCurrentTCB;
