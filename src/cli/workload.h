// The benchmark's workload: a program in the machine's assembly language.
#pragma once

extern const char* const WorkloadSource;  // the text of bench/workload.asm
