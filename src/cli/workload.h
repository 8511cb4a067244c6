// The benchmark's workloads: programs in the machine's assembly language.
#pragma once

extern const char* const WorkloadSource;      // the text of bench/workload.asm
extern const char* const DemoFirmwareSource;  // the text of firmware/demo.asm
